// One dirty page written (`vc_force_it`), enciphered first for an
// enciphered member. A page whose write fails stays dirty: it is written
// again, or reported again, by the next force.
#include "libio_buffers.h"
#include "libio_debug.h"
#include "libio_services.h"
#include "member_files.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_libio.h"
#include "tasks_sem.h"

using namespace zyn::libio;

extern "C" {

int32_t vc_force_it(WCLF *l, WCBC *b, int32_t lock_mode) {
  if (!(b->flags & WCBC_DIRTY)) return 0;
  WCPF *f = l->wcpf;
  const int32_t lock = lock_mode == kForceSharedNoWait ? SEM_SHARED | SEM_NOWAIT : SEM_SHARED;
  if (vtsgt(&b->lock, lock) != 0) return 0;  // busy: someone else has it
  vc_wcio_trace(l, f, b, b->page, 'F');
  const char *data = b->data;
  char *scratch = nullptr;
  MemoryPool *pool = l->page_pool ? l->page_pool : f->page_pool;
  int32_t rc = 0;
  if (f->flags & WCPF_ENCIPHERED) {
    void *p = pool ? allocate_from(pool, static_cast<uint64_t>(f->page_size), 0) : nullptr;
    if (!p || p == WM_EMPTY_BLOCK) {
      vtsfr(&b->lock);
      return RC_NOMEM;
    }
    scratch = static_cast<char *>(p);
    rc = vvcencrypt(l, b->page, b->data, scratch, 0);
    data = scratch;
  }
  HcDeviceRow *row = row_of(f);
  if (rc == 0) {
    if (!row || !row->write) rc = RC_LIB_HOST_FAILURE;
    // No chain: the write must not touch blocks linked to this one.
    else rc = row->write(static_cast<HC_FCB *>(f->file_handle), nullptr, data, b->page, 1);
  }
  if (rc == 0) {
    f->flags |= kPagesWritten;
    b->flags &= ~WCBC_DIRTY;
    // A page reserved and written at once whose write failed first is part
    // of the member from the write that took it.
    if (f->header && b->page > f->header->page_count) {
      f->header->page_count = b->page;
      f->page_count = b->page;
      f->flags |= WCPF_HEADER_DIRTY;
    }
  }
  if (rc_same(rc, RC_LIB_NO_AUTHORITY)) member_zero_values(f);
  if (scratch) free_to(pool, scratch, static_cast<uint64_t>(f->page_size), 0);
  vtsfr(&b->lock);
  return rc;
}

}  // extern "C"

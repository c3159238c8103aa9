// The page operations on an open member: a page pinned for reading
// (`wcread`), the next new page reserved (`wcrsrv`), dirty pages and the
// header written (`wcforce`, `vc_force_it`), the number of buffers changed
// (`wccnob`) and the member truncated (`wctrunc`). Each holds the file's
// file_lock throughout; the schemes nest page_lock inside it and block
// locks come last. A page whose write fails stays dirty, so every later
// force reports the failure until the page is written.
#include <cstring>

#include "buffer_blocks.h"
#include "libio_buffers.h"
#include "libio_debug.h"
#include "libio_headers.h"
#include "libio_services.h"
#include "member_files.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_libio.h"
#include "tasks_sem.h"
#include "tasks_signals.h"

using namespace zyn::libio;

namespace {

constexpr uint32_t kSequentialAccess = 0x10;
constexpr int32_t kReserveAndWrite = 1;

// Holds one of a file's semaphores exclusively for a scope. Nearly every
// hold finds the semaphore free and nobody waiting, so the in-place get and
// release serve (their results are those of vtsgt and vtsfr).
class Held {
 public:
  explicit Held(TaskSemaphore *s) : s_(s) { zyn::tasks::semaphore_get_fast(s_, SEM_EXCLUSIVE); }
  ~Held() { zyn::tasks::semaphore_free_fast(s_); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;

 private:
  TaskSemaphore *s_;
};

bool sequential_engine(const WCPF *f) {
  const int32_t e = engine_of(f->pdi);
  return e == 2 || e == 3;
}

bool input_open(const WCLF *l) { return (l->open_flags & MEMBER_OPEN_MODES) == MEMBER_OPEN_INPUT; }

bool failed(const WCPF *f) { return f->status & WCPF_STATUS_FAILED; }

template <typename Fn>
Fn scheme(const WCLF *l, int slot) {
  return reinterpret_cast<Fn>(l->scheme[slot]);
}

// The pages beyond `n` leave the buffers: unlinked to the head of the age
// list and out of the tree, emptied and clean.
void drop_pages_beyond(WCLF *l, int64_t n) {
  WCPF *f = l->wcpf;
  Held page_lock(&f->page_lock);
  for (WCBC *b = f->age_head; b;) {
    WCBC *next = b->age_next;
    if (b->page > n) {
      vc_age_unlink(f, b);
      vc_age_add_head(f, b);
      wcbdel(l, b);
      b->page = 0;
      b->spare1 = b->spare2 = 0;
      b->flags &= ~WCBC_DIRTY;
    }
    b = next;
  }
}

// wcforce without a scheme: the given block, or every dirty one from the
// head of the age list.
int32_t force_without_scheme(WCLF *l, WCBC *block) {
  WCPF *f = l->wcpf;
  if (block) return vc_force_it(l, block, kForceShared);
  int32_t first = 0;
  for (WCBC *b = f->age_head; b;) {
    WCBC *next = b->age_next;
    if (b->flags & WCBC_DIRTY) {
      vc_wcio_trace(l, f, b, b->page, (f->flags & kForceLetterF) ? 'F' : 'W');
      const int32_t rc = vc_force_it(l, b, kForceSharedNoWait);
      if (rc) {
        first = rc;
        break;
      }
    }
    b = next;
  }
  return first;
}

// The given block, or every dirty page of the file, through the open's
// scheme when it has one.
int32_t force_pages(WCLF *l, WCBC *block) {
  auto force = scheme<WcSchemeForceFn>(l, kSchemeForce);
  return force ? force(l, block) : force_without_scheme(l, block);
}

}  // namespace

extern "C" {

int32_t wcread(WCLF *l, WCBC **out, int64_t page, int32_t flags) {
  wtpoll();
  if (!l || !l->wcpf) return RC_LIB_NULL_CURSOR;
  WCPF *f = l->wcpf;
  Held file_lock(&f->file_lock);
  StructChecks checks(l);
  if (failed(f)) return with_values(f, RC_LIB_FILE_FAILED);
  int32_t rc = 0;
  if (!sequential_engine(f) && (page < 1 || !f->header || page > f->header->page_count)) {
    rc = RC_LIB_END_OF_DATA;
  } else if (l->buffers + l->extra_buffers <= l->pinned) {
    return RC_LIB_ALL_PINNED;
  } else {
    auto read = scheme<WcSchemeReadFn>(l, kSchemeRead);
    WCBC *b = nullptr;
    rc = read ? read(l, &b, page, static_cast<uint32_t>(flags)) : RC_NOT_AVAILABLE;
    if (rc == 0 && b) ++b->pins;
    if (out) *out = b;
  }
  if (rc_same(rc, RC_LIB_END_OF_DATA)) {
    if (f->access & kSequentialAccess) return RC_NO_SUBSTITUTION;
    page_member_values(f, page);
    return RC_LIB_PAST_END;
  }
  return rc;
}

int32_t wcrsrv(WCLF *l, WCBC **out, int32_t mode) {
  if (!l || !l->wcpf) return RC_LIB_NULL_CURSOR;
  WCPF *f = l->wcpf;
  Held file_lock(&f->file_lock);
  StructChecks checks(l);
  if (f->flags & WCPF_DISK_FULL) {
    if (failed(f) || input_open(l)) return RC_LIB_DISK_FULL;
    // No page is added while pages wait for room on the disk: they are
    // tried first, and the member grows again once they are all written.
    if (int32_t rc = force_pages(l, nullptr)) return rc;
    f->flags &= ~WCPF_DISK_FULL;
  }
  if (failed(f)) return with_values(f, RC_LIB_FILE_FAILED);
  if (input_open(l)) return with_values(f, RC_LIB_NO_AUTHORITY);
  if (!f->header) return RC_LIB_HOST_FAILURE;
  WCBC *b = nullptr;
  {
    Held page_lock(&f->page_lock);
    int64_t count = 1;
    if (int32_t rc = pick_blocks(l, &b, &count)) return rc;
    if (count != 1 || !b) return RC_LIB_ALL_PINNED;
    b->chain = nullptr;
    if (b->run_buffer) drop_data(b, f->page_size);
    if (!b->data) {
      MemoryPool *pool = l->page_pool ? l->page_pool : f->page_pool;
      void *p = pool ? allocate_from(pool, static_cast<uint64_t>(f->page_size), 0) : nullptr;
      if (!p || p == WM_EMPTY_BLOCK) return RC_NOMEM;
      b->data = static_cast<char *>(p);
      b->data_pool = pool;
    }
    // A new page holds nothing of the page its buffer held before.
    memset(b->data, 0, static_cast<size_t>(f->page_size));
    b->pins = 1;
    vtsgt(&b->lock, SEM_SHARED);
  }
  b->page = f->header->page_count + 1;
  {
    Held page_lock(&f->page_lock);
    if (b->run_refs <= 0) {
      vc_age_unlink(f, b);
      vc_age_after_mark(f, b);
    }
    wcbadd(l, b);
  }
  if (out) *out = b;
  int32_t rc = 0;
  if (mode != kReserveAndWrite) {
    ++f->header->page_count;
    f->page_count = f->header->page_count;
    f->flags |= WCPF_HEADER_DIRTY;
  } else {
    vc_wcio_trace(l, f, b, b->page, 'G');
    vtsfr(&b->lock);
    b->flags |= WCBC_DIRTY;
    // The write counts the page (vc_force_it), also when it was taken
    // after an earlier write of it failed.
    rc = force_pages(l, b);
    vtsgt(&b->lock, SEM_SHARED);
    HcDeviceRow *row = row_of(f);
    if (rc == 0 && row && row->flush) rc = row->flush(static_cast<HC_FCB *>(f->file_handle));
    f->file_position = -1;
    if (rc_same(rc, RC_LIB_NO_AUTHORITY)) member_zero_values(f);
  }
  vtsfr(&b->lock);
  return rc;
}

int32_t wcforce(WCLF *l, WCBC *block) {
  wtpoll();
  if (!l || !l->wcpf) return RC_LIB_NULL_CURSOR;
  WCPF *f = l->wcpf;
  Held file_lock(&f->file_lock);
  StructChecks checks(l);
  if (failed(f)) return with_values(f, RC_LIB_FILE_FAILED);
  if (input_open(l)) return with_values(f, RC_LIB_NO_AUTHORITY);
  if (int32_t rc = force_pages(l, block)) return rc;
  return with_values(f, write_header(f));
}

int32_t wccnob(WCLF *l, int64_t delta, int64_t *optional) {
  if (!l || !l->wcpf) return RC_LIB_NULL_CURSOR;
  WCPF *f = l->wcpf;
  Held file_lock(&f->file_lock);
  StructChecks checks(l);
  int64_t extra = optional ? *optional : 0;
  int64_t s = 0;
  if (__builtin_add_overflow(delta, extra, &s)) return RC_INVALID_VALUE;
  if (s > 0) {
    if (failed(f)) return with_values(f, RC_LIB_FILE_FAILED);
    auto create = scheme<WcSchemeCreateFn>(l, kSchemeCreate);
    if (!create) return RC_NOT_AVAILABLE;
    int32_t rc;
    {
      Held page_lock(&f->page_lock);
      rc = create(l, delta, &extra);
    }
    if (optional) *optional = extra - delta;
    f->buffer_total += extra;
    l->buffers += static_cast<int32_t>(extra);
    return rc;
  }
  auto release = scheme<WcSchemeFreeFn>(l, kSchemeFree);
  if (!release) return RC_NOT_AVAILABLE;
  int64_t k = s == INT64_MIN ? INT64_MAX : -s;
  int32_t rc;
  {
    Held page_lock(&f->page_lock);
    rc = release(l, &k);
  }
  f->buffer_total -= k;
  l->buffers = l->buffers > k ? l->buffers - static_cast<int32_t>(k) : 0;
  return rc;
}

int32_t wctrunc(WCLF *l, int64_t n) {
  if (!l || !l->wcpf) return RC_LIB_NULL_CURSOR;
  WCPF *f = l->wcpf;
  Held file_lock(&f->file_lock);
  StructChecks checks(l);
  if (failed(f)) return with_values(f, RC_LIB_FILE_FAILED);
  if (n < 0) return RC_INVALID_VALUE;
  if (!f->header || f->header->page_count < n) return 0;
  // The file may hold pages beyond n that this open never wrote.
  if (f->highest_page >= n || f->header->page_count > n) {
    HcDeviceRow *row = row_of(f);
    if (!row || !row->truncate) return RC_LIB_HOST_FAILURE;
    if (int32_t rc = row->truncate(static_cast<HC_FCB *>(f->file_handle), n)) return rc;
    if (f->highest_page > n) f->highest_page = n;
  }
  f->header->page_count = n;
  f->flags |= WCPF_HEADER_DIRTY;
  const int32_t rc = write_header(f);
  f->file_position = -1;
  f->page_count = n;
  drop_pages_beyond(l, n);
  return with_values(f, rc);
}

}  // extern "C"

// Helpers of the buffer schemes: blocks, their data and run buffers.
#include "buffer_blocks.h"

#include "base_gcb.h"
#include "base_pool_calls.h"
#include "libio_services.h"
#include "memory_pool.h"
#include "rc_libio.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace zyn::libio {

WCBC *find_page(WCBC *n, int64_t page) { return vc_find_page(n, page); }

// The data goes first, since its pool and length are read from the run itself.
void free_run_buffer(WcRunBuffer *run) {
  if (run->data) free_to(run->pool, run->data, static_cast<uint64_t>(run->length), 0);
  if (VC_GCB *g = vc_gcb()) free_to(g->run_pool, run, sizeof *run, 0);
}

// A block's data is either part of a counted run buffer or a page from its own pool. With a
// refcount of 3, the third drop frees the run. Data with neither a run nor a pool is just
// forgotten.
void drop_data(WCBC *b, int64_t page_size) {
  if (auto *run = static_cast<WcRunBuffer *>(b->run_buffer)) {
    if (--run->refcount <= 0) free_run_buffer(run);
    b->run_buffer = nullptr;
  } else if (b->data && b->data_pool) {
    free_to(b->data_pool, b->data, static_cast<uint64_t>(page_size), 0);
  }
  b->data = nullptr;
}

void free_block_cell(WCBC *b) {
  if (VC_GCB *g = vc_gcb()) free_to(g->bcb_pool, b, sizeof *b, 0);
}

// A scheme with an empty pick slot falls back to vvc_pick_bcbs.
int32_t pick_blocks(WCLF *l, WCBC **out, int64_t *count) {
  auto pick = reinterpret_cast<WcSchemePickFn>(l->scheme[kSchemePick]);
  return (pick ? pick : vvc_pick_bcbs)(l, out, count);
}

// The refcount must match the number of blocks that will later drop the run. Eight pages of 4096
// bytes give a length of 32768; a product that overflows yields null.
WcRunBuffer *new_run_buffer(WCLF *l, int64_t pages, int32_t refcount) {
  VC_GCB *g = vc_gcb();
  int64_t bytes = 0;
  if (!g || !l->page_pool || pages < 1 || __builtin_mul_overflow(pages, int64_t{l->wcpf->page_size}, &bytes))
    return nullptr;
  auto *run = static_cast<WcRunBuffer *>(allocate_from(g->run_pool, sizeof(WcRunBuffer), WM_ZERO | WM_NOWAIT));
  if (!run || run == WM_EMPTY_BLOCK) return nullptr;
  void *data = allocate_from(l->page_pool, static_cast<uint64_t>(bytes), WM_NOWAIT);
  if (!data || data == WM_EMPTY_BLOCK) {
    // Gives the descriptor back so that a failed data allocation leaves nothing held.
    free_to(g->run_pool, run, sizeof *run, 0);
    return nullptr;
  }
  run->data = static_cast<char *>(data);
  run->pool = l->page_pool;
  run->length = bytes;
  run->pages = static_cast<uint32_t>(pages);
  run->refcount = refcount;
  return run;
}

int32_t read_pages(WCLF *l, WCBC *first, char **data, int64_t page, int64_t count, uint32_t flags) {
  WCPF *f = l->wcpf;
  VC_PDI *pdi = f->pdi ? f->pdi : l->pdi;
  if (!pdi || !pdi->device_vector || !pdi->device_vector->read_page) return RC_NOT_AVAILABLE;
  const int32_t rc =
      pdi->device_vector->read_page(static_cast<HC_FCB *>(f->file_handle), l, first, data, page, count, flags);
  if (rc != 0 || !(f->flags & WCPF_ENCIPHERED)) return rc;
  // Pages of an enciphered member are deciphered where they were read.
  for (int64_t i = 0; i < count; ++i) {
    // Read through data only after read_page, which receives its address and may set it.
    char *at = *data + i * static_cast<int64_t>(f->page_size);
    // The first failure ends the loop, leaving later pages still enciphered.
    if (int32_t c = vvcencrypt(l, page + i, at, at, 1)) return c;
  }
  return 0;
}

void remove_failed_pages(WCLF *l, WCBC *first, int64_t page, int64_t count) {
  int64_t at = page;
  // Numbers the whole chain before any removal: page 10 and count 3 give 10, 11, 12.
  for (WCBC *b = first; b && at < page + count; b = b->chain) b->page = at++;
  at = page;
  for (WCBC *b = first; b && at < page + count; b = b->chain, ++at) {
    // The loop step reads b->chain afterwards, so wcbdel must leave that link intact.
    wcbdel(l, b);
    b->page = 0;
    b->flags &= ~WCBC_BUSY;
    b->spare1 = b->spare2 = 0;
  }
}

void *page_pool_owner() {
  const GCB *g = v_global_gcb_anchor;
  return g && g->task_block ? g->task_block->main_task : nullptr;
}

}  // namespace zyn::libio

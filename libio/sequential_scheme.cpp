// The sequential buffer scheme: a read of a page not in memory reads a run
// of the pages that follow it, as many as the open has blocks for, with
// one device call into one contiguous block. The run's blocks wait at the
// tail of the age list as look-ahead until the next run retires them.
#include <cstring>

#include "base_pool_calls.h"
#include "buffer_blocks.h"
#include "libio_buffers.h"
#include "libio_services.h"
#include "memory_pool.h"
#include "rc_libio.h"
#include "tasks_sem.h"

using zyn::libio::drop_data;
using zyn::libio::find_page;
using zyn::libio::new_run_buffer;
using zyn::libio::pick_blocks;
using zyn::libio::read_pages;
using zyn::libio::remove_failed_pages;
using zyn::tasks::semaphore_get_fast;
using zyn::tasks::semaphore_free_fast;

namespace {

constexpr uint32_t kReadOnePage = 0x20;

// The previous run stops counting its blocks as look-ahead.
void retire_run(WCLF *l) {
  WCPF *f = l->wcpf;
  if (l->run_count <= 0) return;
  WCBC *b = vc_traverse_btree(nullptr, f->tree_root, l->run_first, l->run_first + l->run_count - 1, 0);
  while (b) {
    WCBC *next = b->chain;
    b->chain = nullptr;
    if (--b->run_refs <= 0) {
      vc_age_unlink(f, b);
      vc_age_before_mid(f, b);
      if (b->run_refs < 0) b->run_refs = 0;
    }
    b = next;
  }
}

// Pages to read from `page`: what the open's free blocks allow, up to the
// file's end and short of the first page already in memory.
int64_t run_length(WCLF *l, int64_t page, uint32_t flags) {
  const int64_t free_blocks = int64_t{l->buffers} + l->extra_buffers - l->pinned;
  if ((flags & kReadOnePage) || free_blocks == 1) return 1;
  const int64_t to_end = l->wcpf->page_count - page + 1;
  int64_t k = free_blocks < to_end ? free_blocks : to_end;
  if (k < 1) return 1;
  if (WCBC *held = vc_traverse_btree(nullptr, l->wcpf->tree_root, page, page + k - 1, 0)) {
    k = held->page - page;
    for (WCBC *b = held; b;) {
      WCBC *next = b->chain;
      b->chain = nullptr;
      b = next;
    }
  }
  return k < 1 ? 1 : k;
}

}  // namespace

extern "C" {

int32_t vvc_seq_read(WCLF *l, WCBC **out, int64_t page, uint32_t flags) {
  WCPF *f = l->wcpf;
  semaphore_get_fast(&f->page_lock, SEM_EXCLUSIVE);
  if (WCBC *held = find_page(f->tree_root, page)) {
    *out = held;
    semaphore_free_fast(&f->page_lock);
    return 0;
  }
  retire_run(l);
  WCBC *list = nullptr;
  int64_t count = run_length(l, page, flags);
  if (int32_t rc = pick_blocks(l, &list, &count)) {
    semaphore_free_fast(&f->page_lock);
    return rc;
  }
  if (count < 1 || !list) {
    semaphore_free_fast(&f->page_lock);
    return RC_LIB_ALL_PINNED;
  }
  // The picked blocks' shares of earlier runs go first, so that the new
  // run can take the storage the last one leaves (the same addresses, still
  // in the processor's caches) instead of a second area beside it.
  if (count > 1)
    for (WCBC *b = list; b; b = b->chain)
      if (b->run_buffer) drop_data(b, f->page_size);
  WcRunBuffer *run = count > 1 ? new_run_buffer(l, count, 0) : nullptr;
  if (count > 1 && !run) {
    // No contiguous memory: one page in the last block's own buffer; the
    // others go back to the head, free.
    WCBC *last = list;
    while (last->chain) last = last->chain;
    for (WCBC *b = list; b != last;) {
      WCBC *next = b->chain;
      b->chain = nullptr;
      vc_age_unlink(f, b);
      vc_age_add_head(f, b);
      b = next;
    }
    list = last;
    count = 1;
  }
  if (run) {
    for (WCBC *b = list; b; b = b->chain) drop_data(b, f->page_size);
  } else if (list->run_buffer || !list->data) {
    // A single page needs a buffer of its own.
    void *own = l->page_pool ? allocate_from(l->page_pool, static_cast<uint64_t>(f->page_size), 0) : nullptr;
    if (!own || own == WM_EMPTY_BLOCK) {
      if (!list->data) {
        semaphore_free_fast(&f->page_lock);
        return RC_NOMEM;
      }
    } else {
      drop_data(list, f->page_size);
      list->data = static_cast<char *>(own);
      list->data_pool = l->page_pool;
    }
  }
  int64_t at = page;
  for (WCBC *b = list; b; b = b->chain, ++at) {
    vtsgt(&b->lock, SEM_EXCLUSIVE);
    b->page = at;
    b->flags |= WCBC_BUSY;
    if (run) {
      b->run_buffer = run;
      ++run->refcount;
      b->data = run->data + (at - page) * f->page_size;
    }
    wcbadd(l, b);
    vc_age_unlink(f, b);
    ++b->run_refs;
    vc_age_append(f, b);
  }
  semaphore_free_fast(&f->page_lock);
  auto force = reinterpret_cast<WcSchemeForceFn>(l->scheme[kSchemeForce]);
  for (WCBC *b = list; b && force; b = b->chain)
    if (b->flags & WCBC_DIRTY) force(l, b);
  // read_pages deciphers the pages of an enciphered member.
  char *memory = run ? run->data : list->data;
  const int32_t rc = read_pages(l, list, &memory, page, count, flags);
  if (rc == 0) {
    l->run_first = page;
    l->run_count = count;
    for (WCBC *b = list; b;) {
      WCBC *next = b->chain;
      b->enciphered = 0;
      b->flags &= ~WCBC_BUSY;
      b->chain = nullptr;
      vtsfr(&b->lock);
      b = next;
    }
    *out = list;
    return 0;
  }
  semaphore_get_fast(&f->page_lock, SEM_EXCLUSIVE);
  remove_failed_pages(l, list, page, count);
  for (WCBC *b = list; b;) {
    WCBC *next = b->chain;
    b->chain = nullptr;
    b->run_refs = 0;
    vc_age_unlink(f, b);
    vc_age_add_head(f, b);
    vtsfr(&b->lock);
    b = next;
  }
  semaphore_free_fast(&f->page_lock);
  return rc;
}

}  // extern "C"

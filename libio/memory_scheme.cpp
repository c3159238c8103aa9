// The in-memory buffer scheme: one page pool and one image holding a page
// per block, filled by a single device read of the whole member at the
// first read; from then on the open reads at random. When the pool, the
// image's blocks or the read cannot be had, the open falls back to the
// random scheme.
#include <cstring>

#include "base_pool_calls.h"
#include "buffer_blocks.h"
#include "libio_buffers.h"
#include "libio_services.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_libio.h"
#include "tasks_sem.h"

using zyn::libio::find_page;
using zyn::libio::free_block_cell;
using zyn::libio::free_run_buffer;
using zyn::libio::new_run_buffer;
using zyn::libio::page_pool_owner;
using zyn::libio::read_pages;
using zyn::libio::remove_failed_pages;
using zyn::tasks::semaphore_get_fast;
using zyn::tasks::semaphore_free_fast;

namespace {


void use_random_scheme(WCLF *l) {
  l->scheme[kSchemeCreate] = reinterpret_cast<WcSchemeFn>(&vvc_rand_create_bcbs);
  l->scheme[kSchemeFree] = reinterpret_cast<WcSchemeFn>(&vvc_rand_free_bcbs);
  l->scheme[kSchemePick] = reinterpret_cast<WcSchemeFn>(&vvc_pick_bcbs);
  l->scheme[kSchemeRead] = reinterpret_cast<WcSchemeFn>(&vvc_rand_read);
  l->scheme[kSchemeForce] = reinterpret_cast<WcSchemeFn>(&vvc_rand_force);
}

// Gives back what was made for the image: blocks, run buffer and pool.
void drop_image(WCLF *l, WCBC *blocks, WcRunBuffer *run) {
  WCPF *f = l->wcpf;
  while (blocks) {
    WCBC *next = blocks->chain;
    free_block_cell(blocks);
    blocks = next;
  }
  if (run) free_run_buffer(run);
  if (f->page_pool) wmpoold(f->page_pool);
  f->page_pool = l->page_pool = nullptr;
  f->image = nullptr;
  f->flags &= ~(WCPF_PAGE_POOL | WCPF_IMAGE);
}

}  // namespace

extern "C" {

int32_t vvc_imf_create_bcbs(WCLF *l, int64_t required, int64_t *optional) {
  WCPF *f = l->wcpf;
  VC_GCB *g = vc_gcb();
  const int64_t n = required + (*optional > 0 ? *optional : 0);
  int64_t pool_bytes = 0, growth = 0;
  const bool sized = n > 0 && !__builtin_mul_overflow(n, int64_t{f->page_size}, &pool_bytes) &&
                     !__builtin_mul_overflow(int64_t{4}, int64_t{f->page_size}, &growth);
  if (g && sized && !(f->flags & WCPF_PAGE_POOL) &&
      wmtpc(&f->page_pool, static_cast<uint64_t>(pool_bytes), static_cast<uint64_t>(growth), zyn::libio::kPagePoolFlags,
            page_pool_owner()) == 0) {
    f->flags |= WCPF_PAGE_POOL;
    l->page_pool = f->page_pool;
    WcRunBuffer *run = new_run_buffer(l, n, static_cast<int32_t>(n));
    if (!run) {
      wmpoold(f->page_pool);
      f->page_pool = l->page_pool = nullptr;
      f->flags &= ~WCPF_PAGE_POOL;
      *optional = 0;
      return RC_NOMEM;
    }
    WCBC *made = nullptr;
    int64_t count = 0;
    for (; count < n; ++count) {
      const int32_t flags = count >= required ? static_cast<int32_t>(WM_NOWAIT) : 0;
      auto *b = static_cast<WCBC *>(allocate_from(g->bcb_pool, sizeof(WCBC), flags | static_cast<int32_t>(WM_ZERO)));
      if (!b || b == WM_EMPTY_BLOCK) break;
      memcpy(b->eye_catcher, "WCBC", 4);
      b->data_pool = l->page_pool;
      wtsini(&b->lock);
      b->chain = made;
      made = b;
    }
    if (count == n) {
      for (WCBC *b = made; b;) {
        WCBC *next = b->chain;
        b->chain = nullptr;
        vc_age_add_head(f, b);
        b = next;
      }
      f->image = run;
      f->flags |= WCPF_IMAGE;
      *optional = n;
      return 0;
    }
    drop_image(l, made, run);
  }
  use_random_scheme(l);
  const int32_t rc = vvc_rand_create_bcbs(l, required, optional);
  return rc ? rc : RC_LIB_FEWER_BLOCKS;
}

int32_t vvc_imf_read(WCLF *l, WCBC **out, int64_t page, uint32_t flags) {
  WCPF *f = l->wcpf;
  semaphore_get_fast(&f->page_lock, SEM_EXCLUSIVE);
  if (WCBC *held = find_page(f->tree_root, page)) {
    *out = held;
    semaphore_free_fast(&f->page_lock);
    return 0;
  }
  auto *image = static_cast<WcRunBuffer *>(f->image);
  if (!image) {
    semaphore_free_fast(&f->page_lock);
    return RC_NOMEM;
  }
  // Blocks past the member's last page stay free: the image holds one page
  // per block, and no more pages are read than it holds. A block that
  // already holds a page (one reserved before the first read) keeps it.
  const int64_t blocks = image->pages;
  const int64_t pages = f->page_count < blocks ? (f->page_count > 0 ? f->page_count : 0) : blocks;
  WCBC *chain = nullptr, **tail = &chain;
  for (WCBC *b = f->age_head; b; b = b->age_next) {
    if (b->page != 0) continue;
    *tail = b;
    tail = &b->chain;
  }
  *tail = nullptr;
  int64_t number = 0, read = 0;
  WCBC *last_read = nullptr;
  for (WCBC *b = chain; b; b = b->chain) {
    // Every free block owns its slice of the image, read or not.
    b->run_buffer = image;
    b->data = image->data + number * f->page_size;
    if (++number > pages) continue;
    vtsgt(&b->lock, SEM_EXCLUSIVE);
    b->page = number;
    b->flags |= WCBC_BUSY;
    wcbadd(l, b);
    if (b->run_refs <= 0) {
      vc_age_unlink(f, b);
      vc_age_after_mark(f, b);
    }
    ++read;
    last_read = b;
  }
  semaphore_free_fast(&f->page_lock);
  // The device gets the chain of the blocks it fills, no more.
  WCBC *rest = last_read ? last_read->chain : nullptr;
  if (last_read) last_read->chain = nullptr;
  char *memory = image->data;
  int32_t rc = read > 0 ? read_pages(l, chain, &memory, 1, read, flags) : 0;
  if (last_read) last_read->chain = rest;
  WCBC *wanted = nullptr;
  if (rc == 0) {
    number = 0;
    for (WCBC *b = chain; b;) {
      WCBC *next = b->chain;
      b->chain = nullptr;
      if (++number <= read) {
        b->enciphered = 0;
        b->flags &= ~WCBC_BUSY;
        if (number == page) wanted = b;
        vtsfr(&b->lock);
      }
      b = next;
    }
    l->scheme[kSchemeCreate] = reinterpret_cast<WcSchemeFn>(&vvc_rand_create_bcbs);
    l->scheme[kSchemeRead] = reinterpret_cast<WcSchemeFn>(&vvc_rand_read);
    if (wanted) {
      *out = wanted;
      return 0;
    }
    // A page past the image: the random read takes a block for it.
    return vvc_rand_read(l, out, page, flags);
  }
  // The read failed: the blocks it took are free again (out of the tree
  // under the numbers they were given, their locks released), and the age
  // list holds the free blocks in the order they had.
  semaphore_get_fast(&f->page_lock, SEM_EXCLUSIVE);
  remove_failed_pages(l, chain, 1, read);
  number = 0;
  for (WCBC *b = chain; b;) {
    WCBC *next = b->chain;
    b->chain = nullptr;
    if (++number <= read) vtsfr(&b->lock);
    vc_age_unlink(f, b);
    vc_age_append(f, b);
    b = next;
  }
  f->age_mark = f->age_tail;
  f->age_mid = nullptr;
  semaphore_free_fast(&f->page_lock);
  return rc;
}

}  // extern "C"

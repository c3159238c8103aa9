// The random buffer scheme: every block has a page buffer of its own from
// the file's page pool, and a read fills one block with one page. A page
// read at random goes after the age list's mark, so pages read ahead by a
// sequential open stay in front of it.
#include <cstring>

#include "base_pool_calls.h"
#include "buffer_blocks.h"
#include "libio_buffers.h"
#include "libio_services.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_libio.h"
#include "tasks_sem.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

using zyn::libio::drop_data;
using zyn::libio::find_page;
using zyn::libio::free_block_cell;
using zyn::libio::page_pool_owner;
using zyn::libio::pick_blocks;
using zyn::libio::read_pages;
using zyn::libio::remove_failed_pages;
using zyn::tasks::semaphore_get_fast;
using zyn::tasks::semaphore_free_fast;

namespace {

// Gives a file its page pool, makes and frees page blocks, and reads single pages into them.
// vvc_rand_create_bcbs gets the pool through vc_page_pool, then pairs a control cell with a page
// buffer for each block and puts the blocks at the head of the file's age list. vvc_rand_read
// looks in the file's page tree first and takes over a picked block only on a miss. Tree and age
// list are shared through the file, so the read changes them under page_lock, which it releases
// before the device read.
constexpr int64_t kPoolBlocksCounted = 8;

// P × pages, false when it does not fit 63 bits.
bool pages_of(int64_t page_size, int64_t pages, int64_t *bytes) {
  // Zero and negative factors are refused before the multiplication, so a bad page size ends as
  // RC_NOMEM in vc_page_pool.
  return page_size > 0 && pages > 0 && !__builtin_mul_overflow(page_size, pages, bytes);
}

int64_t larger(int64_t a, int64_t b) { return a > b ? a : b; }

// The count goes in as the number wanted and comes back as the number picked, so a successful call
// can still yield no block.
int32_t pick_one(WCLF *l, WCBC **out) {
  int64_t count = 1;
  if (int32_t rc = pick_blocks(l, out, &count)) return rc;
  return count == 1 && *out ? 0 : RC_LIB_ALL_PINNED;
}

}  // namespace

extern "C" {

int32_t vc_page_pool(WCLF *l, int64_t n) {
  WCPF *f = l->wcpf;
  if (!(f->flags & WCPF_PAGE_POOL)) {
    // Set before the attempt, so sizing and creation run once while the flag stands; later opens
    // just copy the file's pool into their own l->page_pool.
    f->flags |= WCPF_PAGE_POOL;
    const VC_GCB *g = vc_gcb();
    const int64_t p = f->page_size;
    if (n > kPoolBlocksCounted) n = kPoolBlocksCounted;
    const int64_t *t = !g                                   ? nullptr
                       : (l->lflags & WC_SCHEME_RANDOM)     ? g->rand_tunables
                       : (l->lflags & WC_SCHEME_SEQUENTIAL) ? g->seq_tunables
                                                            : nullptr;
    // Page size selects the row: up to t[0] uses t[1] and t[2], up to t[3] uses t[4] and t[5],
    // anything larger uses t[6] for both start and growth. Without tunables, 4096-byte pages and n
    // = 20 give n = 8, so 32768 bytes at first and 16384 per growth.
    int64_t initial_pages = n <= 2 ? 2 : n, growth_pages = 4;
    if (t && p <= t[0]) {
      initial_pages = larger(n, t[1]);
      growth_pages = t[2];
    } else if (t && p <= t[3]) {
      initial_pages = larger(n, t[4]);
      growth_pages = t[5];
    } else if (t) {
      initial_pages = larger(n, t[6]);
      growth_pages = t[6];
    }
    int64_t initial = 0, growth = 0;
    if (!pages_of(p, initial_pages, &initial) || !pages_of(p, growth_pages, &growth)) return RC_NOMEM;
    if (int32_t rc = zyn::libio::take_page_pool(&f->page_pool, p, static_cast<uint64_t>(initial),
                                                static_cast<uint64_t>(growth))) {
      f->page_pool = nullptr;
      l->page_pool = nullptr;
      return rc;
    }
  }
  l->page_pool = f->page_pool;
  return f->page_pool ? 0 : RC_NOMEM;
}

int32_t vvc_rand_create_bcbs(WCLF *l, int64_t required, int64_t *optional) {
  WCPF *f = l->wcpf;
  VC_GCB *g = vc_gcb();
  const int64_t wanted = required + (*optional > 0 ? *optional : 0);
  if (int32_t rc = vc_page_pool(l, wanted)) {
    *optional = 0;
    return rc;
  }
  if (!g) return RC_NOMEM;
  const uint64_t page_size = static_cast<uint64_t>(f->page_size);
  WCBC *made = nullptr;
  int64_t count = 0;
  for (; count < wanted; ++count) {
    // Blocks past the required number are a bonus, so their allocations must not wait for memory.
    const int32_t flags = count >= required ? static_cast<int32_t>(WM_NOWAIT) : 0;
    auto *b = static_cast<WCBC *>(allocate_from(g->bcb_pool, sizeof(WCBC), flags | static_cast<int32_t>(WM_ZERO)));
    if (!b || b == WM_EMPTY_BLOCK) break;
    void *data = allocate_from(l->page_pool, page_size, flags);
    if (!data || data == WM_EMPTY_BLOCK) {
      free_block_cell(b);
      break;
    }
    memcpy(b->eye_catcher, "WCBC", 4);
    b->data = static_cast<char *>(data);
    b->data_pool = l->page_pool;
    wtsini(&b->lock);
    b->chain = made;
    made = b;
  }
  // Too few for the required number means nothing is kept. The blocks are still only on the local
  // chain, so no age list needs repair.
  if (count < required) {
    while (made) {
      WCBC *next = made->chain;
      drop_data(made, f->page_size);
      free_block_cell(made);
      made = next;
    }
    *optional = 0;
    return RC_NOMEM;
  }
  for (WCBC *b = made; b;) {
    WCBC *next = b->chain;
    b->chain = nullptr;
    vc_age_add_head(f, b);
    b = next;
  }
  // The caller (wccnob) counts the blocks into `buffer_total`.
  *optional = count;
  // The total handed back includes the required blocks: with 3 required, 5 optional and 6 made, it
  // is 6 and the result is RC_LIB_FEWER_BLOCKS.
  return count == wanted ? 0 : RC_LIB_FEWER_BLOCKS;
}

int32_t vvc_rand_free_bcbs(WCLF *l, int64_t *count) {
  WCPF *f = l->wcpf;
  WCBC *list = nullptr;
  if (int32_t rc = pick_blocks(l, &list, count)) {
    *count = 0;
    return rc;
  }
  // When every block of the file goes, tree and age list are emptied at once and the loop skips
  // the unlinking. Otherwise each block is unlinked before its cell is freed, because the links
  // are in the cell.
  const bool all = *count == f->buffer_total;
  if (all) {
    f->tree_root = nullptr;
    f->age_head = f->age_tail = f->age_mid = f->age_mark = nullptr;
  }
  int64_t freed = 0;
  while (list) {
    WCBC *next = list->chain;
    drop_data(list, f->page_size);
    if (!all) vc_age_unlink(f, list);
    free_block_cell(list);
    ++freed;
    list = next;
  }
  *count = freed;
  return 0;
}

int32_t vvc_seq_create_bcbs(WCLF *, int64_t, int64_t *) { return 0; }
int32_t vvc_seq_free_bcbs(WCLF *, int64_t *) { return 0; }

int32_t vvc_rand_read(WCLF *l, WCBC **out, int64_t page, uint32_t flags) {
  WCPF *f = l->wcpf;
  semaphore_get_fast(&f->page_lock, SEM_EXCLUSIVE);
  if (WCBC *held = find_page(f->tree_root, page)) {
    *out = held;
    semaphore_free_fast(&f->page_lock);
    return 0;
  }
  WCBC *b = nullptr;
  if (int32_t rc = pick_one(l, &b)) {
    semaphore_free_fast(&f->page_lock);
    return rc;
  }
  b->chain = nullptr;
  if ((b->run_buffer || !b->data) && l->page_pool) {
    // A block left over from a run gets a buffer of its own; without one it
    // keeps its slice of the run.
    void *own = allocate_from(l->page_pool, static_cast<uint64_t>(f->page_size), 0);
    if (own && own != WM_EMPTY_BLOCK) {
      drop_data(b, f->page_size);
      b->data = static_cast<char *>(own);
      b->data_pool = l->page_pool;
    }
  }
  if (!b->data) {
    vc_age_unlink(f, b);
    vc_age_add_head(f, b);
    semaphore_free_fast(&f->page_lock);
    return RC_NOMEM;
  }
  // Locked and marked busy before wcbadd makes the block findable, since its data arrives only
  // after page_lock is released.
  vtsgt(&b->lock, SEM_EXCLUSIVE);
  b->page = page;
  b->flags |= WCBC_BUSY;
  int32_t rc = wcbadd(l, b);
  // A block that a sequential run still counts keeps its place in the age list.
  if (b->run_refs <= 0) {
    vc_age_unlink(f, b);
    vc_age_after_mark(f, b);
  }
  semaphore_free_fast(&f->page_lock);
  // read_pages deciphers the pages of an enciphered member.
  if (rc == 0) rc = read_pages(l, b, &b->data, page, 1, flags);
  if (rc == 0) {
    b->flags &= ~WCBC_BUSY;
    vtsfr(&b->lock);
    *out = b;
    return 0;
  }
  // The block entered the tree before its read, so a failure takes page_lock again to remove the
  // page and move the block to the head, and only then frees the block's lock.
  semaphore_get_fast(&f->page_lock, SEM_EXCLUSIVE);
  remove_failed_pages(l, b, page, 1);
  vc_age_unlink(f, b);
  vc_age_add_head(f, b);
  vtsfr(&b->lock);
  semaphore_free_fast(&f->page_lock);
  return rc;
}

}  // extern "C"

// The page index (page_index.h): open addressing with linear probing over a
// power-of-two table at most half full, deletion by shifting the run back
// (no tombstones), the block's own page as the key. A page found twice (a
// tree the index cannot describe) drops the index; lookups then walk the
// tree, which stays the authority.
#include "page_index.h"

#include <cstdlib>
#include <new>

#include "libio_buffers.h"

struct WcPageIndex {
  uint64_t mask;     // slots - 1
  uint64_t used;
  bool refused;      // a page held twice: no index until the tree empties
  WCBC *slot[1];     // `mask + 1` of them
};

namespace zyn::libio {
namespace {

constexpr uint64_t kFirstSlots = 128;

uint64_t home(const WcPageIndex *x, int64_t page) {
  return (static_cast<uint64_t>(page) * 0x9E3779B97F4A7C15ull >> 20) & x->mask;
}

WcPageIndex *make_index(uint64_t slots) {
  const size_t bytes = sizeof(WcPageIndex) + (slots - 1) * sizeof(WCBC *);
  auto *x = static_cast<WcPageIndex *>(calloc(1, bytes));
  if (x) x->mask = slots - 1;
  return x;
}

// False when the page is there already.
bool put(WcPageIndex *x, WCBC *block) {
  uint64_t i = home(x, block->page);
  for (; x->slot[i]; i = (i + 1) & x->mask)
    if (x->slot[i]->page == block->page) return false;
  x->slot[i] = block;
  x->used++;
  return true;
}

void drop(WCPF *f) {
  free(f->page_index);
  f->page_index = nullptr;
}

// Every block of the subtree into the index; false on a page held twice.
bool put_all(WcPageIndex *x, WCBC *n) {
  WCBC *stack[2 * kTreePathSteps];
  int top = 0;
  while (n || top > 0) {
    while (n) {
      if (top == 2 * kTreePathSteps) return false;
      stack[top++] = n;
      n = n->left;
    }
    n = stack[--top];
    if (!put(x, n)) return false;
    n = n->right;
  }
  return true;
}

// A table for the tree's blocks with room to grow to twice as many; the
// index is left out (refused) when there is no storage or a page is held
// twice, and lookups walk the tree.
void build(WCPF *f) {
  uint64_t slots = kFirstSlots;
  while (slots < 4 * static_cast<uint64_t>(f->tree_count)) slots *= 2;
  WcPageIndex *x = make_index(slots);
  if (!x) return;
  if (!put_all(x, f->tree_root)) {
    free(x);
    x = make_index(1);
    if (!x) return;
    x->refused = true;
  }
  f->page_index = x;
}

int64_t count_blocks(const WCBC *n) { return n ? 1 + count_blocks(n->left) + count_blocks(n->right) : 0; }

}  // namespace

void index_catch_up(WCPF *f) {
  if (f->tree_root == f->tree_seen) return;
  drop(f);
  f->tree_count = count_blocks(f->tree_root);
  f->tree_seen = f->tree_root;
}

void index_added(WCPF *f, WCBC *block) {
  f->tree_count++;
  f->tree_seen = f->tree_root;
  WcPageIndex *x = f->page_index;
  if (!x) {
    if (f->tree_count >= kIndexedFrom) build(f);
    return;
  }
  if (x->refused) return;
  if (2 * (x->used + 1) > x->mask + 1) {
    // Grown by building again from the tree, which holds the new block.
    drop(f);
    build(f);
    return;
  }
  if (!put(x, block)) {
    drop(f);
    f->page_index = make_index(1);
    if (f->page_index) f->page_index->refused = true;
  }
}

void index_removed(WCPF *f, int64_t page) {
  f->tree_count--;
  f->tree_seen = f->tree_root;
  WcPageIndex *x = f->page_index;
  if (!x) return;
  if (f->tree_count == 0) {
    drop(f);
    return;
  }
  if (x->refused) return;
  uint64_t i = home(x, page);
  while (x->slot[i] && x->slot[i]->page != page) i = (i + 1) & x->mask;
  if (!x->slot[i]) return;
  // Backward shift: each later block of the run whose home does not lie
  // in (hole, itself] moves into the hole.
  uint64_t hole = i;
  for (uint64_t j = (i + 1) & x->mask; x->slot[j]; j = (j + 1) & x->mask) {
    const uint64_t h = home(x, x->slot[j]->page);
    const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
    if (stays) continue;
    x->slot[hole] = x->slot[j];
    hole = j;
  }
  x->slot[hole] = nullptr;
  x->used--;
}

void index_damaged(WCPF *f) {
  drop(f);
  f->tree_count = count_blocks(f->tree_root);
  f->tree_seen = f->tree_root;
}

}  // namespace zyn::libio

extern "C" {

WCBC *vc_lookup_page(const WCPF *f, int64_t page) {
  if (!f) return nullptr;
  const WcPageIndex *x = f->page_index;
  if (!x || x->refused || f->tree_root != f->tree_seen) return vc_find_page(f->tree_root, page);
  for (uint64_t i = zyn::libio::home(x, page);; i = (i + 1) & x->mask) {
    WCBC *b = x->slot[i];
    if (!b || b->page == page) return b;
  }
}

void vc_drop_page_index(WCPF *f) {
  if (!f) return;
  free(f->page_index);
  f->page_index = nullptr;
}

}  // extern "C"

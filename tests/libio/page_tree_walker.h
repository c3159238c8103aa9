// Walkers of a member file's page buffers, shared by the tree's own tests
// and the suites that drive the buffer schemes through faults: the AVL tree
// (order, balance, heights) and the age list with the tree beside it (links
// both ways, every block once, every held page in the tree under its own
// block, no block left busy or locked).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "libio_buffers.h"

namespace libiotest {

// Walks a subtree: its height, or -1 with the fault named in *fault. Pages
// must lie strictly between `above` and `below`, so a block met twice (a
// cycle or a block inserted under two keys) is reported, not followed.
inline int tree_height(const WCBC *n, int64_t above, int64_t below, std::vector<int64_t> *pages,
                       std::string *fault) {
  if (!n) return 0;
  if (n->page <= above || n->page >= below) {
    *fault = "page " + std::to_string(n->page) + " out of order";
    return -1;
  }
  const int l = tree_height(n->left, above, n->page, pages, fault);
  if (l < 0) return -1;
  pages->push_back(n->page);
  const int r = tree_height(n->right, n->page, below, pages, fault);
  if (r < 0) return -1;
  if (n->balance != r - l || r - l > 1 || l - r > 1) {
    *fault = "page " + std::to_string(n->page) + " balance " + std::to_string(n->balance) + " heights " +
             std::to_string(l) + "/" + std::to_string(r);
    return -1;
  }
  return 1 + (l > r ? l : r);
}

inline ::testing::AssertionResult tree_matches(const WCPF &f, const std::set<int64_t> &model) {
  std::vector<int64_t> pages;
  std::string fault;
  if (tree_height(f.tree_root, 0, INT64_MAX, &pages, &fault) < 0) return ::testing::AssertionFailure() << fault;
  if (pages != std::vector<int64_t>(model.begin(), model.end()))
    return ::testing::AssertionFailure() << pages.size() << " pages in the tree, " << model.size() << " expected";
  return ::testing::AssertionSuccess();
}

// The file's buffers as the schemes must leave them between two calls: a
// sound tree; an age list walked both ways with `buffer_total` blocks, each
// once, its mark and mid on it; every block that holds a page found in the
// tree as itself, every tree page held by a block of the list; no block
// busy, no block lock held.
inline ::testing::AssertionResult buffers_consistent(const WCPF &f) {
  std::vector<int64_t> pages;
  std::string fault;
  if (tree_height(f.tree_root, 0, INT64_MAX, &pages, &fault) < 0)
    return ::testing::AssertionFailure() << "tree: " << fault;
  std::set<const WCBC *> seen;
  const WCBC *prev = nullptr;
  bool mark_on = f.age_mark == nullptr, mid_on = f.age_mid == nullptr;
  int64_t held = 0;
  for (const WCBC *b = f.age_head; b; prev = b, b = b->age_next) {
    if (!seen.insert(b).second || static_cast<int64_t>(seen.size()) > f.buffer_total)
      return ::testing::AssertionFailure() << "age list longer than the " << f.buffer_total << " blocks";
    if (b->age_prev != prev) return ::testing::AssertionFailure() << "age list back link broken";
    mark_on |= b == f.age_mark;
    mid_on |= b == f.age_mid;
    if (b->flags & WCBC_BUSY) return ::testing::AssertionFailure() << "block of page " << b->page << " left busy";
    if (b->lock.holder) return ::testing::AssertionFailure() << "block of page " << b->page << " left locked";
    if (b->page < 0) return ::testing::AssertionFailure() << "block of page " << b->page;
    if (b->page > 0) {
      ++held;
      if (vc_find_page(f.tree_root, b->page) != b)
        return ::testing::AssertionFailure() << "page " << b->page << " is not in the tree under its block";
    }
  }
  if (prev != f.age_tail) return ::testing::AssertionFailure() << "age list tail is not its last block";
  if (static_cast<int64_t>(seen.size()) != f.buffer_total)
    return ::testing::AssertionFailure() << seen.size() << " blocks on the age list, " << f.buffer_total << " made";
  if (!mark_on || !mid_on) return ::testing::AssertionFailure() << "age mark or mid is not on the list";
  if (held != static_cast<int64_t>(pages.size()))
    return ::testing::AssertionFailure() << pages.size() << " pages in the tree, " << held << " blocks hold one";
  return ::testing::AssertionSuccess();
}

}  // namespace libiotest

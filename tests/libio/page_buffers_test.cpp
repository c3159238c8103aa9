// The page buffers of a member file: the AVL page tree against std::set
// under random insertions and deletions, its inconsistency reports, the
// range walk, the age list's five operations and their fatal stop, and the
// pick of reusable blocks with dirty ones written through a counting force
// routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fatal_errors.h"
#include "libio_buffers.h"
#include "page_tree_walker.h"
#include "rc_libio.h"

namespace {

// One member file with its open and a supply of blocks.
struct PageFile {
  // The vector is sized once and never grows, because the tree, the chains and the age list link
  // blocks by plain pointers into it. The parameter hides the member of the same name, hence
  // this->blocks in the loop.
  explicit PageFile(int blocks) : blocks(static_cast<size_t>(blocks)) {
    open.wcpf = &file;
    for (WCBC &b : this->blocks) memcpy(b.eye_catcher, "WCBC", 4);
  }
  // The body runs before the members are destroyed, so the index is dropped while the file and its
  // blocks still exist.
  ~PageFile() { vc_drop_page_index(&file); }
  WCBC *block(int i) { return &blocks[static_cast<size_t>(i)]; }
  int32_t add(int i, int64_t page) {
    // The tree is ordered by page, so the page has to be in the block before it is inserted.
    block(i)->page = page;
    return wcbadd(&open, block(i));
  }
  int32_t del(int64_t page) {
    // Deletion goes by page number alone: a probe with nothing else set is enough, and the block
    // that held the page stays in `blocks` for another use.
    WCBC probe{};
    probe.page = page;
    return wcbdel(&open, &probe);
  }
  WCPF file{};
  WCLF open{};
  std::vector<WCBC> blocks;
};

using libiotest::tree_matches;

// The page index answers every page in [1, last] as the tree's walk does.
::testing::AssertionResult index_matches(const WCPF &f, int64_t last) {
  // Pages that are not held are asked for too; there both answers must be null. Blocks are
  // compared by address, so a different block under the same page also counts as a mismatch.
  for (int64_t page = 1; page <= last; ++page) {
    const WCBC *walked = vc_find_page(f.tree_root, page);
    const WCBC *looked = vc_lookup_page(&f, page);
    if (walked != looked)
      return ::testing::AssertionFailure() << "page " << page << ": the index answers " << looked << ", the tree "
                                           << walked;
  }
  return ::testing::AssertionSuccess();
}

bool emulated() {
  // Only the first character counts; with the variable unset the random tests run their full
  // number of steps.
  const char *e = getenv("ZYN_EMULATED");
  return e && *e == '1';
}

TEST(PageTree, InOrderInsertionRotatesToTheMiddle) {
  PageFile f(3);
  // Pages 1, 2, 3 would hang as a chain to the right; the third insertion has to rotate page 2, in
  // block 1, to the top.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, f.add(i, i + 1));
  ASSERT_EQ(f.block(1), f.file.tree_root);
  EXPECT_EQ(0, f.file.tree_root->balance);
  EXPECT_EQ(f.block(0), f.file.tree_root->left);
  EXPECT_EQ(f.block(2), f.file.tree_root->right);
}

TEST(PageTree, DeletingANodeWithTwoChildrenPutsItsSuccessorThere) {
  PageFile f(7);
  // Listed level by level, so the tree is full and balanced without a rotation: 40 over 20 and 60,
  // with 10, 30, 50 and 70 as leaves.
  const int64_t pages[] = {40, 20, 60, 10, 30, 50, 70};
  std::set<int64_t> model(std::begin(pages), std::end(pages));
  for (int i = 0; i < 7; ++i) ASSERT_EQ(0, f.add(i, pages[i]));
  ASSERT_EQ(0, f.del(40));
  model.erase(40);
  ASSERT_EQ(f.block(5), f.file.tree_root);  // page 50
  EXPECT_TRUE(tree_matches(f.file, model));
  // A removed block must come away with its links cleared, since its own storage may be inserted
  // again under another page.
  EXPECT_EQ(nullptr, f.block(0)->left);
  EXPECT_EQ(nullptr, f.block(0)->right);
  // The successor straight below the removed node.
  ASSERT_EQ(0, f.del(50));
  model.erase(50);
  EXPECT_TRUE(tree_matches(f.file, model));
}

TEST(PageTree, AMissingPageIsReportedAndChangesNothing) {
  PageFile f(3);
  EXPECT_EQ(RC_LIB_TREE_NO_PAGE, f.del(1));  // empty tree
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, f.add(i, 10 * (i + 1)));
  WCBC *root = f.file.tree_root;
  // Page 15 lies between held pages, so the search goes below the root and runs out beneath 10,
  // unlike the empty tree above.
  EXPECT_EQ(RC_LIB_TREE_NO_PAGE, f.del(15));
  EXPECT_EQ(root, f.file.tree_root);
  EXPECT_TRUE(tree_matches(f.file, {10, 20, 30}));
}

TEST(PageTree, ADamagedBalanceIsReportedOnTheSideItWasFound) {
  // The tree 10 20 30 with the root's balance damaged: the change on the
  // way up leaves it leaning toward the side that just grew or away from
  // the side that just shrank.
  struct Case {
    int32_t root_balance;
    bool insert;
    int64_t page;
    int32_t rc;
  };
  const Case cases[] = {
      {+2, true, 5, RC_LIB_TREE_ADD_LEFT},
      {-2, true, 35, RC_LIB_TREE_ADD_RIGHT},
      {-2, false, 10, RC_LIB_TREE_DEL_LEFT},
      {+2, false, 30, RC_LIB_TREE_DEL_RIGHT},
  };
  // Pages 5 and 35 go in beneath the leaves 10 and 30, and deleting 10 or 30 empties that side.
  // Each time the height change reaches the root, where the damaged value is met. A new file per
  // case keeps the damage from carrying over.
  for (const Case &c : cases) {
    PageFile f(4);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, f.add(i, 10 * (i + 1)));
    f.file.tree_root->balance = c.root_balance;
    EXPECT_EQ(c.rc, c.insert ? f.add(3, c.page) : f.del(c.page)) << c.root_balance << " " << c.page;
  }
}

TEST(PageTree, RandomInsertionsAndDeletionsKeepAnAvlTreeOfTheSamePages) {
  const char *long_runs = getenv("ZYN_LONG_RUNS");
  // The tree is checked against the whole model after each step, so the cost grows with steps
  // times pages; this is why the count depends on the environment.
  const int steps = long_runs && *long_runs == '1' ? 400000 : emulated() ? 2000 : 20000;
  constexpr int kBlocks = 2000;
  PageFile f(kBlocks);
  std::set<int64_t> model;
  std::vector<int> free_blocks;
  // Indexed by page number, 1 to 8000, so slot 0 is unused. It tells which block to hand back when
  // a page is deleted.
  std::vector<int> block_of(4 * kBlocks + 1, -1);
  for (int i = kBlocks - 1; i >= 0; --i) free_blocks.push_back(i);
  std::mt19937_64 random(69);
  for (int step = 0; step < steps; ++step) {
    const int64_t page = static_cast<int64_t>(random() % (4 * kBlocks)) + 1;
    // Below 500 pages a page not yet held is always added, from 500 to 1999 a coin decides, and at
    // 2000 nothing is added. Since held and free blocks add up to 2000, free_blocks cannot be
    // empty when a block is taken from it.
    const bool grow = model.size() < kBlocks / 4 || (model.size() < kBlocks && random() % 2 == 0);
    if (grow && !model.count(page)) {
      const int b = free_blocks.back();
      free_blocks.pop_back();
      ASSERT_EQ(0, f.add(b, page)) << "step " << step;
      model.insert(page);
      block_of[static_cast<size_t>(page)] = b;
    } else if (model.count(page)) {
      ASSERT_EQ(0, f.del(page)) << "step " << step;
      model.erase(page);
      const int b = block_of[static_cast<size_t>(page)];
      EXPECT_EQ(nullptr, f.block(b)->left);
      free_blocks.push_back(b);
    } else {
      ASSERT_EQ(RC_LIB_TREE_NO_PAGE, f.del(page)) << "step " << step;
    }
    ASSERT_TRUE(tree_matches(f.file, model)) << "step " << step;
    // The index beside the tree: the page just touched at every step, every
    // page now and then (the tree passes the index's threshold both ways).
    ASSERT_EQ(vc_find_page(f.file.tree_root, page), vc_lookup_page(&f.file, page)) << "step " << step;
    // Comparing all 8000 pages is costly, so it is done at steps 0, 997, 1994 and so on: 21 times
    // in a run of 20000 steps.
    if (step % 997 == 0) {
      ASSERT_TRUE(index_matches(f.file, 4 * kBlocks)) << "step " << step;
    }
  }
  // Emptied in random order.
  std::vector<int64_t> rest(model.begin(), model.end());
  // The set yields its pages in ascending order; shuffling makes the deletions strike all over the
  // tree instead of only at its left edge.
  std::shuffle(rest.begin(), rest.end(), random);
  for (int64_t page : rest) {
    ASSERT_EQ(0, f.del(page));
    model.erase(page);
    ASSERT_TRUE(tree_matches(f.file, model));
  }
  EXPECT_EQ(nullptr, f.file.tree_root);
  EXPECT_EQ(nullptr, f.file.page_index) << "an empty tree keeps no index";
}

// The schemes empty a tree by clearing its root when they free every
// block: the index must not answer for blocks that went with it, and a
// page held twice (which the index cannot describe) leaves lookups to the
// tree.
TEST(PageTree, TheIndexFollowsATreeEmptiedBehindItAndYieldsToPagesHeldTwice) {
  PageFile f(300);
  // The odd pages 1 to 199, enough for an index to have been built, which the next check makes
  // sure of.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0, f.add(i, 2 * i + 1));
  ASSERT_NE(nullptr, f.file.page_index);
  ASSERT_TRUE(index_matches(f.file, 400));
  // Only the root is cleared; the index and the count still describe the old tree, and the lookups
  // that follow must not answer from them.
  f.file.tree_root = nullptr;  // every block freed at once
  EXPECT_EQ(nullptr, vc_lookup_page(&f.file, 1));
  EXPECT_EQ(nullptr, vc_lookup_page(&f.file, 199));
  // Other blocks under other pages, the old pages among them again.
  std::set<int64_t> model;
  for (int i = 100; i < 160; ++i) {
    // Pages 2, 5, 8 up to 179, in blocks not used before. Page 5 was in block 2 and is now in
    // block 101, so a stale answer would show as the wrong address.
    ASSERT_EQ(0, f.add(i, 3 * (i - 100) + 2));
    model.insert(3 * (i - 100) + 2);
  }
  EXPECT_TRUE(tree_matches(f.file, model));
  EXPECT_TRUE(index_matches(f.file, 400));
  // The count must start again with the new tree: 60, not 160.
  EXPECT_EQ(60, f.file.tree_count);
  // A second block under a page already held.
  ASSERT_EQ(0, f.add(200, 5));
  EXPECT_TRUE(index_matches(f.file, 400));
  // Each deletion removes one of the two blocks, so both calls find the page and only then is it
  // gone.
  ASSERT_EQ(0, f.del(5));
  ASSERT_EQ(0, f.del(5));
  EXPECT_EQ(nullptr, vc_lookup_page(&f.file, 5));
  EXPECT_TRUE(index_matches(f.file, 400));
}

TEST(PageTree, TheRangeWalkChainsItsPagesInOrder) {
  PageFile f(12);
  // Inserted in descending order, so an ascending result must come from the walk and not from the
  // order of insertion.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(0, f.add(i, 2 * (12 - i)));  // pages 24, 22, ..., 2
  f.block(11)->pins = 1;                                              // page 2
  f.block(1)->flags = WCBC_DIRTY;                                     // page 22
  struct Case {
    int64_t low, high;
    uint32_t filter;
    std::vector<int64_t> pages;
  };
  // Both bounds belong to the range, and a reversed range gives nothing. Filter 1 leaves out the
  // pinned page 2, filter 2 keeps only the dirty page 22, and 3 applies both.
  const Case cases[] = {
      {0, 0, 0, {}},
      {0, 5, 0, {2, 4}},
      {5, 9, 0, {6, 8}},
      {7, 7, 0, {}},
      {20, 1000, 0, {20, 22, 24}},
      {9, 3, 0, {}},
      {0, 6, 1, {4, 6}},
      {0, 100, 2, {22}},
      {0, 100, 3, {22}},
  };
  for (const Case &c : cases) {
    // Starting from a pointer that is not null shows that an empty range stores null in `out`
    // rather than leaving it alone.
    WCBC *out = reinterpret_cast<WCBC *>(&f);  // overwritten
    WCBC *head = vc_traverse_btree(&out, f.file.tree_root, c.low, c.high, c.filter);
    EXPECT_EQ(head, out);
    std::vector<int64_t> got;
    // The limit of 20 is above the 12 pages there are, so a chain that loops ends in a failed
    // comparison instead of a hang.
    for (WCBC *b = head; b && got.size() < 20; b = b->chain) got.push_back(b->page);
    EXPECT_EQ(c.pages, got) << c.low << ".." << c.high << " filter " << c.filter;
  }
}

// ---- The age list ----------------------------------------------------------

::testing::AssertionResult age_list_sound(const WCPF &f, const std::vector<bool> &member, const PageFile &pf) {
  size_t count = 0;
  // A null mid or mark counts as seen, as a list may have neither; one that is set must be met on
  // the way from the head.
  bool mid_seen = !f.age_mid, mark_seen = !f.age_mark;
  const WCBC *prev = nullptr;
  for (const WCBC *b = f.age_head; b; prev = b, b = b->age_next) {
    if (b->age_prev != prev) return ::testing::AssertionFailure() << "back link broken at " << count;
    const size_t index = static_cast<size_t>(b - pf.blocks.data());
    if (index >= member.size() || !member[index]) return ::testing::AssertionFailure() << "block not added on the list";
    if (++count > member.size()) return ::testing::AssertionFailure() << "the list loops";
    mid_seen = mid_seen || b == f.age_mid;
    mark_seen = mark_seen || b == f.age_mark;
  }
  // On an empty list prev is still null, so the tail has to be null too.
  if (f.age_tail != prev) return ::testing::AssertionFailure() << "tail is not the last block";
  size_t members = 0;
  for (bool m : member) members += m;
  if (count != members) return ::testing::AssertionFailure() << count << " blocks on the list, " << members << " added";
  if (!mid_seen || !mark_seen) return ::testing::AssertionFailure() << "mid or mark is not on the list";
  return ::testing::AssertionSuccess();
}

std::vector<int> order(PageFile &pf) {
  std::vector<int> out;
  // One entry more than there are blocks may be collected, so a looping list ends the walk and
  // still differs from any right order.
  for (WCBC *b = pf.file.age_head; b && out.size() <= pf.blocks.size(); b = b->age_next)
    out.push_back(static_cast<int>(b - pf.blocks.data()));
  return out;
}
int index_of(PageFile &pf, const WCBC *b) { return b ? static_cast<int>(b - pf.blocks.data()) : -1; }

TEST(AgeList, EachOperationPlacesItsBlock) {
  using Op = void (*)(WCPF *, WCBC *);
  struct Case {
    const char *what;
    Op op;
    std::vector<int> after;  // order of blocks 0-3 after the operation on block 4
    int mid, mark;
  };
  // Before each case: 0 1 2 3 from the head, mark at 1, mid at 2.
  const Case cases[] = {
      {"add at head", vc_age_add_head, {4, 0, 1, 2, 3}, 2, 1},
      {"after the mark", vc_age_after_mark, {0, 1, 4, 2, 3}, 4, 4},
      {"append", vc_age_append, {0, 1, 2, 3, 4}, 2, 1},
      {"before mid", vc_age_before_mid, {0, 1, 4, 2, 3}, 4, 4},
  };
  // Mark and mid are neighbours here, so after the mark and before mid are the same place, and
  // both operations leave block 4 as mid and mark. Adding at either end moves neither.
  for (const Case &c : cases) {
    PageFile f(5);
    for (int i = 3; i >= 0; --i) vc_age_add_head(&f.file, f.block(i));
    // Set by hand, so that each case starts from the same places whatever the additions at the
    // head made of them.
    f.file.age_mark = f.block(1);
    f.file.age_mid = f.block(2);
    c.op(&f.file, f.block(4));
    EXPECT_EQ(c.after, order(f)) << c.what;
    EXPECT_EQ(c.mid, index_of(f, f.file.age_mid)) << c.what;
    EXPECT_EQ(c.mark, index_of(f, f.file.age_mark)) << c.what;
  }
}

TEST(AgeList, UnlinkMovesMidForwardAndMarkBackward) {
  PageFile f(4);
  for (int i = 3; i >= 0; --i) vc_age_add_head(&f.file, f.block(i));
  f.file.age_mark = f.block(1);
  // Both stand on the block about to go, so one unlink must move them in opposite directions: mid
  // on to block 2, mark back to block 0.
  f.file.age_mid = f.block(1);
  vc_age_unlink(&f.file, f.block(1));
  EXPECT_EQ(f.block(2), f.file.age_mid);
  EXPECT_EQ(f.block(0), f.file.age_mark);
  vc_age_unlink(&f.file, f.block(1));  // not on the list any more: nothing happens
  EXPECT_EQ((std::vector<int>{0, 2, 3}), order(f));
  // Block 0 is the mark and has nothing before it, and mid finally runs out of blocks after it;
  // neither may keep pointing at an unlinked block.
  for (int i : {0, 2, 3}) vc_age_unlink(&f.file, f.block(i));
  EXPECT_EQ(nullptr, f.file.age_head);
  EXPECT_EQ(nullptr, f.file.age_tail);
  EXPECT_EQ(nullptr, f.file.age_mid);
  EXPECT_EQ(nullptr, f.file.age_mark);
}

TEST(AgeList, RandomOperationsKeepTheListSound) {
  constexpr int kBlocks = 64;
  const int steps = emulated() ? 3000 : 30000;
  PageFile f(kBlocks);
  std::vector<bool> member(kBlocks, false);
  std::mt19937 random(1069);
  using Op = void (*)(WCPF *, WCBC *);
  const Op adds[] = {vc_age_add_head, vc_age_after_mark, vc_age_append, vc_age_before_mid};
  // A block on the list is unlinked, any other is added by one of the four operations at random.
  // The list starts empty, so the first addition meets null ends, mid and mark.
  for (int step = 0; step < steps; ++step) {
    const int b = static_cast<int>(random() % kBlocks);
    if (member[static_cast<size_t>(b)]) {
      vc_age_unlink(&f.file, f.block(b));
      member[static_cast<size_t>(b)] = false;
    } else {
      adds[random() % 4](&f.file, f.block(b));
      member[static_cast<size_t>(b)] = true;
    }
    ASSERT_TRUE(age_list_sound(f.file, member, f)) << "step " << step;
  }
}

TEST(AgeList, ANullBlockIsFatalWithTheStepName) {
  PageFile f(1);
  using Op = void (*)(WCPF *, WCBC *);
  const std::pair<Op, const char *> cases[] = {
      {vc_age_add_head, "WCAGENEW"},  {vc_age_unlink, "WCUNLINK"},     {vc_age_after_mark, "WCAGERAND"},
      {vc_age_append, "WCAGELAR"},    {vc_age_before_mid, "WCAGESEQCLEAN"},
  };
  // The statement runs in a child process, so the stop does not end the test run. The comma
  // expression turns on the error output there first, because the pattern is matched against what
  // the child writes to stderr.
  for (const auto &[op, step] : cases)
    EXPECT_DEATH((zyntest::show_fatal_errors(), op(&f.file, nullptr)), std::string(step) + ".*BCB pointer NULL\\.")
        << step;
}

// ---- Picking blocks --------------------------------------------------------

struct ForceLog {
  std::vector<int64_t> pages;
  // Counted from 0 by the writes logged so far; -1 matches no count, so nothing fails by default.
  int fail_at = -1;  // call number that fails
  int32_t code = 0;
};
// The force routine is given only the open and the block, so the log reaches it through this
// global. Each test sets it to its own local log before picking.
ForceLog *g_force = nullptr;

int32_t counting_force(WCLF *, WCBC *block) {
  // A failing call logs nothing and leaves the block dirty, so the count stands still and further
  // calls would fail as well.
  if (static_cast<int>(g_force->pages.size()) == g_force->fail_at) return g_force->code;
  g_force->pages.push_back(block->page);
  block->flags &= ~WCBC_DIRTY;  // written
  return 0;
}

// Blocks 0..n-1 from the head, holding pages 1..n.
struct PickFile : PageFile {
  explicit PickFile(int n) : PageFile(n) {
    open.scheme[kSchemeForce] = reinterpret_cast<WcSchemeFn>(&counting_force);
    for (int i = n - 1; i >= 0; --i) vc_age_add_head(&file, block(i));
    // EXPECT and not ASSERT, because a fatal assertion returns from its function, which a
    // constructor does not allow.
    for (int i = 0; i < n; ++i) EXPECT_EQ(0, add(i, i + 1));
  }
  std::vector<int> picked(WCBC *list) {
    std::vector<int> out;
    for (WCBC *b = list; b && out.size() <= blocks.size(); b = b->chain) out.push_back(index_of(*this, b));
    return out;
  }
};

TEST(PickBlocks, CleanIdleBlocksComeFromTheHeadInReverseOrder) {
  ForceLog log;
  g_force = &log;
  PickFile f(6);
  f.block(0)->pins = 1;
  f.block(2)->flags = WCBC_BUSY;
  WCBC *list = nullptr;
  int64_t count = 3;
  ASSERT_EQ(0, vvc_pick_bcbs(&f.open, &list, &count));
  EXPECT_EQ(3, count);
  // Blocks 0 and 2 are passed over as pinned and busy. Blocks 1, 3 and 4 are taken in that order,
  // each put in front of the chain, and block 5 is not needed.
  EXPECT_EQ((std::vector<int>{4, 3, 1}), f.picked(list));
  // A picked block has left the tree and its page is set back to 0, so it no longer stands for the
  // page it held.
  for (int i : {1, 3, 4}) EXPECT_EQ(0, f.block(i)->page);
  EXPECT_TRUE(tree_matches(f.file, {1, 3, 6}));
  EXPECT_TRUE(log.pages.empty());
}

TEST(PickBlocks, DirtyBlocksAreWrittenWhenCleanOnesRunShort) {
  ForceLog log;
  g_force = &log;
  PickFile f(4);
  for (int i = 0; i < 4; ++i) f.block(i)->flags = WCBC_DIRTY;
  f.block(3)->pins = 2;  // pinned: never written here
  WCBC *list = nullptr;
  int64_t count = 3;
  ASSERT_EQ(0, vvc_pick_bcbs(&f.open, &list, &count));
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), log.pages);
  EXPECT_EQ(3, count);
  EXPECT_EQ((std::vector<int>{2, 1, 0}), f.picked(list));
  EXPECT_TRUE(tree_matches(f.file, {4}));
}

TEST(PickBlocks, AFailedWriteStopsThePickWithItsCode) {
  ForceLog log;
  g_force = &log;
  // The first write goes through and the second fails. The block that was written is still not
  // counted as picked.
  log.fail_at = 1;
  log.code = RC_LIB_DISK_FULL;
  PickFile f(4);
  f.block(1)->flags = f.block(2)->flags = f.block(3)->flags = WCBC_DIRTY;
  // Not null at the start, so the check below shows that a failed pick clears the caller's list.
  // Block 0, already taken, must not stay chained either.
  WCBC *list = reinterpret_cast<WCBC *>(&f);
  int64_t count = 3;
  EXPECT_EQ(RC_LIB_DISK_FULL, vvc_pick_bcbs(&f.open, &list, &count));
  EXPECT_EQ(1, count);  // block 0 was taken before
  EXPECT_EQ(nullptr, list);
  EXPECT_EQ(nullptr, f.block(0)->chain);
}

TEST(PickBlocks, AskingForNoneTakesAllThatCanBeHadAndTooFewIsNoError) {
  ForceLog log;
  g_force = &log;
  PickFile f(5);
  f.block(1)->flags = WCBC_DIRTY;
  f.block(3)->pins = 1;
  WCBC *list = nullptr;
  // A count of 0 asks for no particular number: of five blocks all but the pinned one are had, the
  // dirty one after its page 2 is written.
  int64_t count = 0;
  ASSERT_EQ(0, vvc_pick_bcbs(&f.open, &list, &count));
  EXPECT_EQ(4, count);
  EXPECT_EQ((std::vector<int64_t>{2}), log.pages);
  count = 9;  // more than there are
  f.block(3)->pins = 0;
  // The four blocks picked before can be picked again, and block 3 is no longer pinned, so 5 of
  // the 9 asked for are had.
  ASSERT_EQ(0, vvc_pick_bcbs(&f.open, &list, &count));
  EXPECT_EQ(5, count);
  // With every block pinned the pick still returns 0; a caller learns that it got nothing only
  // from the count and the null list.
  for (int i = 0; i < 5; ++i) f.block(i)->pins = 1;
  count = 1;
  ASSERT_EQ(0, vvc_pick_bcbs(&f.open, &list, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, list);
}

}  // namespace

// The return-code history of a task and the saved lists, on the memory
// manager's pools: recording, reading by number, the spares and the
// drop-the-middle rule when storage runs out, the lists' copy, concatenate
// and replace routines, their owner's chain, and a random sequence of all of
// them checked against a small model, with allocation failures forced
// through the pools' allocate routines.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "rc_fixture.h"
#include "tasks_reb.h"
#include "unnamed_codes.h"

namespace zyntest {
namespace {

using zyn::options::RcEntry;
using zyn::options::RcList;
using zyn::options::ReturnCodeBlock;

constexpr int32_t kBit30 = 0x40000000;

// Entries that cannot be had: while the switch is on, the pools' allocate
// routines (every allocation of the memory manager goes through them)
// refuse requests of an entry's size; substitution buffers still come.
class FailingPools {
 public:
  FailingPools() { instance = this; }
  ~FailingPools() {
    for (auto &[pool, routine] : saved_) pool->allocate = routine;
    failing = false;
    instance = nullptr;
  }
  void add(MemoryPool *pool) {
    saved_.push_back({pool, pool->allocate});
    pool->allocate = refuse_entries;
  }
  static inline bool failing = false;

 private:
  static inline FailingPools *instance = nullptr;
  static void *refuse_entries(MemoryPool *pool, uint64_t length, int32_t flags) {
    if (failing && length == sizeof(RcEntry)) return nullptr;
    for (auto &[p, routine] : instance->saved_)
      if (p == pool) return routine(pool, length, flags);
    return nullptr;
  }
  std::vector<std::pair<MemoryPool *, vm_allocate_fn>> saved_;
};

// The n-th allocation of a pool fails (counted down in `left`).
struct Countdown {
  static void *allocate(MemoryPool *pool, uint64_t length, int32_t flags) {
    if (--left == 0) return nullptr;
    return real(pool, length, flags);
  }
  static inline int left = 0;
  static inline vm_allocate_fn real = nullptr;
};

class Lists : public ReturnCodeFixture {
 protected:
  REB reb{};
  MemoryPool *reb_pool_ = nullptr;
  void SetUp() override {
    ReturnCodeFixture::SetUp();
    ASSERT_EQ(wrinit(), 0);
    ASSERT_EQ(wmrpc(&reb_pool_, 4096, 4096, 0, nullptr), 0);
    reb.pool = reb_pool_;
  }
  void TearDown() override {
    wrrterm(&reb);
    if (reb_pool_) {
      EXPECT_EQ(reb_pool_->in_use, 0u) << "every list went back to the REB's pool";
      wmpoold(reb_pool_);
    }
    ReturnCodeFixture::TearDown();
  }
  ReturnCodeBlock *block() { return zyn::options::rc_block_of(nullptr); }
  void *&slot3() { return reb.builtin_slots[kRebSlotCompletions]; }

  // Records a code whose only value is `text`.
  static void record(const std::string &text, int32_t code) {
    ASSERT_EQ(wrmksub(1, text.c_str(), static_cast<int64_t>(text.size())), 0);
    wradle(code);
  }
  // "number:code:value" for each history entry, oldest first.
  std::vector<std::string> history() { return chain(block()->history_head); }
  static std::vector<std::string> entries(void *list) { return chain(static_cast<RcList *>(list)->head); }
  // The ring from head, checked first.
  static std::vector<std::string> chain(RcEntry *head) {
    std::vector<std::string> out;
    EXPECT_TRUE(zyn::options::chain_sane(head));
    if (!head) return out;
    RcEntry *e = head;
    do {
      out.push_back(describe(e));
      e = e->next;
    } while (e != head);
    return out;
  }
  static std::string describe(RcEntry *e) {
    return std::to_string(e->sequence) + ":" + std::to_string(e->code) + ":" + value(&e->used, 0);
  }
  // A list saved from the history l0 (1), l1 (bit 30 | 2) and the current
  // values l2 posted with 3, put in front of a new history t0 (4), t1
  // (bit 30 | 5): the history reads l0, l1, l2, t0, t1. Null on failure.
  void *concatenated() {
    void *list = nullptr;
    if (wrinlf(&list, -1, &reb) != 0) return nullptr;
    record("l0", 1);
    record("l1", kBit30 | 2);
    if (wrmksub(1, "l2", int64_t{2}) != 0 || wrcpl(3, list) != 0) return nullptr;
    record("t0", 4);
    record("t1", kBit30 | 5);
    return wrcatlt(list) == 0 ? list : nullptr;
  }
  static int count(RcEntry *e) {
    int n = 0;
    for (; e; e = e->next) ++n;
    return n;
  }
};

using Strings = std::vector<std::string>;

TEST_F(Lists, CodeWithoutBit30StartsANewHistory) {
  for (int i = 0; i < 3; ++i) record("v" + std::to_string(i), kBit30 | (0x100 + i));
  EXPECT_EQ(history().size(), 3u);
  record("error", zyntest::unnamed_error(0x1234));
  EXPECT_EQ(history(), Strings({"0:" + std::to_string(zyntest::unnamed_error(0x1234)) + ":error"}));
  record("next", kBit30 | 5);
  EXPECT_EQ(history(), Strings({"0:" + std::to_string(zyntest::unnamed_error(0x1234)) + ":error",
                                "1:" + std::to_string(kBit30 | 5) + ":next"}));
  // The current entry still holds the last values, shared with the history.
  EXPECT_EQ(value(nullptr, 0), "next");
  EXPECT_EQ(*current()->refcount, 2);
}

TEST_F(Lists, HoldKeepsTheHistoryAsItIs) {
  record("a", 1);
  EXPECT_EQ(wrholds(1), 0);
  wradle(2);
  wradle(kBit30 | 3);
  EXPECT_EQ(wrholds(0), 1);
  EXPECT_EQ(history(), Strings({"0:1:a"}));
}

struct LookupCase {
  int32_t n;
  int32_t rc;
  const char *value;  // the view's value, or null when nothing is written
};

TEST_F(Lists, EntriesByNumberWithTheCurrentOneAfterTheNewest) {
  void *view = nullptr;
  EXPECT_EQ(wrgtlet(0, &view), 0) << "an empty history: only the current entry";
  EXPECT_EQ(view, &current()->used);
  EXPECT_EQ(wrgtlet(1, &view), RC_NO_SUBSTITUTION);
  for (int i = 0; i < 5; ++i) record("e" + std::to_string(i), kBit30 | i);
  ASSERT_EQ(wrmksub(1, "now", int64_t{3}), 0);
  const LookupCase cases[] = {{0, 0, "e0"}, {3, 0, "e3"}, {4, 0, "e4"}, {5, 0, "now"},
                              {6, RC_NO_SUBSTITUTION, nullptr}, {-1, RC_NO_SUBSTITUTION, nullptr},
                              {INT32_MAX, RC_NO_SUBSTITUTION, nullptr}, {INT32_MIN, RC_NO_SUBSTITUTION, nullptr}};
  for (const LookupCase &c : cases) {
    void *out = nullptr;
    EXPECT_EQ(wrgtlet(c.n, &out), c.rc) << c.n;
    if (c.value) {
      EXPECT_EQ(value(out, 0), c.value) << c.n;
    } else {
      EXPECT_EQ(out, nullptr) << c.n;
    }
  }
}

// With storage gone the three spares go first; after them the entry before
// the newest is recycled, so the oldest and the newest survive.
TEST_F(Lists, StorageGoneUsesTheSparesThenDropsTheMiddle) {
  FailingPools pools;
  pools.add(values_pool());
  FailingPools::failing = true;
  for (int i = 0; i < 3; ++i) record("e" + std::to_string(i), kBit30 | i);
  EXPECT_EQ(block()->spare, nullptr) << "the three spares were used";
  record("e3", kBit30 | 3);
  EXPECT_EQ(history(), Strings({"0:" + std::to_string(kBit30 | 0) + ":e0", "2:" + std::to_string(kBit30 | 2) + ":e2",
                                "3:" + std::to_string(kBit30 | 3) + ":e3"}));
  void *view = &view;
  EXPECT_EQ(wrgtlet(1, &view), RC_ENTRIES_DROPPED);
  EXPECT_EQ(view, &view) << "nothing written for a dropped entry";
  FailingPools::failing = false;
  wrfretl(nullptr);
  EXPECT_EQ(count(block()->spare), 3) << "emptying gives the spares back";
}

TEST_F(Lists, EmptyingKeepsThreeSparesAndFreesTheRest) {
  const uint32_t base = values_pool()->in_use;
  for (int i = 0; i < 10; ++i) record("value" + std::to_string(i), kBit30 | i);
  wrfretl(nullptr);
  EXPECT_EQ(block()->history_head, nullptr);
  EXPECT_EQ(count(block()->spare), 3);
  EXPECT_EQ(*current()->refcount, 1) << "only the current entry holds its buffer now";
  EXPECT_EQ(values_pool()->in_use, base + static_cast<uint32_t>(current()->allocated))
      << "the entries beyond the spares and the history's own buffers were freed";
}

TEST_F(Lists, NumberOfTheCurrentEntry) {
  int32_t n = 99;
  EXPECT_EQ(wrlstlt(&n), RC_LIST_EMPTY) << "no history, no values";
  EXPECT_EQ(n, -1);
  ASSERT_EQ(wrmksub(0), 0);
  EXPECT_EQ(wrlstlt(&n), 0);
  EXPECT_EQ(n, 0);
  record("a", 1);
  record("b", kBit30 | 2);
  EXPECT_EQ(wrlstlt(&n), 0);
  EXPECT_EQ(n, 2);
}

TEST_F(Lists, ListsAreMadeWithTheirReserveInFrontOfTheChain) {
  const std::pair<int32_t, int32_t> reserves[] = {{-1, 3}, {0, 3}, {1, 3}, {3, 3}, {5, 5}, {INT32_MIN, 3}};
  std::vector<void *> made;
  for (auto [asked, kept] : reserves) {
    void *list = nullptr;
    ASSERT_EQ(wrinlf(&list, asked, &reb), 0) << asked;
    auto *l = static_cast<RcList *>(list);
    EXPECT_EQ(memcmp(l->tag, "WRFL", 4), 0);
    EXPECT_EQ(l->reserve, kept) << asked;
    EXPECT_EQ(count(l->spare), kept) << asked;
    EXPECT_EQ(l->owner, &reb);
    EXPECT_EQ(slot3(), list) << "the newest list heads the chain";
    made.push_back(list);
  }
  // Destroying one from the middle of the chain keeps the others linked.
  ASSERT_EQ(wrfrlf(made[2]), 0);
  std::vector<void *> chain;
  for (auto *l = static_cast<RcList *>(slot3()); l; l = l->next) chain.push_back(l);
  EXPECT_EQ(chain, (std::vector<void *>{made[5], made[4], made[3], made[1], made[0]}));
}

TEST_F(Lists, ListWithoutStorageLeavesNothingBehind) {
  FailingPools pools;
  pools.add(reb_pool_);
  void *list = &list;
  FailingPools::failing = true;
  EXPECT_EQ(wrinlf(&list, -1, &reb), RC_NOMEM);
  FailingPools::failing = false;
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(slot3(), nullptr);
  EXPECT_EQ(reb_pool_->in_use, 0u);
  // Every allocation point of the list in turn: the handle, then each of
  // the five entries of its reserve.
  for (int fail_at = 1; fail_at <= 6; ++fail_at) {
    Countdown::real = reb_pool_->allocate;
    Countdown::left = fail_at;
    reb_pool_->allocate = Countdown::allocate;
    EXPECT_EQ(wrinlf(&list, 5, &reb), RC_NOMEM) << fail_at;
    reb_pool_->allocate = Countdown::real;
    EXPECT_EQ(reb_pool_->in_use, 0u) << "what was taken before the failure went back, at " << fail_at;
    EXPECT_EQ(slot3(), nullptr);
  }
}

// Every list routine refuses what is not a saved list and changes nothing.
TEST_F(Lists, NotAListIsRefusedUntouched) {
  alignas(8) unsigned char block[64];
  memset(block, 0xA5, sizeof block);
  memcpy(block, "WRFX", 4);
  unsigned char before[sizeof block];
  memcpy(before, block, sizeof block);
  record("kept", 1);
  int32_t n = 42;
  void *view = &view;
  for (void *bad : {static_cast<void *>(block), static_cast<void *>(nullptr)}) {
    EXPECT_EQ(wrclrlf(bad), RC_NOT_A_LIST);
    EXPECT_EQ(wrfrlf(bad), RC_NOT_A_LIST);
    EXPECT_EQ(wrcpl(5, bad), RC_NOT_A_LIST);
    EXPECT_EQ(wrcatlt(bad), RC_NOT_A_LIST);
    EXPECT_EQ(wrrepl(bad, &n), RC_NOT_A_LIST);
    EXPECT_EQ(wrgtlef(bad, 0, &view), RC_NOT_A_LIST);
    EXPECT_EQ(wrlstlf(bad, &n), RC_NOT_A_LIST);
  }
  EXPECT_EQ(memcmp(block, before, sizeof block), 0);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(view, &view);
  EXPECT_EQ(history(), Strings({"0:1:kept"}));
  EXPECT_EQ(value(nullptr, 0), "kept");
}

// A list whose owner's chain does not hold it (already destroyed with its
// REB, or linked nowhere) is refused before its entries are touched.
TEST_F(Lists, ListItsOwnerDoesNotHoldIsRefusedBeforeAnythingChanges) {
  void *list = nullptr;
  ASSERT_EQ(wrinlf(&list, -1, &reb), 0);
  record("saved", 3);
  ASSERT_EQ(wrcpl(9, list), 0);
  slot3() = nullptr;  // the chain lost it
  EXPECT_EQ(wrfrlf(list), RC_NOT_A_LIST);
  EXPECT_EQ(entries(list).size(), 2u) << "the entries are still there";
  EXPECT_EQ(*current()->refcount, 4) << "and still hold their references";
  slot3() = list;
}

TEST_F(Lists, CopyReplacesTheListWithTheHistoryAndThePostCode) {
  void *list = nullptr;
  ASSERT_EQ(wrinlf(&list, -1, &reb), 0);
  record("old", 1);
  ASSERT_EQ(wrcpl(0, list), 0);
  ASSERT_EQ(entries(list).size(), 2u);
  record("cause", 11);
  record("effect", kBit30 | 12);
  ASSERT_EQ(wrmksub(1, "post", int64_t{4}), 0);
  ASSERT_EQ(wrcpl(77, list), 0);
  EXPECT_EQ(entries(list), Strings({"0:11:cause", "1:" + std::to_string(kBit30 | 12) + ":effect", "2:77:post"}));
  int32_t newest = -1;
  EXPECT_EQ(wrlstlf(list, &newest), 0);
  EXPECT_EQ(newest, 2);
  void *view = nullptr;
  EXPECT_EQ(wrgtlef(list, 1, &view), 0);
  EXPECT_EQ(value(view, 0), "effect");
  EXPECT_EQ(wrgtlef(list, 3, &view), RC_NO_SUBSTITUTION);
  EXPECT_EQ(wrgtlef(list, -1, &view), RC_NO_SUBSTITUTION);
  EXPECT_EQ(block()->hold, 0) << "the hold flag is given back";
  // Code 0 keeps the current entry's own code.
  ASSERT_EQ(wrcpl(0, list), 0);
  EXPECT_EQ(entries(list).back(), "2:0:post");
  // Clearing keeps the reserve as spares and leaves the values to their holders.
  ASSERT_EQ(wrclrlf(list), 0);
  EXPECT_TRUE(entries(list).empty());
  EXPECT_EQ(count(static_cast<RcList *>(list)->spare), 3);
  EXPECT_EQ(wrlstlf(list, &newest), RC_LIST_EMPTY);
  EXPECT_EQ(wrgtlef(list, 0, &view), RC_NO_SUBSTITUTION);
  EXPECT_EQ(value(nullptr, 0), "post");
}

TEST_F(Lists, CopyIntoAListOutOfStorageDropsTheMiddle) {
  void *list = nullptr;
  ASSERT_EQ(wrinlf(&list, -1, &reb), 0);
  for (int i = 0; i < 5; ++i) record("e" + std::to_string(i), i == 0 ? 100 : kBit30 | (100 + i));
  FailingPools pools;
  pools.add(reb_pool_);
  FailingPools::failing = true;
  EXPECT_EQ(wrcpl(55, list), RC_ENTRIES_DROPPED);
  FailingPools::failing = false;
  const Strings got = entries(list);
  ASSERT_EQ(got.size(), 3u) << "the reserve of three is all it has";
  EXPECT_EQ(got.front(), "0:100:e0") << "the oldest survives";
  EXPECT_EQ(got.back(), "5:55:e4") << "so does the copy of the current entry";
  void *view = &view;
  EXPECT_EQ(wrgtlef(list, 2, &view), RC_ENTRIES_DROPPED);
  EXPECT_EQ(view, nullptr) << "a dropped entry gives a null view";
}

TEST_F(Lists, ConcatenatePutsTheListInFrontAndRenumbersTheHistory) {
  void *list = concatenated();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(history(), Strings({"0:1:l0", "1:" + std::to_string(kBit30 | 2) + ":l1", "2:3:l2", "3:4:t0",
                                "4:" + std::to_string(kBit30 | 5) + ":t1"}));
  EXPECT_EQ(entries(list).size(), 3u) << "the list keeps its entries";
  // An empty list, or a held task, changes nothing.
  void *empty = nullptr;
  ASSERT_EQ(wrinlf(&empty, -1, &reb), 0);
  EXPECT_EQ(wrcatlt(empty), 0);
  EXPECT_EQ(history().size(), 5u);
  wrholds(1);
  EXPECT_EQ(wrcatlt(list), 0);
  wrholds(0);
  EXPECT_EQ(history().size(), 5u);
}

TEST_F(Lists, ReplaceReRaisesTheSavedFailure) {
  void *list = nullptr;
  ASSERT_EQ(wrinlf(&list, -1, &reb), 0);
  record("first", 21);
  record("second", kBit30 | 22);
  ASSERT_EQ(wrmksub(1, "last", int64_t{4}), 0);
  ASSERT_EQ(wrcpl(kBit30 | 23, list), 0);
  record("other", 99);
  int32_t code = 0;
  EXPECT_EQ(wrrepl(list, &code), 0);
  EXPECT_EQ(code, kBit30 | 23);
  EXPECT_EQ(value(nullptr, 0), "last");
  EXPECT_EQ(history(), Strings({"0:21:first", "1:" + std::to_string(kBit30 | 22) + ":second"}));
  // An empty list leaves no history, no values and a code of 0.
  void *empty = nullptr;
  ASSERT_EQ(wrinlf(&empty, -1, &reb), 0);
  code = 5;
  EXPECT_EQ(wrrepl(empty, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(value(nullptr, 0), "<none>");
  EXPECT_EQ(current()->used, 0);
  EXPECT_EQ(current()->allocated, 0);
  int32_t n = 0;
  EXPECT_EQ(wrlstlt(&n), RC_LIST_EMPTY);
}

// Deleting the REB destroys its lists: the values they shared with a task
// stay readable there, and every entry goes back to the REB's pool.
TEST_F(Lists, DeletingTheOwnerReleasesItsLists) {
  void *a = nullptr, *b = nullptr;
  ASSERT_EQ(wrinlf(&a, -1, &reb), 0);
  ASSERT_EQ(wrinlf(&b, 6, &reb), 0);
  record("shared", 1);
  ASSERT_EQ(wrcpl(2, a), 0);
  ASSERT_EQ(wrcpl(3, b), 0);
  EXPECT_EQ(*current()->refcount, 6);
  EXPECT_EQ(wrrterm(&reb), 0);
  EXPECT_EQ(slot3(), nullptr);
  EXPECT_EQ(*current()->refcount, 2) << "the current entry and the history";
  EXPECT_EQ(value(nullptr, 0), "shared");
  EXPECT_EQ(reb_pool_->in_use, 0u);
  EXPECT_EQ(wrrterm(nullptr), 0);
}

// A task deleted while its history shares a buffer with a saved list
// leaves the list's copy readable.
TEST_F(Lists, TaskDeletionLeavesTheListsCopies) {
  int task = 0;
  void *running = &task;
  gcb.current_task_cell = &running;
  ASSERT_EQ(wrtinit(&task), 0);
  void *list = nullptr;
  ASSERT_EQ(wrinlf(&list, -1, &reb), 0);
  record("gone", 1);
  record("with", kBit30 | 2);
  ASSERT_EQ(wrcpl(3, list), 0);
  wrtterm(&task);
  gcb.current_task_cell = nullptr;
  EXPECT_EQ(entries(list), Strings({"0:1:gone", "1:" + std::to_string(kBit30 | 2) + ":with", "2:3:with"}));
}

TEST_F(Lists, AnotherTaskReceivesTheValuesAndAFreshlyNumberedHistory) {
  int task = 0;
  ASSERT_EQ(wrtinit(&task), 0);
  void *running = &task;
  gcb.current_task_cell = &running;
  record("its own", 1);
  current()->code = 1234;
  gcb.current_task_cell = nullptr;

  // The poster's history after a concatenation starts at 3.
  ASSERT_NE(concatenated(), nullptr);
  ASSERT_EQ(wrmksub(1, "posted", int64_t{6}), 0);
  EXPECT_EQ(wrtcpl(&task), 0);
  EXPECT_EQ(block()->hold, 0);

  gcb.current_task_cell = &running;
  EXPECT_EQ(value(nullptr, 0), "posted");
  EXPECT_EQ(current()->code, 1234) << "the target's own code stays";
  EXPECT_EQ(history(), Strings({"0:1:l0", "1:" + std::to_string(kBit30 | 2) + ":l1", "2:3:l2", "3:4:t0",
                                "4:" + std::to_string(kBit30 | 5) + ":t1"}));
  // A target holding its recording is left alone; so is the poster itself.
  wrholds(1);
  gcb.current_task_cell = nullptr;
  ASSERT_EQ(wrmksub(1, "later", int64_t{5}), 0);
  EXPECT_EQ(wrtcpl(&task), 0);
  EXPECT_EQ(wrtcpl(nullptr), 0);
  EXPECT_EQ(history().size(), 5u);
  gcb.current_task_cell = &running;
  EXPECT_EQ(value(nullptr, 0), "posted");
  wrholds(0);
  gcb.current_task_cell = nullptr;
  wrtterm(&task);
}

// Linking and unlinking a list holds dispatching; when the hold ends with
// an attention pending the task polls, unless an outer hold remains.
TEST_F(Lists, ChainChangesHoldDispatching) {
  static int polls = 0;
  static int32_t hold_seen = -1;
  polls = 0;
  VyNeighbours vy{};
  vy.poll = [] {
    ++polls;
    hold_seen = v_global_gcb_anchor->task_block->no_dispatch;
    return 0;
  };
  vy_set_neighbours(&vy);
  void *list = nullptr;
  ASSERT_EQ(wrinlf(&list, -1, &reb), 0);
  EXPECT_EQ(polls, 0) << "no attention pending";
  gcb.attention = 1;
  ASSERT_EQ(wrfrlf(list), 0);
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(hold_seen, 0) << "the poll runs once the hold has ended";
  tasks.no_dispatch = 1;
  ASSERT_EQ(wrinlf(&list, -1, &reb), 0);
  EXPECT_EQ(polls, 1) << "an outer hold is still in force";
  EXPECT_EQ(tasks.no_dispatch, 1);
  tasks.no_dispatch = 0;
  gcb.attention = 0;
  vy_set_neighbours(nullptr);
}

// ---- A random sequence against a model ------------------------------------

struct ModelEntry {
  int32_t number;
  int32_t code;
  std::optional<std::string> text;
  bool operator==(const ModelEntry &) const = default;
};
using Chain = std::vector<ModelEntry>;

// Every entry of `got` appears in `want`, in the same order.
bool subsequence(const Chain &got, const Chain &want) {
  size_t w = 0;
  for (const ModelEntry &g : got) {
    while (w < want.size() && !(want[w] == g)) ++w;
    if (w == want.size()) return false;
    ++w;
  }
  return true;
}

class RandomSequence : public Lists {
 protected:
  static ModelEntry read(RcEntry *e) {
    std::string v = value(&e->used, 0);
    return {e->sequence, e->code, v == "<none>" ? std::nullopt : std::optional<std::string>(v)};
  }
  static Chain chain(RcEntry *head) {
    Chain out;
    EXPECT_TRUE(zyn::options::chain_sane(head));
    if (!head) return out;
    RcEntry *e = head;
    do {
      out.push_back(read(e));
      e = e->next;
    } while (e != head);
    return out;
  }
  // Every buffer's count equals the entries that hold it.
  void check_references(const std::vector<void *> &lists) {
    std::map<int32_t *, int32_t> holders;
    auto count_chain = [&](RcEntry *head) {
      if (!head) return;
      RcEntry *e = head;
      do {
        if (e->refcount) ++holders[e->refcount];
        e = e->next;
      } while (e != head);
    };
    count_chain(block()->history_head);
    if (current()->refcount) ++holders[current()->refcount];
    for (void *l : lists) count_chain(static_cast<RcList *>(l)->head);
    for (auto [count, n] : holders) ASSERT_EQ(*count, n);
  }
};

TEST_F(RandomSequence, RecordCopyConcatenateAndReplaceMatchAModel) {
  const uint32_t values_base = values_pool()->in_use;
  FailingPools pools;
  pools.add(values_pool());
  pools.add(reb_pool_);
  std::vector<void *> lists(3);
  for (void *&l : lists) ASSERT_EQ(wrinlf(&l, -1, &reb), 0);
  Chain history_model;
  std::optional<std::string> current_text;
  int32_t current_code = 0;
  std::vector<Chain> list_models(lists.size());
  std::mt19937 random(20261214);
  int dropped_reported = 0;
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(random() % 8);
    const size_t which = random() % lists.size();
    const bool fail = random() % 6 == 0;
    const int32_t code = static_cast<int32_t>(random() % 50) | (random() % 3 ? kBit30 : 0);
    auto next_number = [](const Chain &c) { return c.empty() ? 0 : c.back().number + 1; };
    Chain want_history = history_model;
    Chain want_list = list_models[which];
    int32_t rc = 0, got_code = -1, want_code = -1;
    FailingPools::failing = fail && op != 0;
    switch (op) {
      case 0: {  // new values
        const std::string text = "s" + std::to_string(step);
        ASSERT_EQ(wrmksub(1, text.c_str(), static_cast<int64_t>(text.size())), 0);
        current_text = text;
        break;
      }
      case 1:
      case 2:  // record
        if (!(code & kBit30)) want_history.clear();
        want_history.push_back({next_number(want_history), code, current_text});
        wradle(code);
        break;
      case 3: {  // copy into a list
        const int32_t post = random() % 4 ? code : 0;
        want_list = history_model;
        want_list.push_back({next_number(history_model), post ? post : current_code, current_text});
        rc = wrcpl(post, lists[which]);
        break;
      }
      case 4: {  // concatenate
        if (!want_list.empty()) {
          int32_t n = next_number(want_list);
          for (ModelEntry &e : want_history) e.number = n++;
          want_history.insert(want_history.begin(), want_list.begin(), want_list.end());
        }
        rc = wrcatlt(lists[which]);
        break;
      }
      case 5:  // replace
        want_code = want_list.empty() ? 0 : want_list.back().code;
        want_history = want_list.empty() ? Chain{} : Chain(want_list.begin(), want_list.end() - 1);
        rc = wrrepl(lists[which], &got_code);
        current_text = want_list.empty() ? std::nullopt : want_list.back().text;
        break;
      case 6:  // clear a list
        want_list.clear();
        ASSERT_EQ(wrclrlf(lists[which]), 0);
        break;
      default:  // empty the history
        want_history.clear();
        wrfretl(nullptr);
        break;
    }
    FailingPools::failing = false;
    ASSERT_EQ(got_code, want_code) << "step " << step;
    ASSERT_TRUE(rc == 0 || rc == RC_ENTRIES_DROPPED) << "step " << step << " rc " << rc;
    const Chain got_history = chain(block()->history_head);
    const Chain got_list = chain(static_cast<RcList *>(lists[which])->head);
    if (!fail || op == 0) {
      ASSERT_EQ(rc, 0) << "step " << step;
      ASSERT_EQ(got_history, want_history) << "step " << step << " op " << op;
      ASSERT_EQ(got_list, want_list) << "step " << step << " op " << op;
    } else {
      // Short of storage: what is there is what the model has, in order,
      // and a routine that lost entries says so.
      ASSERT_TRUE(subsequence(got_history, want_history)) << "step " << step << " op " << op;
      ASSERT_TRUE(subsequence(got_list, want_list)) << "step " << step << " op " << op;
      const bool lost = got_history != want_history || (op == 3 && got_list != want_list);
      if (op >= 3 && op <= 5) {
        ASSERT_EQ(rc == RC_ENTRIES_DROPPED, lost) << "step " << step << " op " << op;
      }
      dropped_reported += rc == RC_ENTRIES_DROPPED;
    }
    ASSERT_EQ(value(nullptr, 0), current_text.value_or("<none>")) << "step " << step;
    history_model = got_history;
    list_models[which] = got_list;
    check_references(lists);
  }
  EXPECT_GT(dropped_reported, 0) << "the sequence ran out of storage at times";
  for (void *l : lists) ASSERT_EQ(wrfrlf(l), 0);
  wrfretl(nullptr);
  zyn::options::release_substitutions(current());
  EXPECT_EQ(values_pool()->in_use, values_base) << "every entry and buffer went back";
}

}  // namespace
}  // namespace zyntest

// Returning puddles to lakes: every pool type grown past several puddles,
// then flushed with all or all but one of its blocks free; the first puddle
// stays, storage in use and its contents stay, the owner is charged off,
// and what is left can be handed out again.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "memory_fixture.h"
#include "rc_common.h"

namespace memtest {
namespace {

using zyn::memory::vmflush;
using zyn::memory::vmflush_pool;
constexpr uint64_t kPuddles = 6;  // grown to at least this many

struct Block {
  char *at;
  uint64_t length;
};

int puddle_index(MemoryPool *p, const void *b) {
  int i = 0;
  for (Puddle *q = p->puddles; q; q = q->next, ++i)
    if (b >= q->address && static_cast<const char *>(b) < q->address + q->length) return i;
  return -1;
}

Puddle *puddle_at(MemoryPool *p, int index) {
  Puddle *q = p->puddles;
  while (q && index-- > 0) q = q->next;
  return q;
}

uint64_t list_bytes(MemoryPool *p) {
  uint64_t n = 0;
  for (int k = 0; k < 5; ++k)
    for (void *b = p->kibble_lists[k]; b; b = *static_cast<void **>(b)) n += 16u << k;
  return n;
}

// Allocates blocks of `length` until the pool has `puddles` puddles and the
// last one holds a few blocks, each filled with a pattern of its own.
std::vector<Block> grow(MemoryPool *p, uint64_t length, uint64_t puddles) {
  std::vector<Block> blocks;
  for (int guard = 0; guard < 100000; ++guard) {
    char *b = static_cast<char *>(vmalloc_handler(p, length, 0));
    EXPECT_NE(nullptr, b);
    if (!b) break;
    fill_pattern(b, length, static_cast<uint8_t>(blocks.size()));
    blocks.push_back({b, length});
    if (p->puddle_count >= puddles && puddle_index(p, b) == static_cast<int>(p->puddle_count) - 1 &&
        blocks.size() > 3 && puddle_index(p, blocks[blocks.size() - 3].at) == puddle_index(p, b))
      break;
  }
  return blocks;
}

struct TypeCase {
  const char *name;
  uint32_t type;
  uint64_t length;    // block length
  uint64_t element;   // fixed pools: the cell size asked for
  int keep_puddle;    // the puddle one block stays in; -1: every block freed
};

class FlushByType : public MemoryTest, public testing::WithParamInterface<TypeCase> {
 protected:
  MemoryPool *make(const TypeCase &c) {
    MemoryPool *p = nullptr;
    g()->normal_pools = c.type == WM_TYPE_NORMAL;
    if (c.element) {
      EXPECT_EQ(0, wmtpcf(&p, c.element, 8, 8, 0, reinterpret_cast<void *>(1)));
    } else {
      EXPECT_EQ(0, wmtpc(&p, 4 * K, 4 * K, 0, reinterpret_cast<void *>(1)));
    }
    if (p) {
      EXPECT_EQ(c.type, p->type);
    }
    return p;
  }
};

TEST_P(FlushByType, FreePuddlesGoBackFirstAndBusyOnesStay) {
  const TypeCase &c = GetParam();
  MemoryPool *p = make(c);
  ASSERT_NE(nullptr, p);
  std::vector<Block> blocks = grow(p, c.length, kPuddles);
  ASSERT_GE(p->puddle_count, kPuddles);
  const uint64_t first_length = p->puddles->length;
  Puddle *busy = c.keep_puddle >= 0 ? puddle_at(p, c.keep_puddle) : nullptr;
  uint64_t busy_length = busy ? busy->length : 0;
  std::vector<Block> kept;
  for (const Block &b : blocks) {
    if (busy && kept.empty() && puddle_index(p, b.at) == c.keep_puddle) {
      kept.push_back(b);
      continue;
    }
    vmfree_handler(p, b.at, b.length, 0);
  }
  ASSERT_EQ(busy != nullptr, kept.size() == 1u);
  const uint32_t in_use = p->in_use;
  const uint64_t charged_before = main_task_.pools.total;
  const uint64_t memory_before = main_task_.memory;

  EXPECT_EQ(0, vmflush_pool(p));

  // The first puddle and the one with a block in use are all that is left.
  ASSERT_NE(nullptr, p->puddles);
  EXPECT_EQ(1u, p->puddles->flags & 1u);
  EXPECT_EQ(first_length, p->puddles->length);
  EXPECT_EQ(busy ? 2u : 1u, p->puddle_count);
  EXPECT_EQ(busy, p->puddles->next);
  EXPECT_EQ(p->last_puddle, busy ? busy : p->puddles);
  EXPECT_EQ(first_length + busy_length, puddle_bytes(p));
  // Charged off the owner: its list block and its task's figures.
  EXPECT_EQ(first_length + busy_length, main_task_.pools.total);
  EXPECT_LT(main_task_.pools.total, charged_before);
  EXPECT_EQ(memory_before - (charged_before - main_task_.pools.total), main_task_.memory);
  EXPECT_EQ(in_use, p->in_use);
  EXPECT_EQ(p->in_use, p->peak);
  if (busy) {
    // The kept block's contents survive the rebuild of the free structures.
    size_t i = 0;
    while (blocks[i].at != kept[0].at) ++i;
    EXPECT_TRUE(pattern_intact(kept[0].at, kept[0].length, static_cast<uint8_t>(i)));
  }
  if (c.type == WM_TYPE_KIBBLES) {
    EXPECT_EQ(list_bytes(p), p->kibble_bytes);
  }
  if (c.type == WM_TYPE_FIXED) {
    // Every free cell lies in a puddle the pool still has, once.
    std::set<void *> cells;
    for (void *cell = p->cell_list; cell; cell = *static_cast<void **>(cell)) {
      EXPECT_GE(puddle_index(p, cell), 0);
      EXPECT_GE(puddle_index(p, static_cast<char *>(cell) + p->cell_size - 1), 0);
      EXPECT_TRUE(cells.insert(cell).second) << "a cell twice on the list";
    }
    EXPECT_EQ(nullptr, p->free_chain);
  }

  // Nothing more to give: the second flush answers no storage.
  EXPECT_EQ(RC_NOMEM, vmflush_pool(p));

  // What is left is handed out again without overlap.
  std::vector<Block> again = grow(p, c.length, 3);
  for (size_t i = 0; i < again.size(); ++i)
    EXPECT_TRUE(pattern_intact(again[i].at, again[i].length, static_cast<uint8_t>(i))) << i;
  if (busy) {
    size_t i = 0;
    while (blocks[i].at != kept[0].at) ++i;
    EXPECT_TRUE(pattern_intact(kept[0].at, kept[0].length, static_cast<uint8_t>(i)));
  }
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(0u, main_task_.pools.total);
}

INSTANTIATE_TEST_SUITE_P(
    Flush, FlushByType,
    testing::Values(TypeCase{"NormalAllFree", WM_TYPE_NORMAL, 1000, 0, -1},
                    TypeCase{"NormalOneBusy", WM_TYPE_NORMAL, 1000, 0, 3},
                    TypeCase{"KibblesSmallAllFree", WM_TYPE_KIBBLES, 64, 0, -1},
                    TypeCase{"KibblesSmallOneBusy", WM_TYPE_KIBBLES, 64, 0, 2},
                    TypeCase{"KibblesLargeOneBusy", WM_TYPE_KIBBLES, 1000, 0, 4},
                    TypeCase{"FixedAllFree", WM_TYPE_FIXED, 200, 200, -1},
                    TypeCase{"FixedOneBusy", WM_TYPE_FIXED, 200, 200, 3},
                    TypeCase{"FixedSmallestCellsOneBusy", WM_TYPE_FIXED, 24, 1, 2}),
    [](const testing::TestParamInfo<TypeCase> &i) { return i.param.name; });

using Flush = MemoryTest;

MemoryPool *normal_pool(void *owner_task = reinterpret_cast<void *>(1)) {
  MemoryPool *p = nullptr;
  EXPECT_EQ(0, wmtpc(&p, 4 * K, 4 * K, 0, owner_task));
  return p;
}

int drop_count(MemoryPool *p) {
  int n = 0;
  for (FreeDrop *d = static_cast<FreeDrop *>(p->free_chain); d; d = d->next) ++n;
  return n;
}

// A drop that covers a puddle exactly goes with it; a drop that reaches
// into the puddle before keeps that part as a drop.
TEST_F(Flush, NormalDropExactOrLargerThanThePuddle) {
  for (bool larger : {false, true}) {
    SCOPED_TRACE(larger ? "larger" : "exact");
    g()->normal_pools = 1;
    MemoryPool *p = normal_pool();
    ASSERT_NE(nullptr, p);
    std::vector<Block> blocks = grow(p, 1 * K, 5);
    Puddle *third = puddle_at(p, 2);
    uint64_t freed = 0;
    Block *before = nullptr;
    for (Block &b : blocks) {
      int at = puddle_index(p, b.at);
      if (at == 1) before = &b;
      if (at != 2) continue;
      vmfree_handler(p, b.at, b.length, 0);
      freed += b.length;
    }
    ASSERT_EQ(third->length, freed) << "the blocks fill the puddle";
    ASSERT_NE(nullptr, before);
    if (larger) vmfree_handler(p, before->at, before->length, 0);
    const int drops = drop_count(p);
    const uint64_t count = p->puddle_count;

    EXPECT_EQ(0, vmflush_pool(p));
    EXPECT_EQ(count - 1, p->puddle_count);
    for (Puddle *q = p->puddles; q; q = q->next) EXPECT_NE(third, q);
    EXPECT_EQ(larger ? drops : drops - 1, drop_count(p));
    bool rest_is_drop = false;
    for (FreeDrop *d = static_cast<FreeDrop *>(p->free_chain); d; d = d->next)
      if (reinterpret_cast<char *>(d) == before->at) rest_is_drop = d->length == before->length;
    EXPECT_EQ(larger, rest_is_drop);
    EXPECT_EQ(0, wmpoold(p));
  }
}

// Puddles acquired at falling addresses (threads of a THRDSAFE pool get
// them in any order): the pool's list order is not the chain's, and one
// flush still gives back every free puddle of a drop.
TEST_F(Flush, PuddlesOutOfAddressOrderAllGoInOneFlush) {
  g()->normal_pools = 1;
  MemoryPool *p = normal_pool();
  ASSERT_NE(nullptr, p);
  std::vector<Block> blocks = grow(p, 1000, 6);
  for (const Block &b : blocks) vmfree_handler(p, b.at, b.length, 0);
  ASSERT_EQ(1, drop_count(p)) << "one lake: the free storage is one drop";
  // The later puddles in reverse order, as if acquired from the top down.
  Puddle *reversed = nullptr;
  Puddle *last = p->puddles->next;
  for (Puddle *q = p->puddles->next; q;) {
    Puddle *next = q->next;
    q->next = reversed;
    reversed = q;
    q = next;
  }
  p->puddles->next = reversed;
  p->last_puddle = last;
  EXPECT_EQ(0, vmflush_pool(p));
  EXPECT_EQ(1u, p->puddle_count);
  EXPECT_EQ(p->puddles, p->last_puddle);
  EXPECT_EQ(p->puddles->length, main_task_.pools.total);
  EXPECT_EQ(0, wmpoold(p));
}

// A puddle whose cut would leave a piece shorter than a drop stays; it does
// not keep the later puddles of the same drop from going back.
TEST_F(Flush, APuddleThatCannotBeCutLeavesTheOthersFree) {
  g()->normal_pools = 1;
  MemoryPool *p = normal_pool();
  ASSERT_NE(nullptr, p);
  std::vector<Block> blocks = grow(p, 1000, 5);
  for (const Block &b : blocks) vmfree_handler(p, b.at, b.length, 0);
  ASSERT_EQ(1, drop_count(p));
  // The free storage starts 16 bytes before the second puddle: the first
  // puddle is taken but for those bytes.
  Puddle *second = p->puddles->next;
  auto *d = static_cast<FreeDrop *>(p->free_chain);
  char *end = reinterpret_cast<char *>(d) + d->length;
  ASSERT_EQ(p->puddles->address, reinterpret_cast<char *>(d));
  auto *late = reinterpret_cast<FreeDrop *>(second->address - 16);
  *late = FreeDrop{nullptr, static_cast<uint64_t>(end - reinterpret_cast<char *>(late)), 0, 0};
  p->free_chain = late;
  EXPECT_EQ(0, vmflush_pool(p));
  EXPECT_EQ(2u, p->puddle_count);
  EXPECT_EQ(second, p->puddles->next);
  EXPECT_EQ(second, p->last_puddle);
  ASSERT_EQ(1, drop_count(p));
  EXPECT_EQ(16 + second->length, static_cast<FreeDrop *>(p->free_chain)->length);
  EXPECT_EQ(0, wmpoold(p));
}

// A first puddle entirely free is kept; only later puddles go.
TEST_F(Flush, FirstPuddleStaysEvenWhenFree) {
  MemoryPool *p = normal_pool();
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(RC_NOMEM, vmflush_pool(p));
  EXPECT_EQ(1u, p->puddle_count);
  EXPECT_EQ(0, wmpoold(p));
}

// No-free pools: puddles after the current one go (after a reset the
// current one is the first); when the current one is the last, nothing.
TEST_F(Flush, NofreePoolReturnsThePuddlesAfterTheCurrentOne) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 4 * K, 4 * K, static_cast<int32_t>(WM_NOFRE), reinterpret_cast<void *>(1)));
  ASSERT_EQ(WM_TYPE_NOFREE, p->type);
  grow(p, 1000, 4);
  const uint64_t count = p->puddle_count;
  ASSERT_GE(count, 4u);
  EXPECT_EQ(RC_NOMEM, vmflush_pool(p)) << "the current puddle is the last";
  EXPECT_EQ(count, p->puddle_count);

  ASSERT_EQ(0, wmpoolr(p));
  ASSERT_EQ(p->puddles, p->current_puddle);
  EXPECT_EQ(0, vmflush_pool(p));
  EXPECT_EQ(1u, p->puddle_count);
  EXPECT_EQ(p->puddles, p->last_puddle);
  EXPECT_EQ(nullptr, p->puddles->next);
  EXPECT_EQ(p->puddles->length, main_task_.pools.total);
  EXPECT_EQ(p->in_use, p->peak);
  EXPECT_EQ(RC_NOMEM, vmflush_pool(p));
  // It grows again from there.
  grow(p, 1000, 3);
  EXPECT_EQ(0, wmpoold(p));
}

// MERGELIMIT 0: kibbles stay on their lists, so their puddles stay; a
// puddle that is already one free drop still goes. With the limit back the
// kibbles' puddles go too.
TEST_F(Flush, KibblesWithMergeLimitZeroReturnOnlyFreeDrops) {
  MemoryPool *p = normal_pool();
  ASSERT_NE(nullptr, p);
  std::vector<Block> small = grow(p, 64, 3);
  // A block the classes do not serve, as long as a puddle: one of its own.
  char *large = static_cast<char *>(vmalloc_handler(p, 4 * K, 0));
  ASSERT_NE(nullptr, large);
  std::vector<Block> more = grow(p, 64, p->puddle_count + 1);
  const int large_puddle = puddle_index(p, large);
  ASSERT_GT(large_puddle, 0);
  Puddle *large_home = puddle_at(p, large_puddle);
  for (const Block &b : small) vmfree_handler(p, b.at, b.length, 0);
  for (const Block &b : more) vmfree_handler(p, b.at, b.length, 0);
  vmfree_handler(p, large, 4 * K, 0);
  const uint64_t count = p->puddle_count;

  g()->merge_limit = 0;
  EXPECT_EQ(0, vmflush_pool(p));
  EXPECT_LT(p->puddle_count, count);
  for (Puddle *q = p->puddles; q; q = q->next) EXPECT_NE(large_home, q);
  EXPECT_GT(p->puddle_count, 1u) << "puddles of kibbles stay";
  EXPECT_EQ(list_bytes(p), p->kibble_bytes);

  g()->merge_limit = 2000;
  EXPECT_EQ(0, vmflush_pool(p));
  EXPECT_EQ(1u, p->puddle_count);
  EXPECT_EQ(list_bytes(p), p->kibble_bytes);
  EXPECT_EQ(0, wmpoold(p));
}

// The pool walk answers 0 when one pool of several gave back a puddle, and
// the memory hook of the thief answers the storage kind for it.
TEST_F(Flush, AllPoolsAndTheThiefHook) {
  MemoryPool *idle = normal_pool();
  MemoryPool *busy = normal_pool();
  ASSERT_NE(nullptr, idle);
  ASSERT_NE(nullptr, busy);
  EXPECT_EQ(RC_NOMEM, vmflush());
  EXPECT_EQ(0, vmrthf(2));

  struct HookCase {
    int32_t request;
    int32_t answer;
  };
  for (HookCase h : {HookCase{1, 0}, HookCase{4, 0}, HookCase{0x10, 0}, HookCase{3, 0}, HookCase{2, 2}}) {
    SCOPED_TRACE(h.request);
    std::vector<Block> blocks = grow(busy, 1000, 3);
    for (const Block &b : blocks) vmfree_handler(busy, b.at, b.length, 0);
    const uint64_t count = busy->puddle_count;
    EXPECT_EQ(h.answer, vmrthf(h.request));
    EXPECT_EQ(h.answer ? 1u : count, busy->puddle_count);
    EXPECT_EQ(1u, idle->puddle_count);
  }
  std::vector<Block> blocks = grow(busy, 1000, 2);
  for (const Block &b : blocks) vmfree_handler(busy, b.at, b.length, 0);
  EXPECT_EQ(0, vmflush());
  EXPECT_EQ(RC_NOMEM, vmflush());
  EXPECT_EQ(0, wmpoold(idle));
  EXPECT_EQ(0, wmpoold(busy));
}

// A pool a REB owns charges the returned puddles off the REB's block.
TEST_F(Flush, ReturnedPuddlesAreChargedOffTheOwningReb) {
  FakeTask task;
  FakeReb reb{{}, &task, nullptr};
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmrpc(&p, 4 * K, 4 * K, 0, &reb));
  std::vector<Block> blocks = grow(p, 1000, 4);
  for (const Block &b : blocks) vmfree_handler(p, b.at, b.length, 0);
  const uint64_t task_list = task.pools.total;
  ASSERT_GT(reb.pools.total, p->puddles->length);
  EXPECT_EQ(0, vmflush_pool(p));
  EXPECT_EQ(p->puddles->length, reb.pools.total);
  EXPECT_EQ(task_list, task.pools.total);
  EXPECT_EQ(0, wmpoold(p));
}

// A THRDSAFE pool flushed again and again while three threads allocate,
// check and free in it: blocks in use are never given back or disturbed,
// and once the threads are done the pool is back to its first puddle.
TEST_F(Flush, ThrdsafePoolFlushedWhileThreadsUseIt) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 4 * K, 4 * K, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  ASSERT_NE(nullptr, p->mutex);
  constexpr int kThreads = 3;
  constexpr int kMinRounds = 20;  // each thread's; it goes on until the flushes are done
  constexpr int kFlushes = 300;
  constexpr int kBlocks = 24;
  std::atomic<bool> stop{false};
  std::atomic<int> damaged{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kMinRounds || !stop.load(); ++round) {
        Block mine[kBlocks];
        for (int i = 0; i < kBlocks; ++i) {
          uint64_t length = 48 + static_cast<uint64_t>((t * 131 + round * 37 + i * 97) % 1900);
          char *b = static_cast<char *>(vmalloc_handler(p, length, 0));
          mine[i] = {b, length};
          if (!b) {
            ++refused;
            continue;
          }
          fill_pattern(b, length, static_cast<uint8_t>(t * 50 + i));
        }
        for (int i = 0; i < kBlocks; ++i) {
          if (!mine[i].at) continue;
          if (!pattern_intact(mine[i].at, mine[i].length, static_cast<uint8_t>(t * 50 + i))) ++damaged;
          vmfree_handler(p, mine[i].at, mine[i].length, 0);
        }
      }
    });
  }
  for (int i = 0; i < kFlushes; ++i) vmflush_pool(p);
  stop = true;
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(0, damaged.load());
  EXPECT_EQ(0, refused.load());
  vmflush_pool(p);
  EXPECT_EQ(1u, p->puddle_count);
  EXPECT_EQ(0u, p->in_use);
  EXPECT_EQ(list_bytes(p), p->kibble_bytes);
  EXPECT_EQ(0, wmpoold(p));
}

}  // namespace
}  // namespace memtest

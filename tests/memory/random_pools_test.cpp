// Randomised allocate/free sequences over every pool type that carves
// blocks, checked against a plain model: contents stay as written, blocks
// never overlap, zeroed requests are zero, and deleting the pool gives every
// byte back to the lakes.
#include <pthread.h>

#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "memory_fixture.h"

namespace memtest {
namespace {

// One kind of pool for the random run. The element picks between wmtpcf and wmtpc, and largest
// bounds the request lengths; for fixed pools it equals the element.
struct PoolTypeCase {
  const char *name;
  uint64_t element;    // fixed pools: the cell size asked
  uint32_t flags;
  bool normal;         // `normal_pools` set at creation
  bool purify;         // switched to the malloc-backed type
  bool frees;          // the type frees blocks one by one
  uint64_t largest;    // longest request
};

class RandomSequence : public MemoryTest, public testing::WithParamInterface<PoolTypeCase> {};

// Takes a snapshot, creates the pool, runs the random sequence, deletes the pool and expects the
// snapshot and the task's figures to match those from before.
TEST_P(RandomSequence, AgreesWithTheModel) {
  const PoolTypeCase &c = GetParam();
  // Has to be taken before the pool exists, since its creation already takes storage from the
  // lakes.
  Snapshot before = snapshot();
  uint64_t task_memory = main_task_.memory;
  g()->normal_pools = c.normal ? 1 : 0;
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, c.element ? wmtpcf(&p, c.element, 32, 64, static_cast<int32_t>(c.flags), &main_task_)
                         : wmtpc(&p, 8192, 16384, static_cast<int32_t>(c.flags), &main_task_));
  // Cleared straight after the creation, so that the setting reaches this one pool and no later
  // one.
  g()->normal_pools = 0;
  if (c.purify) {
    p->type = WM_TYPE_PURIFY;
    p->allocate = g()->types[WM_TYPE_PURIFY].allocate;
    p->free = g()->types[WM_TYPE_PURIFY].free;
  }
  // The seed is built from the type and flags, so a case repeats the same sequence on every run
  // and a failure can be reproduced.
  random_sequence(p, c.largest, c.frees, 0x5eed0000u + p->type * 131 + c.flags);
  // Blocks still allocated are not freed one by one here; the deletion alone has to return them,
  // which is what nofree pools depend on.
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(before, snapshot());
  EXPECT_EQ(0u, main_task_.pools.total);
  EXPECT_EQ(task_memory, main_task_.memory);
}

INSTANTIATE_TEST_SUITE_P(
    RandomPools, RandomSequence,
    testing::Values(PoolTypeCase{"Kibbles", 0, 0, false, false, true, 1 << 20},
                    PoolTypeCase{"KibblesKeepingLengths", 0, WM_KEEPL, false, false, true, 1 << 20},
                    PoolTypeCase{"KibblesZeroed", 0, WM_ZERO, false, false, true, 1 << 20},
                    PoolTypeCase{"KibblesInHost", 0, WM_HOST, false, false, true, 1 << 20},
                    PoolTypeCase{"KibblesThrdsafe", 0, WM_THRDSAFE, false, false, true, 1 << 20},
                    PoolTypeCase{"Fixed", 40, 0, false, false, true, 40},
                    PoolTypeCase{"FixedZeroed", 200, WM_ZERO | WM_SYSTEM, false, false, true, 200},
                    PoolTypeCase{"Nofree", 0, WM_NOFRE, false, false, false, 1 << 20},
                    PoolTypeCase{"Normal", 0, 0, true, false, true, 1 << 20},
                    PoolTypeCase{"NormalKeepingLengths", 0, WM_KEEPL, true, false, true, 1 << 20},
                    PoolTypeCase{"Mmap", 0, 0x100000, false, false, true, 40000},
                    PoolTypeCase{"MallocBacked", 0, 0, false, true, true, 1 << 20}),
    [](const testing::TestParamInfo<PoolTypeCase> &i) { return std::string(i.param.name); });

// Several kernel threads share one THRDSAFE pool; every block keeps its
// contents and the pool gives everything back at the end.
TEST_F(MemoryTest, ThrdsafePoolsServeSeveralThreadsAtOnce) {
  Snapshot before = snapshot();
  MemoryPool *kib = nullptr, *fixed = nullptr;
  ASSERT_EQ(0, wmtpc(&kib, 0, 8192, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  ASSERT_EQ(0, wmtpcf(&fixed, 48, 16, 16, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  std::vector<std::thread> threads;
  // One counter per thread: each thread writes only its own element, so the counts need no lock,
  // and the main thread reads them after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own generator with a fixed seed, so its choices repeat from run to
      // run, though the way the threads interleave does not.
      std::mt19937_64 rng(77 + t);
      struct Mine {
        uint64_t length;
        uint8_t seed;
      };
      std::vector<std::pair<char *, Mine>> mine;
      for (int i = 0; i < 800; ++i) {
        // An empty list forces an allocation, which also keeps the modulo by its size below from
        // dividing by zero. At 55 percent allocations the list slowly grows, so many blocks are
        // live at once.
        if (mine.empty() || rng() % 100 < 55) {
          bool small = rng() % 2;
          MemoryPool *p = small ? fixed : kib;
          uint64_t n = small ? 48 : 1 + rng() % 3000;
          char *b = static_cast<char *>(vmalloc_handler(p, n, 0));
          // A failed request is counted and skipped, since filling a null block would crash the
          // thread.
          if (!b) { ++failures[t]; continue; }
          uint8_t seed = static_cast<uint8_t>(rng());
          fill_pattern(b, n, seed);
          mine.push_back({b, Mine{n, seed}});
        } else {
          size_t k = rng() % mine.size();
          auto [b, blk] = mine[k];
          // The contents are checked before the free, because afterwards another thread may be
          // given the block and write to it.
          if (!pattern_intact(b, blk.length, blk.seed)) ++failures[t];
          vmfree_handler(blk.length == 48 ? fixed : kib, b, blk.length, 0);
          mine.erase(mine.begin() + static_cast<long>(k));
        }
      }
      // Blocks still held after the 800 rounds get the same check, so damage to a block that was
      // never picked is noticed too.
      for (auto &[b, blk] : mine) {
        if (!pattern_intact(b, blk.length, blk.seed)) ++failures[t];
        vmfree_handler(blk.length == 48 ? fixed : kib, b, blk.length, 0);
      }
    });
  }
  // The joins come before any count or pool field is read, as they make the threads' writes
  // visible here and ensure that nobody still uses the pools when they are deleted.
  for (auto &th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
  EXPECT_EQ(0u, kib->in_use);
  EXPECT_EQ(0u, fixed->in_use);
  EXPECT_EQ(0, wmpoold(kib));
  EXPECT_EQ(0, wmpoold(fixed));
  EXPECT_EQ(before, snapshot());
}

}  // namespace
}  // namespace memtest

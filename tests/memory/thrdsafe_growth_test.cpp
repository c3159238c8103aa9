// THRDSAFE pools growing far past their first puddle, from several kernel
// threads at once: every new puddle record, lake and drop record comes from
// the THRDSAFE control-block caches under the memory mutex, and refilling
// those caches maps new control areas. No path may take a lock its thread
// already holds, so the work must end; a watchdog turns a hang into a
// failure instead of a stuck test.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "memory_fixture.h"
#include "process.h"

namespace memtest {
namespace {

// Runs `work` and waits at most `limit` for it; a thread that does not come
// back is stuck for good, so the process ends at once with a message.
void run_bounded(std::chrono::seconds limit, const std::function<void()> &work) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread worker([&] {
    work();
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(m);
  if (!cv.wait_for(lock, limit, [&] { return done; })) {
    fprintf(stderr, "THRDSAFE pool work did not end within %lld s: a lock is taken twice\n",
            static_cast<long long>(limit.count()));
    fflush(stderr);
    _exit(1);
  }
  lock.unlock();
  worker.join();
}

std::chrono::seconds limit() { return std::chrono::seconds(zyntest::emulated() ? 300 : 60); }

struct GrowthCase {
  const char *name;
  int threads;
  int pools_per_thread;  // each thread's blocks alternate between its pools
  uint64_t element;      // 0: kibbles pools; else fixed pools of this cell size
  uint64_t length;       // bytes asked per block
  int blocks;            // per thread
};

class ThrdsafeGrowth : public MemoryTest, public testing::WithParamInterface<GrowthCase> {};

// Every block takes a puddle of its own, so each pool ends with thousands of
// puddles; the threads interleave their pools' puddles in the lakes, so each
// deletion leaves one drop per puddle, which the drop cache must supply
// while the memory mutex is held.
TEST_P(ThrdsafeGrowth, GrowsToThousandsOfPuddlesAndGivesEverythingBack) {
  const GrowthCase &c = GetParam();
  Snapshot before = snapshot();
  const int32_t flags = static_cast<int32_t>(WM_THRDSAFE);
  std::vector<std::vector<MemoryPool *>> pools(static_cast<size_t>(c.threads));
  for (auto &mine : pools) {
    for (int k = 0; k < c.pools_per_thread; ++k) {
      MemoryPool *p = nullptr;
      // A secondary size of one block: every block that finds no room maps a puddle.
      ASSERT_EQ(0, c.element ? wmtpcf(&p, c.element, 0, 1, flags, &main_task_)
                             : wmtpc(&p, 0, c.length, flags, &main_task_));
      mine.push_back(p);
    }
  }
  std::vector<int> lost(static_cast<size_t>(c.threads), 0);
  std::vector<uint64_t> puddles(static_cast<size_t>(c.threads), 0);
  run_bounded(limit(), [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<MemoryPool *> &mine = pools[static_cast<size_t>(t)];
        std::vector<std::pair<char *, uint8_t>> blocks;
        for (int i = 0; i < c.blocks; ++i) {
          MemoryPool *p = mine[static_cast<size_t>(i) % mine.size()];
          char *b = static_cast<char *>(vmalloc_handler(p, c.length, 0));
          if (!b) {
            ++lost[static_cast<size_t>(t)];
            continue;
          }
          uint8_t seed = static_cast<uint8_t>(t * 31 + i);
          fill_pattern(b, c.length, seed);
          blocks.emplace_back(b, seed);
        }
        for (MemoryPool *p : mine) puddles[static_cast<size_t>(t)] += p->puddle_count;
        for (auto &[b, seed] : blocks)
          if (!pattern_intact(b, c.length, seed)) ++lost[static_cast<size_t>(t)];
      });
    }
    for (auto &th : threads) th.join();
    // Pools are created and deleted by supervisor tasks (the lists of all
    // pools and of an owner's pools are theirs); only the puddle traffic of
    // the deletion takes the memory mutex.
    for (auto &mine : pools)
      for (MemoryPool *p : mine) wmpoold(p);
  });
  for (int t = 0; t < c.threads; ++t) {
    EXPECT_EQ(0, lost[static_cast<size_t>(t)]) << "thread " << t;
    EXPECT_GE(puddles[static_cast<size_t>(t)], static_cast<uint64_t>(c.blocks) / 2) << "thread " << t;
  }
  EXPECT_EQ(before, snapshot()) << "every puddle and lake went back";
}

INSTANTIATE_TEST_SUITE_P(
    Pools, ThrdsafeGrowth,
    testing::Values(GrowthCase{"OneKibblesPoolOneThread", 1, 1, 0, 4000, 3000},
                    GrowthCase{"TwoKibblesPoolsPerThread", 4, 2, 0, 4000, 1500},
                    GrowthCase{"FixedPoolsPerThread", 4, 2, 4000, 4000, 1500}),
    [](const testing::TestParamInfo<GrowthCase> &i) { return std::string(i.param.name); });

// Many small THRDSAFE pools, each growing a puddle at a time: the
// puddle-record cache refills again and again under the memory mutex.
TEST_F(MemoryTest, ManySmallThrdsafePoolsGrowAndAreDeleted) {
  Snapshot before = snapshot();
  std::vector<MemoryPool *> pools;
  int failures = 0;
  run_bounded(limit(), [&] {
    for (int i = 0; i < 300; ++i) {
      MemoryPool *p = nullptr;
      if (wmtpc(&p, 1024, 1024, static_cast<int32_t>(WM_THRDSAFE), &main_task_) != 0) {
        ++failures;
        continue;
      }
      pools.push_back(p);
      for (int k = 0; k < 16; ++k)
        if (!vmalloc_handler(p, 1000, 0)) ++failures;
    }
    for (MemoryPool *p : pools) wmpoold(p);
  });
  EXPECT_EQ(0, failures);
  EXPECT_EQ(before, snapshot());
}

}  // namespace
}  // namespace memtest

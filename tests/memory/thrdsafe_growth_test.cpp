// THRDSAFE pools growing far past their first puddle, from several kernel
// threads at once: every new puddle record, lake and drop record comes from
// the THRDSAFE control-block caches under the memory mutex, and refilling
// those caches maps new control areas. No path may take a lock its thread
// already holds, so the work must end; a watchdog turns a hang into a
// failure instead of a stuck test. Also pools made and deleted by several
// threads at once (the lists of all pools and of each owner, the pool
// cache), and a deletion that meets other threads inside the pool.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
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

// The host's own mapper: several threads refill the pool cache at once, and
// mapping new control areas is not serialised by any memory-manager lock.
class PoolThreads : public MemoryTest {
 protected:
  PoolThreads() : MemoryTest(false) {}

  // The pools on the list of all pools, with every back link checked.
  size_t all_pools() {
    size_t n = 0;
    MemoryPool *previous = nullptr;
    for (MemoryPool *p = g()->all_pools; p; previous = p, p = p->next_pool) {
      EXPECT_EQ(previous, p->prev_pool);
      EXPECT_NE(WM_TYPE_DELETED, p->type);
      if (++n > 100000) break;
    }
    return n;
  }
  static uint32_t users(MemoryPool *p) { return __atomic_load_n(&zyn::memory::pool_mutex(p)->users, __ATOMIC_ACQUIRE); }
};

// Threads in pairs make THRDSAFE pools for one owner each, grow them past
// their first puddle, and delete them in another order, while the other
// threads do the same: the pool records come from one cache, refilled many
// times over (three to a block), and every pool goes on and off the shared
// list and its owner's.
TEST_F(PoolThreads, ThreadsMakeAndDeletePoolsBesideEachOther) {
  const Snapshot before = snapshot();
  const size_t pools_before = all_pools();
  const uint64_t serial_before = g()->pool_counter;
  constexpr int kThreads = 4, kRounds = 150, kHeld = 8;
  FakeTask owners[2];
  std::vector<int> failures(kThreads, 0);
  run_bounded(limit(), [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(static_cast<uint32_t>(t) + 1);
        FakeTask *owner = &owners[t % 2];
        for (int round = 0; round < kRounds; ++round) {
          std::vector<MemoryPool *> held;
          for (int k = 0; k < kHeld; ++k) {
            MemoryPool *p = nullptr;
            const int32_t flags = static_cast<int32_t>(WM_THRDSAFE);
            if ((k % 2 ? wmtpcf(&p, 48, 8, 8, flags, owner) : wmtpc(&p, 1024, 1024, flags, owner)) != 0) {
              ++failures[static_cast<size_t>(t)];
              continue;
            }
            for (int b = 0; b < 12; ++b)
              if (!vmalloc_handler(p, 200, 0)) ++failures[static_cast<size_t>(t)];
            held.push_back(p);
          }
          std::shuffle(held.begin(), held.end(), rng);
          for (MemoryPool *p : held)
            if (wmpoold(p) != 0) ++failures[static_cast<size_t>(t)];
        }
      });
    }
    for (auto &th : threads) th.join();
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[static_cast<size_t>(t)]) << "thread " << t;
  EXPECT_EQ(pools_before, all_pools());
  EXPECT_EQ(serial_before + kThreads * kRounds * kHeld, g()->pool_counter) << "every pool got a number of its own";
  for (const FakeTask &o : owners) {
    EXPECT_EQ(nullptr, o.pools.first);
    EXPECT_EQ(0u, o.pools.total);
    EXPECT_EQ(0u, o.memory);
  }
  EXPECT_EQ(before, snapshot()) << "every puddle and lake went back";
}

// A deletion that finds other threads inside a THRDSAFE pool, or waiting
// for its mutex, lets them finish first: a reader waiting for the pool's
// mutex still sees the whole pool, and of two deletions at once one deletes
// and the other finds the pool gone.
TEST_F(PoolThreads, DeletionLetsThreadsInsideThePoolFinishFirst) {
  run_bounded(limit(), [&] {
    for (int round = 0; round < 20; ++round) {
      MemoryPool *p = nullptr;
      ASSERT_EQ(0, wmtpc(&p, 4096, 4096, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
      for (int b = 0; b < 40; ++b) ASSERT_NE(nullptr, vmalloc_handler(p, 1000, 0));
      uint64_t size = 0;
      for (Puddle *d = p->puddles; d; d = d->next) size += d->length;
      zyn::memory::pool_lock(p);  // this thread is inside the pool
      uint64_t out[3] = {};
      std::atomic<int32_t> info_rc{-1}, first_rc{-1}, second_rc{-1};
      std::thread reader([&] { info_rc = wmpinfo(p, 7, out); });
      std::thread first([&] { first_rc = wmpoold(p); });
      std::thread second([&] { second_rc = wmpoold(p); });
      while (users(p) < 4) std::this_thread::yield();  // all three wait for the mutex
      zyn::memory::pool_unlock(p);
      reader.join();
      first.join();
      second.join();
      EXPECT_EQ(0, info_rc.load()) << round;
      EXPECT_EQ(size, out[0]) << round;
      EXPECT_EQ(1, (first_rc.load() == 0) + (second_rc.load() == 0)) << round;
      EXPECT_EQ(WM_RC_NOPOOL, first_rc.load() | second_rc.load()) << round;
      EXPECT_EQ(WM_RC_NOPOOL, wmpoold(p));
    }
  });
  EXPECT_EQ(nullptr, main_task_.pools.first);
}

}  // namespace
}  // namespace memtest

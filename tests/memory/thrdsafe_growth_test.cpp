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
#include "thread_caches.h"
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

// Threads' caches of a THRDSAFE pool. A pool of 64 cells or kibbles that
// cannot grow shows where its blocks are: a block stuck in a cache nobody
// reads any more makes the pool's next allocation fail.
struct CacheCase {
  const char *name;
  uint64_t element;  // 0: a kibbles pool of 64 blocks of 64 bytes
};
constexpr int kBlocks = 64;
constexpr uint64_t kLength = 64;

class ThreadCaches : public PoolThreads, public testing::WithParamInterface<CacheCase> {
 protected:
  MemoryPool *fixed_size_pool() {
    MemoryPool *p = nullptr;
    const int32_t flags = static_cast<int32_t>(WM_THRDSAFE);
    EXPECT_EQ(0, GetParam().element ? wmtpcf(&p, GetParam().element, kBlocks, 0, flags, &main_task_)
                                    : wmtpc(&p, kBlocks * kLength, 0, flags, &main_task_));
    return p;
  }
  // Every block the pool has, each once; fewer when some are out of reach.
  static std::vector<void *> take_all(MemoryPool *p) {
    std::vector<void *> v;
    while (void *b = vmalloc_handler(p, kLength, 0)) {
      v.push_back(b);
      if (v.size() > 4 * kBlocks) break;
    }
    return v;
  }
  static bool distinct(std::vector<void *> v) {
    std::sort(v.begin(), v.end());
    return std::adjacent_find(v.begin(), v.end()) == v.end();
  }
};

// Blocks taken by one thread and freed by it or by another: once both
// threads end, every block is the pool's again, counted free.
TEST_P(ThreadCaches, BlocksInTheCachesOfEndedThreadsGoBackToThePool) {
  for (bool other_frees : {false, true}) {
    MemoryPool *p = fixed_size_pool();
    ASSERT_NE(nullptr, p);
    std::vector<void *> taken;
    run_bounded(limit(), [&] {
      std::thread taker([&] { taken = take_all(p); });
      taker.join();
      auto give = [&] {
        for (void *b : taken) vmfree_handler(p, b, kLength, 0);
      };
      if (other_frees) std::thread(give).join();
      else give();  // by this thread, which lives on with them in its cache
    });
    ASSERT_EQ(static_cast<size_t>(kBlocks), taken.size()) << other_frees;
    EXPECT_EQ(0u, p->in_use) << other_frees;
    std::vector<void *> again;
    run_bounded(limit(), [&] { again = take_all(p); });
    EXPECT_EQ(static_cast<size_t>(kBlocks), again.size()) << other_frees;
    EXPECT_TRUE(distinct(again));
    EXPECT_EQ(kBlocks * (GetParam().element ? GetParam().element : kLength), p->in_use);
    EXPECT_EQ(0, wmpoold(p));
  }
}

// A reset and a deletion while another thread holds caches of the pools:
// its cache lets go, so it never hands out a block the reset pool gave to
// someone else, and its end touches neither pool.
TEST_P(ThreadCaches, ResetAndDeletionWhileAnotherThreadHoldsCaches) {
  const Snapshot before = snapshot();
  MemoryPool *reset = fixed_size_pool(), *deleted = fixed_size_pool();
  ASSERT_TRUE(reset && deleted);
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;
  auto reach = [&](int s) {
    std::unique_lock<std::mutex> lock(m);
    stage = s;
    cv.notify_all();
  };
  auto await = [&](int s) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stage >= s; });
  };
  void *after_reset = reinterpret_cast<void *>(1);
  size_t cached = 0;
  std::vector<void *> mine;
  run_bounded(limit(), [&] {
    std::thread holder([&] {
      for (MemoryPool *p : {reset, deleted}) {
        std::vector<void *> v = take_all(p);
        cached += v.size();
        for (void *b : v) vmfree_handler(p, b, kLength, 0);
      }
      reach(1);
      await(2);
      after_reset = vmalloc_handler(reset, kLength, 0);
    });
    await(1);
    EXPECT_EQ(0, wmpoolr(reset));
    uint64_t out[3] = {};
    EXPECT_EQ(0, wmpinfo(reset, 3, out));
    EXPECT_EQ(out[0], out[1]) << "the reset pool is all free, the holder's cache forgotten";
    EXPECT_EQ(0u, zyn::memory::pool_in_use(reset));
    mine = take_all(reset);
    EXPECT_EQ(mine.size() * (GetParam().element ? GetParam().element : kLength), zyn::memory::pool_in_use(reset));
    EXPECT_EQ(0, wmpoold(deleted));
    reach(2);
    holder.join();
  });
  EXPECT_EQ(static_cast<size_t>(2 * kBlocks), cached);
  EXPECT_EQ(static_cast<size_t>(kBlocks), mine.size()) << "the reset pool has every block again";
  EXPECT_EQ(nullptr, after_reset) << "the holder's cache of the reset pool was let go";
  // The pool cache is whole: pools made now work and go.
  for (int i = 0; i < 4; ++i) {
    MemoryPool *p = fixed_size_pool();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(static_cast<size_t>(kBlocks), take_all(p).size());
    EXPECT_EQ(0, wmpoold(p));
  }
  EXPECT_EQ(0, wmpoold(reset));
  EXPECT_EQ(before, snapshot());
}

// The figures of a pool whose blocks sit in live threads' caches: in-use
// (pool_in_use) is what the callers hold, wmpinfo counts the cached blocks
// as free, and the `in_use` field with its peak counts them as taken.
// Four threads take blocks of every class, then each frees another's, then
// one ends holding blocks of its own; the checks run while the threads,
// and so their caches, are still alive.
TEST_F(PoolThreads, InUseAndFreeFiguresWhileLiveThreadsCacheBlocks) {
  const Snapshot before = snapshot();
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 1024, 2048, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  constexpr int kThreads = 4, kEach = 300;
  // A cache holds at most 128 blocks of each class.
  constexpr uint64_t kCacheBound = 128 * (16 + 32 + 64 + 128 + 256);
  struct Taken {
    void *at;
    uint64_t length;
  };
  std::vector<std::vector<Taken>> taken(kThreads);
  std::vector<Taken> kept;  // by the thread that ends holding them
  std::mutex m;
  std::condition_variable cv;
  int stage = 0, arrived = 0;
  // Each thread: its step, then wait until the main thread starts the next.
  auto step_done = [&](int next) {
    std::unique_lock<std::mutex> lock(m);
    ++arrived;
    cv.notify_all();
    cv.wait(lock, [&] { return stage >= next; });
  };
  auto all_arrived = [&](int count) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return arrived == count; });
  };
  auto start = [&](int s) {
    std::lock_guard<std::mutex> lock(m);
    stage = s;
    cv.notify_all();
  };
  auto class_bytes = [](uint64_t n) { return zyn::memory::kibble_size(zyn::memory::kibble_class(n)); };
  auto expect_figures = [&](uint64_t held, const char *when) {
    SCOPED_TRACE(when);
    uint64_t out[3] = {};
    ASSERT_EQ(0, wmpinfo(p, 3, out));
    EXPECT_EQ(held, zyn::memory::pool_in_use(p));
    EXPECT_EQ(out[0], out[1] + held) << "every byte of the puddles is free or held";
    EXPECT_GE(p->in_use, held);
    EXPECT_LE(p->in_use, held + kThreads * kCacheBound);
    EXPECT_GE(p->peak, p->in_use);
  };
  uint64_t most = 0;
  run_bounded(limit(), [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<Taken> &v = taken[static_cast<size_t>(t)];
        for (int i = 0; i < kEach; ++i) {
          const uint64_t n = 1 + static_cast<uint64_t>(i * 37 + t * 11) % 256;
          void *b = vmalloc_handler(p, n, 0);
          if (b) v.push_back({b, n});
        }
        step_done(1);
        for (const Taken &b : taken[static_cast<size_t>((t + 1) % kThreads)]) vmfree_handler(p, b.at, b.length, 0);
        step_done(2);
        if (t == 0)
          for (int i = 0; i < 50; ++i)
            if (void *b = vmalloc_handler(p, 100, 0)) kept.push_back({b, 100});
      });
    }
    all_arrived(kThreads);
    for (const auto &v : taken) {
      ASSERT_EQ(static_cast<size_t>(kEach), v.size());
      for (const Taken &b : v) most += class_bytes(b.length);
    }
    expect_figures(most, "each thread holds its blocks");
    EXPECT_GE(p->peak, most);
    EXPECT_LE(p->peak, most + kThreads * kCacheBound);
    start(1);
    all_arrived(2 * kThreads);
    expect_figures(0, "each thread freed another's blocks");
    EXPECT_GE(p->peak, most) << "a peak stays until a flush or a listing";
    start(2);
    for (std::thread &th : threads) th.join();
  });
  ASSERT_EQ(50u, kept.size());
  // Every cache went back with its thread: the field is exact again.
  expect_figures(50 * 128, "one thread ended holding blocks");
  EXPECT_EQ(50u * 128, p->in_use);
  for (const Taken &b : kept) vmfree_handler(p, b.at, b.length, 0);
  EXPECT_EQ(0u, zyn::memory::pool_in_use(p));
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(before, snapshot());
}

// Batches a thread spilled wait whole in the pool for the next thread that
// needs them. While they wait they are free: the `in_use` field no longer
// counts them, wmpinfo counts them free, another thread takes every one of
// them (each once, without the pool growing), and a flush can give back the
// puddles they fill.
struct SpillCase {
  const char *name;
  uint64_t element;  // 0: kibbles of `length` bytes
  uint64_t length;
};
class SpilledBatches : public PoolThreads, public testing::WithParamInterface<SpillCase> {};

TEST_P(SpilledBatches, WaitFreeInThePoolForAnotherThread) {
  const SpillCase &c = GetParam();
  const Snapshot before = snapshot();
  const uint64_t block = c.element ? c.element : zyn::memory::kibble_size(zyn::memory::kibble_class(c.length));
  constexpr int kEach = 1000;
  MemoryPool *p = nullptr;
  const int32_t flags = static_cast<int32_t>(WM_THRDSAFE);
  // Puddles of 8 KiB, so that the blocks fill many and a flush has some to give.
  ASSERT_EQ(0, c.element ? wmtpcf(&p, c.element, 8192 / c.element, 8192 / c.element, flags, &main_task_)
                         : wmtpc(&p, 8192, 8192, flags, &main_task_));
  std::vector<char *> first, second;
  run_bounded(limit(), [&] {
    std::thread([&] {
      for (int i = 0; i < kEach; ++i) first.push_back(static_cast<char *>(vmalloc_handler(p, c.length, 0)));
      for (char *b : first) vmfree_handler(p, b, c.length, 0);
    }).join();
  });
  ASSERT_EQ(std::count(first.begin(), first.end(), nullptr), 0);
  EXPECT_EQ(0u, p->in_use) << "the spilled batches are free";
  uint64_t out[3] = {};
  ASSERT_EQ(0, wmpinfo(p, 3, out));
  EXPECT_EQ(out[0], out[1]) << "every byte of the puddles is free";
  const uint32_t puddles = p->puddle_count;
  run_bounded(limit(), [&] {
    std::thread([&] {
      for (int i = 0; i < kEach; ++i) {
        char *b = static_cast<char *>(vmalloc_handler(p, c.length, 0));
        if (!b) break;
        fill_pattern(b, c.length, static_cast<uint8_t>(i));
        second.push_back(b);
      }
      for (size_t i = 0; i < second.size(); ++i)
        if (!pattern_intact(second[i], c.length, static_cast<uint8_t>(i))) second[i] = nullptr;
    }).join();
  });
  ASSERT_EQ(static_cast<size_t>(kEach), second.size());
  EXPECT_EQ(std::count(second.begin(), second.end(), nullptr), 0) << "a block handed out twice";
  EXPECT_EQ(puddles, p->puddle_count) << "the second thread took the first one's blocks";
  std::vector<char *> sorted = second;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted.end(), std::adjacent_find(sorted.begin(), sorted.end()));
  EXPECT_EQ(kEach * block, p->in_use);
  run_bounded(limit(), [&] {
    std::thread([&] {
      for (char *b : second) vmfree_handler(p, b, c.length, 0);
    }).join();
  });
  EXPECT_EQ(0u, p->in_use);
  // Every block is free, most of them in waiting batches: a flush gives
  // back every puddle but the first.
  EXPECT_EQ(0, zyn::memory::vmflush_pool(p));
  EXPECT_EQ(1u, p->puddle_count);
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(before, snapshot());
}

INSTANTIATE_TEST_SUITE_P(Pools, SpilledBatches,
                         testing::Values(SpillCase{"Kibbles64", 0, 64}, SpillCase{"Kibbles200", 0, 200},
                                         SpillCase{"Fixed64", 64, 64}, SpillCase{"Fixed32", 32, 32}),
                         [](const testing::TestParamInfo<SpillCase> &i) { return std::string(i.param.name); });

// A thread that keeps more blocks in flight than its cache holds sees its
// cache grow by a batch each time a list that spilled runs dry again, so
// that in the end its blocks stay in its cache; never past the bound of a
// list, whatever it holds in flight.
TEST_F(PoolThreads, CacheGrowsToTheBlocksInFlightUpToItsBound) {
  const Snapshot before = snapshot();
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 64 * 1024, 64 * 1024, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  struct Round {
    int blocks;
    uint64_t length;
  };
  // 600 of 64 bytes fit a list's 64 KiB; 5000 of 32 bytes pass its 2,048
  // blocks; 1000 of 256 pass its 64 KiB.
  const Round rounds[] = {{600, 64}, {5000, 32}, {1000, 256}};
  for (const Round &r : rounds) {
    SCOPED_TRACE(r.length);
    const uint64_t block = zyn::memory::kibble_size(zyn::memory::kibble_class(r.length));
    uint64_t cached_after = 0;
    run_bounded(limit(), [&] {
      std::thread([&] {
        std::vector<void *> v(static_cast<size_t>(r.blocks));
        for (int cycle = 0; cycle < 60; ++cycle) {
          for (void *&b : v) b = vmalloc_handler(p, r.length, 0);
          for (void *b : v) vmfree_handler(p, b, r.length, 0);
        }
        cached_after = p->in_use - zyn::memory::pool_in_use(p);  // on this thread's cache
        EXPECT_EQ(0u, zyn::memory::pool_in_use(p));
      }).join();
    });
    uint64_t most = zyn::memory::kCacheListBytes / block;
    if (most > zyn::memory::kCacheListMost) most = zyn::memory::kCacheListMost;
    EXPECT_GE(cached_after, std::min<uint64_t>(static_cast<uint64_t>(r.blocks), most - zyn::memory::kCacheBatch) * block);
    EXPECT_LE(cached_after, most * block);
    EXPECT_EQ(0u, p->in_use) << "the thread's end gave its cache back";
  }
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(before, snapshot());
}

INSTANTIATE_TEST_SUITE_P(Pools, ThreadCaches, testing::Values(CacheCase{"Kibbles", 0}, CacheCase{"Fixed", 48}),
                         [](const testing::TestParamInfo<CacheCase> &i) { return std::string(i.param.name); });

// Eight threads share a kibbles pool and a fixed pool that start with one
// small puddle, so every cache refills many times over from a pool that
// grows under it; half of each thread's blocks are freed by another thread.
TEST_F(PoolThreads, EightThreadsGrowSharedPoolsThroughTheirCaches) {
  const Snapshot before = snapshot();
  MemoryPool *kib = nullptr, *cells = nullptr;
  ASSERT_EQ(0, wmtpc(&kib, 1024, 1024, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  ASSERT_EQ(0, wmtpcf(&cells, 40, 8, 8, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  constexpr int kThreads = 8, kEach = 600;
  struct Block {
    MemoryPool *pool;
    char *at;
    uint64_t length;
    uint8_t seed;
  };
  std::vector<std::vector<Block>> blocks(kThreads);
  std::vector<int> failures(kThreads, 0);
  auto give = [&](const Block &b, int t) {
    if (!pattern_intact(b.at, b.length, b.seed)) ++failures[static_cast<size_t>(t)];
    vmfree_handler(b.pool, b.at, b.length, 0);
  };
  run_bounded(limit(), [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<Block> &v = blocks[static_cast<size_t>(t)];
        for (int i = 0; i < kEach; ++i) {
          const bool cell = i % 3 == 0;
          const uint64_t length = cell ? 40 : 1 + static_cast<uint64_t>(i * 37 + t) % 256;
          MemoryPool *p = cell ? cells : kib;
          char *at = static_cast<char *>(vmalloc_handler(p, length, 0));
          if (!at) {
            ++failures[static_cast<size_t>(t)];
            continue;
          }
          const auto seed = static_cast<uint8_t>(t * 7 + i);
          fill_pattern(at, length, seed);
          v.push_back({p, at, length, seed});
        }
        // Its odd blocks now; the rest after every thread is done.
        for (size_t i = 1; i < v.size(); i += 2) give(v[i], t);
      });
    }
    for (auto &th : threads) th.join();
    threads.clear();
    // The even blocks, each by the next thread.
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const std::vector<Block> &v = blocks[static_cast<size_t>((t + 1) % kThreads)];
        for (size_t i = 0; i < v.size(); i += 2) give(v[i], t);
      });
    }
    for (auto &th : threads) th.join();
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[static_cast<size_t>(t)]) << "thread " << t;
  EXPECT_GT(kib->puddle_count, 8u);
  EXPECT_GT(cells->puddle_count, 8u);
  EXPECT_EQ(0u, kib->in_use);
  EXPECT_EQ(0u, cells->in_use);
  EXPECT_EQ(0, wmpoold(kib));
  EXPECT_EQ(0, wmpoold(cells));
  EXPECT_EQ(before, snapshot());
}

}  // namespace
}  // namespace memtest

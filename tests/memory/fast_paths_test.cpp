// The inline common cases of allocating and freeing (memory_fast_paths.h),
// which the call points are built on: the kibble class computed without the
// table, the counters at their limit and the peaks, the bump that runs past
// its puddle, and frees checked against the puddles as soon as the debug
// setting asks for it, in pools that already exist.
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "memory_fast_paths.h"
#include "memory_fixture.h"
#include "memory_line_buffer.h"
#include "memory_snapshots.h"
#include "vm_internal.h"

namespace memtest {
namespace {

using FastPaths = MemoryTest;

TEST(KibbleClass, IsTheTableForEveryLength) {
  for (uint64_t n = 1; n <= 256; ++n)
    ASSERT_EQ(zyn::memory::vm_klogs[(n - 1) / 16], zyn::memory::kibble_class(n)) << "length " << n;
}

// Both forms (the call point, the inline one) for each pool kind the fast
// paths serve.
struct Way {
  const char *name;
  bool inline_form;
};
constexpr Way kWays[] = {{"call point", false}, {"inline", true}};

void *take(const Way &w, MemoryPool *p, uint64_t n, int32_t flags = 0) {
  return w.inline_form ? zyn::memory::allocate(p, n, flags) : vmalloc_handler(p, n, flags);
}
void give(const Way &w, MemoryPool *p, void *b, uint64_t n, int32_t flags = 0) {
  w.inline_form ? zyn::memory::release(p, b, n, flags) : vmfree_handler(p, b, n, flags);
}

TEST_F(FastPaths, InUseStopsAtItsLargestValueAndThePeaksFollow) {
  for (const Way &w : kWays) {
    MemoryPool *kib = nullptr, *cells = nullptr, *bump = nullptr;
    ASSERT_EQ(0, wmtpc(&kib, 16 * K, 16 * K, 0, &main_task_));
    ASSERT_EQ(0, wmtpcf(&cells, 64, 32, 32, 0, &main_task_));
    ASSERT_EQ(0, wmtpc(&bump, 16 * K, 16 * K, static_cast<int32_t>(WM_NOFRE), &main_task_));
    // Each pool's first block comes from its routine, so that the next one
    // is a fast-path case; then the counter is set near its limit.
    void *first[] = {take(w, kib, 200), take(w, cells, 64), take(w, bump, 200)};
    give(w, kib, first[0], 200);
    give(w, cells, first[1], 64);
    for (MemoryPool *p : {kib, cells, bump}) {
      p->in_use = 0xFFFFFFF0u;
      p->peak = p->listing_peak = 5;
      ASSERT_NE(nullptr, take(w, p, p == cells ? 64 : 200)) << w.name;
      EXPECT_EQ(0xFFFFFFFFu, p->in_use) << w.name;
      EXPECT_EQ(0xFFFFFFFFu, p->peak) << w.name;
      EXPECT_EQ(0xFFFFFFFFu, p->listing_peak) << w.name;
    }
    for (MemoryPool *p : {kib, cells, bump}) EXPECT_EQ(0, wmpoold(p));
  }
}

TEST_F(FastPaths, PeaksOnlyRise) {
  for (const Way &w : kWays) {
    MemoryPool *p = nullptr;
    ASSERT_EQ(0, wmtpc(&p, 16 * K, 16 * K, 0, &main_task_));
    void *a = take(w, p, 32), *b = take(w, p, 64);
    give(w, p, a, 32);
    give(w, p, b, 64);
    // Both now come from the lists: the fast path.
    a = take(w, p, 32);
    b = take(w, p, 64);
    EXPECT_EQ(96u, p->in_use) << w.name;
    EXPECT_EQ(96u, p->peak) << w.name;
    give(w, p, b, 64);
    a = take(w, p, 20);
    EXPECT_EQ(64u, p->in_use) << w.name;
    EXPECT_EQ(96u, p->peak) << w.name;
    EXPECT_EQ(96u, p->listing_peak) << w.name;
    EXPECT_EQ(0, wmpoold(p));
  }
}

// Blocks of a nofree pool carved through the end of its first puddle and
// on into later ones: no block overlaps another or leaves its puddle, each
// keeps what was written into it, and in-use counts every rounded length.
TEST_F(FastPaths, BumpPastThePuddleTakesTheSlowPath) {
  for (const Way &w : kWays) {
    MemoryPool *p = nullptr;
    ASSERT_EQ(0, wmtpc(&p, 8 * K, 8 * K, static_cast<int32_t>(WM_NOFRE), &main_task_));
    struct Block {
      char *at;
      uint64_t length;
    };
    std::vector<Block> blocks;
    uint64_t counted = 0;
    for (int i = 0; i < 60; ++i) {
      const uint64_t n = 1 + (uint64_t(i) * 397) % 1000;
      char *b = static_cast<char *>(take(w, p, n));
      ASSERT_NE(nullptr, b) << w.name << " block " << i;
      fill_pattern(b, n, uint8_t(i));
      blocks.push_back({b, n});
      counted += (n + 7) & ~uint64_t{7};
    }
    EXPECT_GT(p->puddle_count, 3u) << w.name;
    EXPECT_EQ(counted, p->in_use) << w.name;
    std::set<std::pair<char *, char *>> ranges;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const Block &b = blocks[i];
      EXPECT_TRUE(pattern_intact(b.at, b.length, uint8_t(i))) << w.name << " block " << i;
      bool inside = false;
      for (Puddle *d = p->puddles; d; d = d->next)
        inside |= b.at >= d->address && b.at + b.length <= d->address + d->length;
      EXPECT_TRUE(inside) << w.name << " block " << i;
      auto next = ranges.lower_bound({b.at, nullptr});
      if (next != ranges.end()) {
        EXPECT_LE(b.at + b.length, next->first) << w.name << " block " << i;
      }
      if (next != ranges.begin()) {
        EXPECT_LE(std::prev(next)->second, b.at) << w.name << " block " << i;
      }
      ranges.insert({b.at, b.at + b.length});
    }
    EXPECT_EQ(0, wmpoold(p));
  }
}

// SCANFREES set while the pools exist: the next free of storage that is not
// the pool's is caught (a bad free ends on the crash path), and the pool's
// own blocks are still taken back.
TEST_F(FastPaths, ScanFreesAppliesAtOnceToPoolsThatExist) {
  for (const Way &w : kWays) {
    MemoryPool *kib = nullptr, *cells = nullptr;
    ASSERT_EQ(0, wmtpc(&kib, 16 * K, 16 * K, 0, &main_task_));
    ASSERT_EQ(0, wmtpcf(&cells, 64, 32, 32, 0, &main_task_));
    void *a = take(w, kib, 100), *c = take(w, cells, 64);
    give(w, kib, a, 100);  // unchecked: the setting is off
    give(w, cells, c, 64);
    a = take(w, kib, 100);
    c = take(w, cells, 64);

    ASSERT_EQ(0, vmo_wmdebug("SCANFREES", 9));
    alignas(16) static char foreign[256];
    EXPECT_EXIT(give(w, kib, foreign, 100), testing::ExitedWithCode(5), "") << w.name;
    EXPECT_EXIT(give(w, cells, foreign, 64), testing::ExitedWithCode(5), "") << w.name;

    const uint32_t kibble_bytes = kib->kibble_bytes;
    give(w, kib, a, 100);
    give(w, cells, c, 64);
    EXPECT_EQ(0, bad_frees_) << w.name;
    EXPECT_EQ(0u, kib->in_use) << w.name;
    EXPECT_EQ(0u, cells->in_use) << w.name;
    EXPECT_EQ(kibble_bytes + 128, kib->kibble_bytes) << w.name;
    EXPECT_EQ(a, kib->kibble_lists[3]) << w.name;
    EXPECT_EQ(c, cells->cell_list) << w.name;

    ASSERT_EQ(0, vmo_wmdebug("NOSCANFREES", 11));
    EXPECT_EQ(0, wmpoold(kib));
    EXPECT_EQ(0, wmpoold(cells));
  }
}

// The setting as each pool sees it: pools that exist when it comes on and
// THRDSAFE pools created while it is on check their frees from the first
// one; switching it off again stops the checks in every pool, so a block of
// another pool is taken back unchecked, as it was before the setting.
TEST_F(FastPaths, ScanFreesFollowsTheSettingInEveryOrdinaryPool) {
  alignas(16) static char foreign[256];
  struct Kind {
    const char *name;
    uint32_t flags;
    uint64_t element;
  } kinds[] = {{"kibbles", 0, 0}, {"fixed", 0, 64}, {"THRDSAFE kibbles", WM_THRDSAFE, 0},
               {"THRDSAFE fixed", WM_THRDSAFE, 64}};
  std::vector<MemoryPool *> pools(std::size(kinds));
  auto make = [&](size_t i) {
    const Kind &k = kinds[i];
    if (k.element) ASSERT_EQ(0, wmtpcf(&pools[i], k.element, 32, 32, static_cast<int32_t>(k.flags), &main_task_));
    else ASSERT_EQ(0, wmtpc(&pools[i], 16 * K, 16 * K, static_cast<int32_t>(k.flags), &main_task_));
  };
  // Any debug bit makes the pools made under it debug pools with checks of
  // their own, except THRDSAFE pools; the others exist before the setting.
  for (size_t i = 0; i < pools.size(); ++i)
    if (!(kinds[i].flags & WM_THRDSAFE)) make(i);
  ASSERT_EQ(0, vmo_wmdebug("SCANFREES", 9));
  for (size_t i = 0; i < pools.size(); ++i)
    if (kinds[i].flags & WM_THRDSAFE) make(i);
  for (size_t i = 0; i < pools.size(); ++i) {
    const Kind &k = kinds[i];
    MemoryPool *p = pools[i];
    ASSERT_NE(WM_TYPE_DEBUG, p->type) << k.name;
    void *own = vmalloc_handler(p, 64, 0);
    ASSERT_NE(nullptr, own) << k.name;
    EXPECT_EXIT(vmfree_handler(p, foreign, 64, 0), testing::ExitedWithCode(5), "") << k.name;
    vmfree_handler(p, own, 64, 0);
    EXPECT_EQ(0u, zyn::memory::pool_in_use(p)) << k.name;
  }
  EXPECT_EQ(0, bad_frees_);

  ASSERT_EQ(0, vmo_wmdebug("NOSCANFREES", 11));
  // Each pool takes a block of the next one: no longer checked, it is the
  // block the pool hands out next (from its list, or from the running
  // thread's cache of a THRDSAFE pool once the process has threads).
  for (size_t i = 0; i < pools.size(); ++i) {
    MemoryPool *p = pools[i], *other = pools[(i + 1) % pools.size()];
    void *block = vmalloc_handler(other, 64, 0);
    ASSERT_NE(nullptr, block) << kinds[i].name;
    vmfree_handler(p, block, 64, 0);
    EXPECT_EQ(block, vmalloc_handler(p, 64, 0)) << kinds[i].name;
  }
  EXPECT_EQ(0, bad_frees_);
  for (MemoryPool *p : pools) EXPECT_EQ(0, wmpoold(p));
}

// The counters against a model through long random runs: in-use is the
// bytes of the live blocks in the sizes the type uses, the peak its highest
// value since the pool was made, reset or flushed, the listing peak since
// the last pool list. Flushes and pool lists lower the peaks in the middle
// of a run, so a fast path that trusts a stale lower bound misses a rise.
// THRDSAFE pools take the common case without their mutex while the
// process has one thread: each run is made again once a thread was
// started, when they take blocks through the thread's cache.
TEST_F(FastPaths, CountersFollowTheModelThroughFlushesListingsAndResets) {
  struct Kind {
    const char *name;
    uint32_t flags;
    uint64_t cell;  // fixed pools
    uint64_t largest;
  } kinds[] = {{"kibbles", 0, 0, 600}, {"THRDSAFE kibbles", WM_THRDSAFE, 0, 600}, {"fixed", 0, 48, 48},
               {"THRDSAFE fixed", WM_THRDSAFE, 48, 48}, {"nofree", WM_NOFRE, 0, 300}};
  auto real_size = [](const Kind &k, uint64_t n) -> uint64_t {
    if (k.cell) return k.cell;
    if (k.flags & WM_NOFRE) return (n + 7) & ~uint64_t{7};
    if (n <= 256) return zyn::memory::kibble_size(zyn::memory::kibble_class(n));
    return (n + 255) / 256 * 256;
  };
  VmLineBuffer list;
  buffinit(&list, 0, [](VmLineBuffer *, const char *, int32_t) {});
  // Once the process has a thread, a THRDSAFE pool's small blocks go
  // through the running thread's cache, which holds at most 128 blocks of
  // each class.
  constexpr uint64_t kCacheBound = 128 * (16 + 32 + 64 + 128 + 256);
  auto run = [&](const Way &w, const Kind &k) {
    const bool cached = !zyn::memory::single_threaded() && (k.flags & WM_THRDSAFE);
    MemoryPool *p = nullptr;
    if (k.cell) ASSERT_EQ(0, wmtpcf(&p, k.cell, 16, 16, static_cast<int32_t>(k.flags), &main_task_));
    else ASSERT_EQ(0, wmtpc(&p, 4 * K, 4 * K, static_cast<int32_t>(k.flags), &main_task_));
    std::mt19937_64 rng(1234 + k.flags + k.cell);
    std::map<char *, uint64_t> live;  // block -> length asked
    uint64_t in_use = 0, peak = 0, listing = 0;
    for (int step = 0; step < 4000; ++step) {
      const unsigned r = rng() % 100;
      if (r < 1) {
        zyn::memory::vmflush_pool(p);
        peak = in_use;
      } else if (r < 2) {
        vmpoollist(&list);
        listing = in_use;
      } else if (r < 3 && (k.flags & WM_NOFRE)) {
        ASSERT_EQ(0, wmpoolr(p));
        live.clear();
        in_use = peak = listing = 0;
      } else if (r < 50 || live.empty() || (k.flags & WM_NOFRE)) {
        const uint64_t n = 1 + rng() % k.largest;
        char *b = static_cast<char *>(take(w, p, n));
        ASSERT_NE(nullptr, b) << "step " << step;
        live[b] = n;
        in_use += real_size(k, n);
        peak = std::max(peak, in_use);
        listing = std::max(listing, in_use);
      } else {
        auto it = live.begin();
        std::advance(it, static_cast<long>(rng() % live.size()));
        give(w, p, it->first, it->second);
        in_use -= real_size(k, it->second);
        live.erase(it);
      }
      ASSERT_EQ(in_use, zyn::memory::pool_in_use(p)) << "step " << step;
      if (!cached) {
        ASSERT_EQ(in_use, p->in_use) << "step " << step;
        ASSERT_EQ(peak, p->peak) << "step " << step;
        ASSERT_EQ(listing, p->listing_peak) << "step " << step;
      } else {  // the field and its peaks also count the blocks in the thread's cache
        ASSERT_LE(in_use, p->in_use) << "step " << step;
        ASSERT_LE(p->in_use, in_use + kCacheBound) << "step " << step;
        ASSERT_LE(std::max<uint64_t>(peak, p->in_use), p->peak) << "step " << step;
        ASSERT_LE(p->peak, peak + kCacheBound) << "step " << step;
        ASSERT_LE(std::max<uint64_t>(listing, p->in_use), p->listing_peak) << "step " << step;
        ASSERT_LE(p->listing_peak, listing + kCacheBound) << "step " << step;
      }
      ASSERT_LE(p->peak_floor, std::min(p->peak, p->listing_peak)) << "step " << step;
    }
    EXPECT_EQ(0, wmpoold(p));
  };
  for (const char *phase : {"", ", after a thread"}) {
    if (*phase) std::thread([] {}).join();
    for (const Way &w : kWays)
      for (const Kind &k : kinds) {
        SCOPED_TRACE(std::string(w.name) + ", " + k.name + phase);
        run(w, k);
      }
  }
}

}  // namespace
}  // namespace memtest

// Small allocations, fixed cells, reallocation and bump allocation through
// the memory manager's pools, beside the general allocator a user would
// pick. One peer per program (glibc, mimalloc or jemalloc), chosen when it
// is built, because the last two replace malloc in the whole process.
//
// Ours go through the call points (vmalloc_handler, vmfree_handler) and,
// in the "_inline" rows, through their inline form (memory_fast_paths.h)
// that a caller on a hot path includes, as std::pmr's resources are inline.
//
// Names are <pair>/<ours...|peer>; tools/bench-pairs.py prints each of ours
// beside each peer with the ratio of their medians. Each run's label says
// whether the allocator is thread-safe: the plain pools are not (their
// callers serialise), THRDSAFE pools, glibc, mimalloc and jemalloc are, so
// the thread-safe pools are the like-for-like figures. While a process has
// never started a second thread, THRDSAFE pools and glibc's malloc both
// skip their locks; each "threaded" program starts (and ends) a thread
// first, so both lock as they do in the supervisor, and adds rows where ten
// threads allocate and free at once in the same pools ("/threads:10"), each
// with blocks of its own. The Scale rows (10 to 10^5 blocks live at once)
// are pairs of their own per count: Scale/10 is where a pool's fixed costs
// show.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <memory_resource>
#include <thread>
#include <vector>

#include "base_gcb.h"
#include "memory_debug.h"
#include "memory_fast_paths.h"
#include "memory_services.h"

#if defined(ZYN_BENCH_PEER_MIMALLOC)
#include <mimalloc.h>
#define PEER_NAME "mimalloc"
static void *peer_malloc(size_t n) { return mi_malloc(n); }
static void peer_free(void *p) { mi_free(p); }
static void *peer_realloc(void *p, size_t n) { return mi_realloc(p, n); }
#elif defined(ZYN_BENCH_PEER_JEMALLOC)
#include <jemalloc/jemalloc.h>
#define PEER_NAME "jemalloc"
static void *peer_malloc(size_t n) { return mallocx(n, 0); }
static void peer_free(void *p) { dallocx(p, 0); }
static void *peer_realloc(void *p, size_t n) { return rallocx(p, n, 0); }
#else
#define PEER_NAME "glibc"
#define PEER_GLIBC
static void *peer_malloc(size_t n) { return malloc(n); }
static void peer_free(void *p) { free(p); }
static void *peer_realloc(void *p, size_t n) { return realloc(p, n); }
#endif

namespace {

constexpr int kBatch = 1000;
constexpr uint64_t kSizes[] = {16, 24, 32, 48, 64, 100, 128, 200, 256, 40};
constexpr uint64_t kCell = 64;

// The memory manager, booted once without a task manager or kernel.
struct Manager {
  GCB gcb{};
  VM_GCB vm{};
  MemoryPool *kibbles = nullptr;
  MemoryPool *cells = nullptr;
  MemoryPool *bump = nullptr;
  MemoryPool *kibbles_safe = nullptr;
  MemoryPool *cells_safe = nullptr;
  MemoryPool *debug = nullptr;
  Manager() {
    gcb.vm_gcb = &vm;
    v_global_gcb_anchor = &gcb;
    vminitbc();
    vminit();
    wmtpc(&kibbles, 64 * 1024, 256 * 1024, 0, nullptr);
    wmtpcf(&cells, kCell, 2048, 2048, 0, nullptr);
    wmtpc(&kibbles_safe, 64 * 1024, 256 * 1024, static_cast<int32_t>(WM_THRDSAFE), nullptr);
    wmtpcf(&cells_safe, kCell, 2048, 2048, static_cast<int32_t>(WM_THRDSAFE), nullptr);
    wmtpc(&bump, 256 * 1024, 256 * 1024, static_cast<int32_t>(WM_NOFRE), nullptr);
    // A pool made under the CHECK setting: every call is checked and
    // recorded; the setting is put back for the pools above.
    static const char kCheck[] = "CHECK", kNoCheck[] = "NOCHECK";
    if (vmoparse(nullptr, kCheck, sizeof kCheck - 1) == 0) {
      wmtpc(&debug, 64 * 1024, 256 * 1024, 0, nullptr);
      vmoparse(nullptr, kNoCheck, sizeof kNoCheck - 1);
    }
  }
};

Manager &manager() {
  static Manager m;
  return m;
}

#if defined(ZYN_BENCH_THREADED)
constexpr const char *kSafe = "thread-safe, threads started";
#else
constexpr const char *kSafe = "thread-safe";
#endif
constexpr const char *kUnsafe = "not thread-safe";

// The call points, or their inline form.
template <bool Inline>
void *take(MemoryPool *p, uint64_t n) {
  return Inline ? zyn::memory::allocate(p, n, 0) : vmalloc_handler(p, n, 0);
}
template <bool Inline>
void give(MemoryPool *p, void *b, uint64_t n) {
  Inline ? zyn::memory::release(p, b, n, 0) : vmfree_handler(p, b, n, 0);
}

// Mixed sizes (kSizes), or one size when `only` is set.
template <bool Inline = false>
void small_pool(benchmark::State &state, MemoryPool *p, uint64_t only = 0) {
  std::vector<void *> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = take<Inline>(p, only ? only : kSizes[i % 10]);
    for (int i = 0; i < kBatch; ++i) give<Inline>(p, blocks[i], only ? only : kSizes[i % 10]);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void peer_small(benchmark::State &state, uint64_t only = 0) {
  state.SetLabel(kSafe);
  std::vector<void *> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = peer_malloc(only ? only : kSizes[i % 10]);
    for (int i = 0; i < kBatch; ++i) peer_free(blocks[i]);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
void BM_Small_Peer(benchmark::State &state) { peer_small(state); }

void BM_Small_Kibbles(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  small_pool(state, manager().kibbles);
}
void BM_Small_Kibbles_Inline(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  small_pool<true>(state, manager().kibbles);
}
void BM_Small_Kibbles_Thrdsafe(benchmark::State &state) {
  state.SetLabel(kSafe);
  small_pool(state, manager().kibbles_safe);
}

// The checked pool: a good free finds its record and checks its pads
// without writing any error text.
void BM_Small_Debug(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  if (!manager().debug) return state.SkipWithError("no checked pool");
  small_pool(state, manager().debug);
}

// 64-byte blocks only: one kibble class.
void BM_Small64_Kibbles(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  small_pool(state, manager().kibbles, kCell);
}
void BM_Small64_Kibbles_Inline(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  small_pool<true>(state, manager().kibbles, kCell);
}
void BM_Small64_Kibbles_Thrdsafe(benchmark::State &state) {
  state.SetLabel(kSafe);
  small_pool(state, manager().kibbles_safe, kCell);
}
void BM_Small64_Peer(benchmark::State &state) { peer_small(state, kCell); }

template <bool Inline = false>
void cells_pool(benchmark::State &state, MemoryPool *p) {
  std::vector<void *> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = take<Inline>(p, kCell);
    for (int i = 0; i < kBatch; ++i) give<Inline>(p, blocks[i], kCell);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Cells_Fixed(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  cells_pool(state, manager().cells);
}
void BM_Cells_Fixed_Inline(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  cells_pool<true>(state, manager().cells);
}
void BM_Cells_Fixed_Thrdsafe(benchmark::State &state) {
  state.SetLabel(kSafe);
  cells_pool(state, manager().cells_safe);
}

void BM_Cells_Peer(benchmark::State &state) {
  state.SetLabel(kSafe);
  std::vector<void *> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = peer_malloc(kCell);
    for (int i = 0; i < kBatch; ++i) peer_free(blocks[i]);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// A block grown step by step from 16 bytes to 8 KiB, then freed.
void BM_Grow_Kibbles(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  MemoryPool *p = manager().kibbles;
  for (auto _ : state) {
    uint64_t n = 16;
    void *b = vmalloc_handler(p, n, 0);
    while (n < 8192) {
      void *out = nullptr;
      wmrealc(p, b, n, &out, n + n / 2, 0);
      b = out;
      n += n / 2;
    }
    benchmark::DoNotOptimize(b);
    vmfree_handler(p, b, n, 0);
  }
}

void BM_Grow_Peer(benchmark::State &state) {
  state.SetLabel(kSafe);
  for (auto _ : state) {
    size_t n = 16;
    void *b = peer_malloc(n);
    while (n < 8192) {
      n += n / 2;
      b = peer_realloc(b, n);
    }
    benchmark::DoNotOptimize(b);
    peer_free(b);
  }
}

// Scale: n blocks of mixed sizes live at once (10 to 10^5), then freed,
// so that a cost growing with the blocks a pool holds shows per block.
template <typename Take, typename Give>
void scale(benchmark::State &state, Take take_block, Give give_block) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<void *> blocks(n);
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) blocks[i] = take_block(kSizes[i % 10]);
    for (size_t i = 0; i < n; ++i) {
      if (!blocks[i]) return state.SkipWithError("no storage");
      give_block(blocks[i], kSizes[i % 10]);
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
void pool_scale(benchmark::State &state, MemoryPool *p) {
  scale(state, [p](uint64_t n) { return vmalloc_handler(p, n, 0); },
        [p](void *b, uint64_t n) { vmfree_handler(p, b, n, 0); });
}
void BM_Scale_Kibbles(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  pool_scale(state, manager().kibbles);
}
void BM_Scale_Kibbles_Thrdsafe(benchmark::State &state) {
  state.SetLabel(kSafe);
  pool_scale(state, manager().kibbles_safe);
}
void BM_Scale_Peer(benchmark::State &state) {
  state.SetLabel(kSafe);
  scale(state, [](uint64_t n) { return peer_malloc(n); }, [](void *b, uint64_t) { peer_free(b); });
}

#if defined(PEER_GLIBC) && !defined(ZYN_BENCH_THREADED)
// Bump allocation, released all at once.
template <bool Inline>
void bump_pool(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  MemoryPool *p = manager().bump;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(take<Inline>(p, kSizes[i % 10]));
    wmpoolr(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
void BM_Bump_Nofree(benchmark::State &state) { bump_pool<false>(state); }
void BM_Bump_Nofree_Inline(benchmark::State &state) { bump_pool<true>(state); }

void BM_Bump_Monotonic(benchmark::State &state) {
  state.SetLabel(kUnsafe);
  // Its own initial buffer, as large as the pool's first puddle.
  static std::byte buffer[256 * 1024];
  std::pmr::monotonic_buffer_resource resource(buffer, sizeof buffer);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(resource.allocate(kSizes[i % 10], 8));
    resource.release();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
#endif

#if defined(ZYN_BENCH_THREADED)
// Ten threads at once in one THRDSAFE pool, beside ten threads in the peer
// (glibc, mimalloc or jemalloc: each has its program), also with 10 to
// 10^5 blocks of each thread live at once.
BENCHMARK(BM_Small_Kibbles_Thrdsafe)->Name("Small/ours_kibbles_thrdsafe")->Threads(10);
BENCHMARK(BM_Small_Peer)->Name("Small/" PEER_NAME)->Threads(10);
BENCHMARK(BM_Small64_Kibbles_Thrdsafe)->Name("Small64/ours_kibbles_thrdsafe")->Threads(10);
BENCHMARK(BM_Small64_Peer)->Name("Small64/" PEER_NAME)->Threads(10);
BENCHMARK(BM_Cells_Fixed_Thrdsafe)->Name("Cells/ours_fixed_thrdsafe")->Threads(10);
BENCHMARK(BM_Cells_Peer)->Name("Cells/" PEER_NAME)->Threads(10);
BENCHMARK(BM_Scale_Kibbles_Thrdsafe)->Name("Scale/ours_kibbles_thrdsafe")->Arg(10)->Arg(1000)->Arg(100000)->Threads(10);
BENCHMARK(BM_Scale_Peer)->Name("Scale/" PEER_NAME)->Arg(10)->Arg(1000)->Arg(100000)->Threads(10);
#endif
BENCHMARK(BM_Small_Kibbles)->Name("Small/ours_kibbles");
BENCHMARK(BM_Small_Kibbles_Inline)->Name("Small/ours_kibbles_inline");
BENCHMARK(BM_Small_Kibbles_Thrdsafe)->Name("Small/ours_kibbles_thrdsafe");
BENCHMARK(BM_Small_Debug)->Name("Small/ours_debug_check");
BENCHMARK(BM_Small_Peer)->Name("Small/" PEER_NAME);
BENCHMARK(BM_Small64_Kibbles)->Name("Small64/ours_kibbles");
BENCHMARK(BM_Small64_Kibbles_Inline)->Name("Small64/ours_kibbles_inline");
BENCHMARK(BM_Small64_Kibbles_Thrdsafe)->Name("Small64/ours_kibbles_thrdsafe");
BENCHMARK(BM_Small64_Peer)->Name("Small64/" PEER_NAME);
BENCHMARK(BM_Cells_Fixed)->Name("Cells/ours_fixed");
BENCHMARK(BM_Cells_Fixed_Inline)->Name("Cells/ours_fixed_inline");
BENCHMARK(BM_Cells_Fixed_Thrdsafe)->Name("Cells/ours_fixed_thrdsafe");
BENCHMARK(BM_Cells_Peer)->Name("Cells/" PEER_NAME);
BENCHMARK(BM_Grow_Kibbles)->Name("Grow/ours_kibbles");
BENCHMARK(BM_Grow_Peer)->Name("Grow/" PEER_NAME);
BENCHMARK(BM_Scale_Kibbles)->Name("Scale/ours_kibbles")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Scale_Kibbles_Thrdsafe)->Name("Scale/ours_kibbles_thrdsafe")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Scale_Peer)->Name("Scale/" PEER_NAME)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000);
#if defined(PEER_GLIBC) && !defined(ZYN_BENCH_THREADED)
BENCHMARK(BM_Bump_Nofree)->Name("Bump/ours_nofree");
BENCHMARK(BM_Bump_Nofree_Inline)->Name("Bump/ours_nofree_inline");
BENCHMARK(BM_Bump_Monotonic)->Name("Bump/pmr_monotonic");
#endif

}  // namespace

int main(int argc, char **argv) {
#if defined(ZYN_BENCH_THREADED)
  std::thread([] {}).join();
#endif
  manager();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

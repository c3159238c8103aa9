// Small allocations, fixed cells, reallocation and bump allocation through
// the memory manager's pools, beside the general allocator a user would
// pick. One peer per program (glibc, mimalloc or jemalloc), chosen when it
// is built, because the last two replace malloc in the whole process. The
// program ends with the ratio of each pool path to its peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory_resource>
#include <string>
#include <vector>

#include "boot_gcb.h"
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
// jemalloc leaves a zero size undefined here; the requests in this program start at 16 bytes.
static void *peer_malloc(size_t n) { return mallocx(n, 0); }
static void peer_free(void *p) { dallocx(p, 0); }
static void *peer_realloc(void *p, size_t n) { return rallocx(p, n, 0); }
#else
#define PEER_NAME "glibc"
static void *peer_malloc(size_t n) { return malloc(n); }
static void peer_free(void *p) { free(p); }
static void *peer_realloc(void *p, size_t n) { return realloc(p, n); }
#endif

namespace {

// Blocks held live at once in a batch. A multiple of ten, so each size in kSizes comes up exactly
// 100 times per batch.
constexpr int kBatch = 1000;
// The loops index this with a literal i % 10, so the entry count and that modulus must change
// together. The ten sizes add up to 908 bytes, which makes a batch 90,800 bytes.
constexpr uint64_t kSizes[] = {16, 24, 32, 48, 64, 100, 128, 200, 256, 40};
constexpr uint64_t kCell = 64;

// The memory manager, booted once without a task manager or kernel.
struct Manager {
  GCB gcb{};
  VM_GCB vm{};
  MemoryPool *kibbles = nullptr;
  MemoryPool *cells = nullptr;
  MemoryPool *bump = nullptr;
  Manager() {
    // The init calls below take no arguments, so the control blocks are linked and anchored
    // globally before them. The anchor points into this object, which therefore has to outlive
    // every use of the pools.
    gcb.vm_gcb = &vm;
    v_global_gcb_anchor = &gcb;
    vminitbc();
    vminit();
    wmtpc(&kibbles, 64 * 1024, 256 * 1024, 0, nullptr);
    // Cells are kCell bytes, the one size BM_Cells_Fixed asks for.
    wmtpcf(&cells, kCell, 2048, 2048, 0, nullptr);
    wmtpc(&bump, 256 * 1024, 256 * 1024, static_cast<int32_t>(WM_NOFRE), nullptr);
  }
};

Manager &manager() {
  // Built on the first call, which main makes before any benchmark runs; later calls return the
  // same pools.
  static Manager m;
  return m;
}

void BM_Small_Kibbles(benchmark::State &state) {
  MemoryPool *p = manager().kibbles;
  std::vector<void *> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = vmalloc_handler(p, kSizes[i % 10], 0);
    // Blocks go back in the order they were taken. The free call needs the length, so it uses the
    // same index as the allocation: block 13 is 48 bytes in both loops.
    for (int i = 0; i < kBatch; ++i) vmfree_handler(p, blocks[i], kSizes[i % 10], 0);
    benchmark::DoNotOptimize(blocks.data());
  }
  // One item is an allocation together with its free.
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Small_Peer(benchmark::State &state) {
  std::vector<void *> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = peer_malloc(kSizes[i % 10]);
    for (int i = 0; i < kBatch; ++i) peer_free(blocks[i]);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Cells_Fixed(benchmark::State &state) {
  MemoryPool *p = manager().cells;
  std::vector<void *> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = vmalloc_handler(p, kCell, 0);
    for (int i = 0; i < kBatch; ++i) vmfree_handler(p, blocks[i], kCell, 0);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Cells_Peer(benchmark::State &state) {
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
  MemoryPool *p = manager().kibbles;
  for (auto _ : state) {
    // Each step adds half, rounded down: 16, 24, 36, 54, 81, 121 and so on to 6927, then 10390,
    // where the loop ends. That is 16 reallocations, the last one passing 8 KiB.
    uint64_t n = 16;
    void *b = vmalloc_handler(p, n, 0);
    while (n < 8192) {
      void *out = nullptr;
      // Takes both the old and the new length, so n may only advance after the call.
      wmrealc(p, b, n, &out, n + n / 2, 0);
      b = out;
      n += n / 2;
    }
    benchmark::DoNotOptimize(b);
    // n is now the length of the last reallocation, 10390, not 8192.
    vmfree_handler(p, b, n, 0);
  }
}

void BM_Grow_Peer(benchmark::State &state) {
  for (auto _ : state) {
    size_t n = 16;
    void *b = peer_malloc(n);
    while (n < 8192) {
      // Advances first because realloc needs only the new length; the sequence of sizes is the
      // same as in BM_Grow_Kibbles.
      n += n / 2;
      b = peer_realloc(b, n);
    }
    benchmark::DoNotOptimize(b);
    peer_free(b);
  }
}

#if !defined(ZYN_BENCH_PEER_MIMALLOC) && !defined(ZYN_BENCH_PEER_JEMALLOC)
// Bump allocation, released all at once.
void BM_Bump_Nofree(benchmark::State &state) {
  MemoryPool *p = manager().bump;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(vmalloc_handler(p, kSizes[i % 10], 0));
    // Blocks are not freed singly, so without this each iteration would pile another 90,800 bytes
    // onto the pool.
    wmpoolr(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Bump_Monotonic(benchmark::State &state) {
  std::pmr::monotonic_buffer_resource resource(256 * 1024);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(resource.allocate(kSizes[i % 10], 8));
    // No initial buffer was supplied, so this returns the memory to the default resource and the
    // next iteration has to fetch it again.
    resource.release();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
#endif

BENCHMARK(BM_Small_Kibbles);
// The literals join into a name such as BM_Small_glibc. main builds the same string to find the
// time, so both must change together.
BENCHMARK(BM_Small_Peer)->Name("BM_Small_" PEER_NAME);
BENCHMARK(BM_Cells_Fixed);
BENCHMARK(BM_Cells_Peer)->Name("BM_Cells_" PEER_NAME);
BENCHMARK(BM_Grow_Kibbles);
BENCHMARK(BM_Grow_Peer)->Name("BM_Grow_" PEER_NAME);
#if !defined(ZYN_BENCH_PEER_MIMALLOC) && !defined(ZYN_BENCH_PEER_JEMALLOC)
BENCHMARK(BM_Bump_Nofree);
BENCHMARK(BM_Bump_Monotonic);
#endif

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    // Aggregate rows are skipped. Under repetitions each run overwrites the one before, so the
    // last repetition's time is kept.
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void ratio(const std::map<std::string, double> &t, const std::string &ours, const std::string &peer) {
  auto a = t.find(ours), b = t.find(peer);
  // A benchmark left out by a filter has no entry, and then no ratio is printed. The last test
  // avoids dividing by zero.
  if (a == t.end() || b == t.end() || b->second <= 0) return;
  printf("ratio %-18s / %-22s = %.2f (below 1: the pool is faster)\n", ours.c_str(), peer.c_str(),
         a->second / b->second);
}

}  // namespace

int main(int argc, char **argv) {
  manager();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ratio(reporter.times, "BM_Small_Kibbles", "BM_Small_" PEER_NAME);
  ratio(reporter.times, "BM_Cells_Fixed", "BM_Cells_" PEER_NAME);
  ratio(reporter.times, "BM_Grow_Kibbles", "BM_Grow_" PEER_NAME);
  // Prints nothing in the mimalloc and jemalloc builds, where the bump benchmarks are not
  // compiled.
  ratio(reporter.times, "BM_Bump_Nofree", "BM_Bump_Monotonic");
  benchmark::Shutdown();
  return 0;
}

// A call through a vector-call stub (destination table, use byte, slot
// load, indirect jump) against a direct call and a call through a function
// pointer, to the same routine. Every side adds 1 per call and must end
// with the number of calls made. Names are <pair>/<ours|anchor>, the form
// tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>

#include <cstring>

#include "boot_images.h"

extern "C" {
// This program's own anchor, which its stub reads, as a module's would.
GCB *v_global_gcb_anchor = nullptr;

// Kept out of line and opaque to the caller's optimiser, so the call is
// measured and not folded away.
#if defined(__clang__)
#define ZYN_OPAQUE __attribute__((noinline))
#else
#define ZYN_OPAQUE __attribute__((noipa))
#endif
ZYN_OPAQUE int64_t routine(int64_t a, int64_t b) {
  benchmark::DoNotOptimize(a);
  return a + b;
}
int64_t bench_target(int64_t a, int64_t b);  // the stub: destination 40, slot 2
}

namespace {

GCB gcb;
void *dest_table[kDestinations];
uint8_t use_array[kDestinations];
void *vector[kVectorHeaderWords + 3] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                        reinterpret_cast<void *>(&routine)};

void install() {
  gcb.dest_table = dest_table;
  gcb.use_array = use_array;
  dest_table[40] = vector + kVectorHeaderWords;
  v_global_gcb_anchor = &gcb;
}

// Every call added 1: a side that skipped or repeated calls did other work.
void check_sum(benchmark::State &state, int64_t x) {
  if (x != static_cast<int64_t>(state.iterations())) state.SkipWithError("the calls' sum is not their count");
}

void BM_stub(benchmark::State &state) {
  install();
  int64_t x = 0;
  for (auto _ : state) x = bench_target(x, 1);
  benchmark::DoNotOptimize(x);
  check_sum(state, x);
}
BENCHMARK(BM_stub)->Name("VectorCall/ours");

void BM_pointer(benchmark::State &state) {
  int64_t (*volatile fp)(int64_t, int64_t) = routine;
  int64_t x = 0;
  for (auto _ : state) x = fp(x, 1);
  benchmark::DoNotOptimize(x);
  check_sum(state, x);
}
BENCHMARK(BM_pointer)->Name("VectorCall/function_pointer");

void BM_direct(benchmark::State &state) {
  int64_t x = 0;
  for (auto _ : state) x = routine(x, 1);
  benchmark::DoNotOptimize(x);
  check_sum(state, x);
}
BENCHMARK(BM_direct)->Name("VectorCall/direct");

}  // namespace

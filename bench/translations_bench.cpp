// The run-time translations of TRANS_, per value of a table of 1024:
// byte-swapped doubles (vvgcvbs) beside __builtin_bswap64 on the image,
// little-endian ints (vvgsctint) beside __builtin_bswap32, and the IBM form
// (vvgcidbl) beside the utility routine it adapts (wzcidbl).
//
// Names are <pair>/<ours|anchor>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime_translations.h"
#include "util_foreign.h"

namespace {

constexpr size_t kValues = 1024;

std::vector<double> values() {
  std::vector<double> v(kValues);
  for (size_t k = 0; k < kValues; ++k) v[k] = (static_cast<double>(k) - 500.25) * 1.0e3 / 7.0;
  return v;
}

// The host image of each value: its big-endian bytes.
std::vector<uint8_t> host_images(const std::vector<double> &v) {
  std::vector<uint8_t> out(8 * v.size());
  for (size_t k = 0; k < v.size(); ++k) {
    const uint64_t bits = __builtin_bit_cast(uint64_t, v[k]);
    for (int b = 0; b < 8; ++b) out[8 * k + b] = static_cast<uint8_t>(bits >> (56 - 8 * b));
  }
  return out;
}

void swapped_ours(benchmark::State &state) {
  const std::vector<uint8_t> in = host_images(values());
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    for (size_t k = 0; k < kValues; ++k) vvgcvbs(&in[8 * k], 8, &out[8 * k], 8);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void swapped_anchor(benchmark::State &state) {
  const std::vector<uint8_t> in = host_images(values());
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    for (size_t k = 0; k < kValues; ++k) {
      uint64_t w;
      memcpy(&w, &in[8 * k], 8);
      w = __builtin_bswap64(w);
      memcpy(&out[8 * k], &w, 8);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void integer_ours(benchmark::State &state) {
  std::vector<uint8_t> in(4 * kValues), out(4 * kValues);
  for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<uint8_t>(k * 37);
  for (auto _ : state) {
    for (size_t k = 0; k < kValues; ++k) vvgsctint(&in[4 * k], 4, &out[4 * k], 4);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void integer_anchor(benchmark::State &state) {
  std::vector<uint8_t> in(4 * kValues), out(4 * kValues);
  for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<uint8_t>(k * 37);
  for (auto _ : state) {
    for (size_t k = 0; k < kValues; ++k) {
      uint32_t w;
      memcpy(&w, &in[4 * k], 4);
      w = __builtin_bswap32(w);
      memcpy(&out[4 * k], &w, 4);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void ibm_ours(benchmark::State &state) {
  const std::vector<uint8_t> in = host_images(values());
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    for (size_t k = 0; k < kValues; ++k) vvgcidbl(&in[8 * k], 8, &out[8 * k], 8);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void ibm_anchor(benchmark::State &state) {
  const std::vector<double> v = values();
  std::vector<uint8_t> out(8 * kValues);
  for (auto _ : state) {
    for (size_t k = 0; k < kValues; ++k) wzcidbl(v[k], &out[8 * k], 8);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

}  // namespace

BENCHMARK(swapped_ours)->Name("swapped_double/ours");
BENCHMARK(swapped_anchor)->Name("swapped_double/anchor");
BENCHMARK(integer_ours)->Name("little_endian_int/ours");
BENCHMARK(integer_anchor)->Name("little_endian_int/anchor");
BENCHMARK(ibm_ours)->Name("ibm_double/ours");
BENCHMARK(ibm_anchor)->Name("ibm_double/anchor");

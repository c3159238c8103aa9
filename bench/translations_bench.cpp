// The run-time translations of TRANS_, per value of a table of 1024:
// byte-swapped doubles (vvgcvbs) beside __builtin_bswap64 on the image,
// little-endian ints (vvgsctint) beside __builtin_bswap32, and the IBM form
// (vvgcidbl) beside the utility routine it adapts (wzcidbl).
//
// Both sides' tables are compared before the timing; a difference fails
// the run. Names are <pair>/<ours|anchor>, the form tools/bench-pairs.py
// reads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_outputs.h"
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

// Each side translates the whole table into `out`; the pairs compare their
// tables once before the timing.
struct Inputs {
  std::vector<double> doubles = values();
  std::vector<uint8_t> images = host_images(doubles);
  std::vector<uint8_t> ints = std::vector<uint8_t>(4 * kValues);
  Inputs() {
    for (size_t k = 0; k < ints.size(); ++k) ints[k] = static_cast<uint8_t>(k * 37);
  }
};
const Inputs &inputs() {
  static const Inputs in;
  return in;
}

void swapped_ours(const Inputs &in, uint8_t *out) {
  for (size_t k = 0; k < kValues; ++k) vvgcvbs(&in.images[8 * k], 8, &out[8 * k], 8);
}
void swapped_anchor(const Inputs &in, uint8_t *out) {
  for (size_t k = 0; k < kValues; ++k) {
    uint64_t w;
    memcpy(&w, &in.images[8 * k], 8);
    w = __builtin_bswap64(w);
    memcpy(&out[8 * k], &w, 8);
  }
}
void integer_ours(const Inputs &in, uint8_t *out) {
  for (size_t k = 0; k < kValues; ++k) vvgsctint(&in.ints[4 * k], 4, &out[4 * k], 4);
}
void integer_anchor(const Inputs &in, uint8_t *out) {
  for (size_t k = 0; k < kValues; ++k) {
    uint32_t w;
    memcpy(&w, &in.ints[4 * k], 4);
    w = __builtin_bswap32(w);
    memcpy(&out[4 * k], &w, 4);
  }
}
void ibm_ours(const Inputs &in, uint8_t *out) {
  for (size_t k = 0; k < kValues; ++k) vvgcidbl(&in.images[8 * k], 8, &out[8 * k], 8);
}
void ibm_anchor(const Inputs &in, uint8_t *out) {
  for (size_t k = 0; k < kValues; ++k) wzcidbl(in.doubles[k], &out[8 * k], 8);
}

using Translate = void (*)(const Inputs &, uint8_t *);

template <Translate kSide, Translate kOther, size_t kBytes>
void translate(benchmark::State &state) {
  const Inputs &in = inputs();
  std::vector<uint8_t> out(kBytes * kValues), other(kBytes * kValues);
  kSide(in, out.data());
  kOther(in, other.data());
  if (!zynbench::same_output(state, out, other, "translated values")) return;
  for (auto _ : state) {
    kSide(in, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

}  // namespace

BENCHMARK_TEMPLATE(translate, swapped_ours, swapped_anchor, 8)->Name("swapped_double/ours");
BENCHMARK_TEMPLATE(translate, swapped_anchor, swapped_ours, 8)->Name("swapped_double/anchor");
BENCHMARK_TEMPLATE(translate, integer_ours, integer_anchor, 4)->Name("little_endian_int/ours");
BENCHMARK_TEMPLATE(translate, integer_anchor, integer_ours, 4)->Name("little_endian_int/anchor");
BENCHMARK_TEMPLATE(translate, ibm_ours, ibm_anchor, 8)->Name("ibm_double/ours");
BENCHMARK_TEMPLATE(translate, ibm_anchor, ibm_ours, 8)->Name("ibm_double/anchor");

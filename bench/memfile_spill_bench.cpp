// A memory file's lookup of a held spill page (what every transfer of a
// spilled page starts with), in the member's page tree, beside
// std::unordered_map keyed by page, at 4 (the least a file keeps) to 2^16
// buffers: a file with many pages per request keeps as many buffers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "libio_buffers.h"
#include "memfile_internal.h"

namespace {

// The spill member's open with `n` held pages, as wcrsrv and wcread hang
// them into the file's tree.
struct SpillMember {
  explicit SpillMember(int64_t n) : blocks(static_cast<size_t>(n)) {
    open.wcpf = &file;
    for (int64_t i = 0; i < n; ++i) {
      blocks[static_cast<size_t>(i)].page = 3 * i + 1;
      wcbadd(&open, &blocks[static_cast<size_t>(i)]);
    }
  }
  WCPF file{};
  WCLF open{};
  std::vector<WCBC> blocks;
};

std::vector<int64_t> probes(int64_t n) {
  std::mt19937_64 random(7331);
  std::vector<int64_t> out(4096);
  for (int64_t &p : out) p = 3 * static_cast<int64_t>(random() % static_cast<uint64_t>(n)) + 1;
  return out;
}

void lookup_ours(benchmark::State &state) {
  const SpillMember member(state.range(0));
  const std::vector<int64_t> p = probes(state.range(0));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(zyn::memfiles::spill_block_of(&member.open, p[i++ & 4095]));
}

void lookup_anchor(benchmark::State &state) {
  std::vector<WCBC> blocks(static_cast<size_t>(state.range(0)));
  std::unordered_map<int64_t, WCBC *> map;
  for (size_t i = 0; i < blocks.size(); ++i) map[3 * static_cast<int64_t>(i) + 1] = &blocks[i];
  const std::vector<int64_t> p = probes(state.range(0));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(map.find(p[i++ & 4095]));
}

}  // namespace

BENCHMARK(lookup_ours)->Name("spill_page_lookup/ours")->RangeMultiplier(16)->Range(4, 1 << 16);
BENCHMARK(lookup_anchor)->Name("spill_page_lookup/anchor")->RangeMultiplier(16)->Range(4, 1 << 16);

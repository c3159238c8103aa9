// The page tree of a member file's buffer blocks (wcbadd, wcbdel and the
// lookup the schemes make) beside std::map and std::unordered_map keyed by
// page, at 10^3 to 10^6 blocks: a lookup of a held page, and one block
// taken out and put back under another page, as a read that reuses a block
// does. A memory file's lookup of a held spill page (what every transfer of
// a spilled page starts with) is the pair spill_page_lookup, at 4 (the
// least a file keeps) to 2^16 buffers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "libio_buffers.h"
#include "memfile_internal.h"

namespace {

struct Tree {
  explicit Tree(int64_t n) : blocks(static_cast<size_t>(n)) {
    open.wcpf = &file;
    for (int64_t i = 0; i < n; ++i) {
      blocks[static_cast<size_t>(i)].page = 2 * i + 1;
      wcbadd(&open, &blocks[static_cast<size_t>(i)]);
    }
  }
  WCBC *find(int64_t page) const {
    WCBC *b = file.tree_root;
    while (b && b->page != page) b = page < b->page ? b->left : b->right;
    return b;
  }
  WCPF file{};
  WCLF open{};
  std::vector<WCBC> blocks;
};

std::vector<int64_t> probes(int64_t n) {
  std::mt19937_64 random(8111);
  std::vector<int64_t> out(4096);
  for (int64_t &p : out) p = 2 * static_cast<int64_t>(random() % static_cast<uint64_t>(n)) + 1;
  return out;
}

void PageTreeLookup(benchmark::State &state) {
  const Tree tree(state.range(0));
  const std::vector<int64_t> p = probes(state.range(0));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tree.find(p[i++ & 4095]));
}

void SpillPageLookup(benchmark::State &state) {
  const Tree tree(state.range(0));
  const std::vector<int64_t> p = probes(state.range(0));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(zyn::memfiles::spill_block_of(&tree.open, p[i++ & 4095]));
}

void MapLookup(benchmark::State &state) {
  std::map<int64_t, WCBC *> map;
  std::vector<WCBC> blocks(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < blocks.size(); ++i) map[2 * static_cast<int64_t>(i) + 1] = &blocks[i];
  const std::vector<int64_t> p = probes(state.range(0));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(map.find(p[i++ & 4095]));
}

void HashLookup(benchmark::State &state) {
  std::unordered_map<int64_t, WCBC *> map;
  std::vector<WCBC> blocks(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < blocks.size(); ++i) map[2 * static_cast<int64_t>(i) + 1] = &blocks[i];
  const std::vector<int64_t> p = probes(state.range(0));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(map.find(p[i++ & 4095]));
}

void PageTreeReuse(benchmark::State &state) {
  Tree tree(state.range(0));
  const std::vector<int64_t> p = probes(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    WCBC *b = tree.find(p[i & 4095]);
    wcbdel(&tree.open, b);
    b->page = p[(i + 1) & 4095] + 1;  // an even page: not held
    wcbadd(&tree.open, b);
    wcbdel(&tree.open, b);
    b->page = p[i & 4095];
    wcbadd(&tree.open, b);
    ++i;
  }
}

void MapReuse(benchmark::State &state) {
  std::map<int64_t, WCBC *> map;
  std::vector<WCBC> blocks(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < blocks.size(); ++i) map[2 * static_cast<int64_t>(i) + 1] = &blocks[i];
  const std::vector<int64_t> p = probes(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    auto node = map.extract(p[i & 4095]);
    node.key() = p[(i + 1) & 4095] + 1;
    auto back = map.insert(std::move(node));
    auto again = map.extract(back.position);
    again.key() = p[i & 4095];
    map.insert(std::move(again));
    ++i;
  }
}

BENCHMARK(PageTreeLookup)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(MapLookup)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(HashLookup)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(SpillPageLookup)->Name("spill_page_lookup/ours")->RangeMultiplier(16)->Range(4, 1 << 16);
BENCHMARK(HashLookup)->Name("spill_page_lookup/anchor")->RangeMultiplier(16)->Range(4, 1 << 16);
BENCHMARK(PageTreeReuse)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(MapReuse)->RangeMultiplier(10)->Range(1000, 1000000);

}  // namespace

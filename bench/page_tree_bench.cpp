// The page tree of a member file's buffer blocks (wcbadd, wcbdel and the
// lookup the schemes make) beside std::map, std::unordered_map and absl's
// open-addressed flat_hash_map keyed by page, at 10^3 to 10^6 blocks: a lookup of a held page, and one block
// taken out and put back under another page, as a read that reuses a block
// does. A memory file's lookup of a held spill page (what every transfer of
// a spilled page starts with) is the pair spill_page_lookup, at 4 (the
// least a file keeps) to 2^16 buffers. Every lookup side first looks up
// each probe once, untimed, and fails its run unless it finds the block
// holding that page; every reuse side ends with each block back under its
// page, checked the same way. The hash anchors are the fastest at hand:
// std::unordered_map, and absl::flat_hash_map (open addressing, the
// strongest hash table in Debian's archive).
//
// Names are <pair>/<ours|anchor>/<blocks>, the form tools/bench-pairs.py
// reads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>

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
  ~Tree() { vc_drop_page_index(&file); }
  WCBC *find(int64_t page) const { return vc_find_page(file.tree_root, page); }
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

// False (and the run failed) unless `find` answers, for every probe, a
// block that holds that page.
template <typename Find>
bool finds_every_probe(benchmark::State &state, const std::vector<int64_t> &p, Find find) {
  for (int64_t page : p) {
    const WCBC *b = find(page);
    if (!b || b->page != page) {
      state.SkipWithError("a lookup missed the block of its page");
      return false;
    }
  }
  return true;
}

void PageTreeLookup(benchmark::State &state) {
  const Tree tree(state.range(0));
  const std::vector<int64_t> p = probes(state.range(0));
  if (!finds_every_probe(state, p, [&](int64_t page) { return tree.find(page); })) return;
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tree.find(p[i++ & 4095]));
}

void SpillPageLookup(benchmark::State &state) {
  const Tree tree(state.range(0));
  const std::vector<int64_t> p = probes(state.range(0));
  if (!finds_every_probe(state, p, [&](int64_t page) { return zyn::memfiles::spill_block_of(&tree.open, page); })) return;
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(zyn::memfiles::spill_block_of(&tree.open, p[i++ & 4095]));
}

void MapLookup(benchmark::State &state) {
  std::map<int64_t, WCBC *> map;
  std::vector<WCBC> blocks(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].page = 2 * static_cast<int64_t>(i) + 1;
    map[blocks[i].page] = &blocks[i];
  }
  const std::vector<int64_t> p = probes(state.range(0));
  auto find = [&](int64_t page) -> const WCBC * {
    auto it = map.find(page);
    return it == map.end() ? nullptr : it->second;
  };
  if (!finds_every_probe(state, p, find)) return;
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(map.find(p[i++ & 4095]));
}

template <typename Map>
void HashLookup(benchmark::State &state) {
  Map map;
  std::vector<WCBC> blocks(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].page = 2 * static_cast<int64_t>(i) + 1;
    map[blocks[i].page] = &blocks[i];
  }
  const std::vector<int64_t> p = probes(state.range(0));
  auto find = [&](int64_t page) -> const WCBC * {
    auto it = map.find(page);
    return it == map.end() ? nullptr : it->second;
  };
  if (!finds_every_probe(state, p, find)) return;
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
  finds_every_probe(state, p, [&](int64_t page) { return tree.find(page); });
}

void MapReuse(benchmark::State &state) {
  std::map<int64_t, WCBC *> map;
  std::vector<WCBC> blocks(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].page = 2 * static_cast<int64_t>(i) + 1;
    map[blocks[i].page] = &blocks[i];
  }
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
  finds_every_probe(state, p, [&](int64_t page) -> const WCBC * {
    auto it = map.find(page);
    return it == map.end() ? nullptr : it->second;
  });
}

BENCHMARK(PageTreeLookup)->Name("page_tree_lookup/ours")->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(MapLookup)->Name("page_tree_lookup/std_map")->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(HashLookup<std::unordered_map<int64_t, WCBC *>>)
    ->Name("page_tree_lookup/unordered_map")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000);
BENCHMARK(HashLookup<absl::flat_hash_map<int64_t, WCBC *>>)
    ->Name("page_tree_lookup/flat_hash_map")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000);
BENCHMARK(SpillPageLookup)->Name("spill_page_lookup/ours")->RangeMultiplier(16)->Range(4, 1 << 16);
BENCHMARK(HashLookup<std::unordered_map<int64_t, WCBC *>>)
    ->Name("spill_page_lookup/unordered_map")
    ->RangeMultiplier(16)
    ->Range(4, 1 << 16);
BENCHMARK(HashLookup<absl::flat_hash_map<int64_t, WCBC *>>)
    ->Name("spill_page_lookup/flat_hash_map")
    ->RangeMultiplier(16)
    ->Range(4, 1 << 16);
BENCHMARK(PageTreeReuse)->Name("page_tree_reuse/ours")->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(MapReuse)->Name("page_tree_reuse/std_map")->RangeMultiplier(10)->Range(1000, 1000000);

}  // namespace

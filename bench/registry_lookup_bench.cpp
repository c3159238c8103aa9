// The kernel registry's read of an integer by key (keys compared without
// regard to ASCII case), with 10 to 10,000 keys of the kind set, beside a
// std::unordered_map from the case-folded key to the value. Keys are never
// freed, so each size sets keys of its own prefix; the registry holds the
// others too, which a lookup that stays flat does not notice.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench_kernel.h"

namespace {

TKHandle *kernel() {
  static TKHandle *h = bench_boot_kernel(ZYN_ROOT);
  return h;
}

std::vector<std::u32string> keys(int64_t count) {
  std::vector<std::u32string> out;
  for (int64_t k = 0; k < count; ++k) {
    std::string s = "Bench" + std::to_string(count) + ".Setting." + std::to_string(k);
    out.emplace_back(s.begin(), s.end());
  }
  return out;
}

std::u32string folded(std::u32string s) {
  for (char32_t &c : s)
    if (c >= U'A' && c <= U'Z') c += 32;
  return s;
}

size_t probe(size_t step, size_t count) { return (step * 2654435761u) % count; }

void BM_RegistryOurs(benchmark::State &state) {
  TKHandle *h = kernel();
  if (!h) return state.SkipWithError("no kernel");
  const std::vector<std::u32string> names = keys(state.range(0));
  for (size_t i = 0; i < names.size(); ++i) {
    int64_t v = static_cast<int64_t>(i);
    if (h->registry_set(h, names[i].data(), names[i].size(), 1, TK_REG_INT, &v, 8, 0, 0) != TK_OK)
      return state.SkipWithError("set refused");
  }
  size_t step = 0;
  for (auto _ : state) {
    const size_t i = probe(step++, names.size());
    int64_t v = -1;
    uint64_t len = 8;
    if (h->registry_read(h, names[i].data(), names[i].size(), TK_REG_INT, &v, &len) != TK_OK ||
        v != static_cast<int64_t>(i)) {
      state.SkipWithError("wrong value");
      break;
    }
  }
}
BENCHMARK(BM_RegistryOurs)->Name("RegistryRead/ours")->Arg(10)->Arg(1000)->Arg(10000);

void BM_RegistryUnorderedMap(benchmark::State &state) {
  const std::vector<std::u32string> names = keys(state.range(0));
  std::unordered_map<std::u32string, int64_t> map;
  for (size_t i = 0; i < names.size(); ++i) map.emplace(folded(names[i]), static_cast<int64_t>(i));
  size_t step = 0;
  for (auto _ : state) {
    const size_t i = probe(step++, names.size());
    auto found = map.find(folded(names[i]));
    if (found == map.end() || found->second != static_cast<int64_t>(i)) {
      state.SkipWithError("wrong value");
      break;
    }
  }
}
BENCHMARK(BM_RegistryUnorderedMap)->Name("RegistryRead/unordered_map")->Arg(10)->Arg(1000)->Arg(10000);

}  // namespace

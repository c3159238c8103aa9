// The item registry's lookup of a published value by name (vtgtitem), with
// 10 to 1,000,000 items registered, beside a std::unordered_map and absl's
// open-addressed flat_hash_map (the strongest hash table in Debian's
// archive) from name to value holding the same items. The registry answers the newest item whose
// name begins with the one asked for, so it searches a tree; the goal is a
// figure that stays flat (within a log factor) as the registry grows.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "bench_kernel.h"
#include "base_gcb.h"
#include "memory_services.h"
#include "tasks_items.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace {

struct Registry {
  GCB gcb{};
  VM_GCB vm{};
  TaskManagerBlock tmb{};
  Registry() {
    gcb.tk_handle = bench_boot_kernel(ZYN_ROOT);
    gcb.vm_gcb = &vm;
    gcb.task_block = &tmb;
    v_global_gcb_anchor = &gcb;
    vminitbc();
  }
};

Registry &registry() {
  static Registry r;
  return r;
}

std::vector<std::string> names(int64_t count) {
  std::vector<std::string> out;
  for (int64_t k = 0; k < count; ++k) out.push_back("ITEM" + std::to_string(k) + "_NAME");
  return out;
}

// The order the names are asked in: spread over the whole registry.
size_t probe(size_t step, size_t count) { return (step * 2654435761u) % count; }

void BM_ItemsOurs(benchmark::State &state) {
  registry();
  const std::vector<std::string> keys = names(state.range(0));
  for (const std::string &key : keys)
    if (vtaditem(key.c_str(), const_cast<std::string *>(&key), 0) != 0) return state.SkipWithError("no storage");
  size_t step = 0;
  for (auto _ : state) {
    const std::string &key = keys[probe(step++, keys.size())];
    void *value = nullptr;
    vtgtitem(key.c_str(), &value);
    if (value != &key) {
      state.SkipWithError("wrong item");
      break;
    }
  }
  for (const std::string &key : keys) vtdlitem(key.c_str());
}
BENCHMARK(BM_ItemsOurs)->Name("ItemLookup/ours")->Arg(10)->Arg(1000)->Arg(10000)->Arg(1000000);

template <typename Map>
void BM_ItemsHash(benchmark::State &state) {
  const std::vector<std::string> keys = names(state.range(0));
  Map map;
  for (const std::string &key : keys) map.emplace(key, &key);
  size_t step = 0;
  for (auto _ : state) {
    const std::string &key = keys[probe(step++, keys.size())];
    auto found = map.find(key);
    if (found == map.end() || found->second != &key) {
      state.SkipWithError("wrong item");
      break;
    }
  }
}
BENCHMARK(BM_ItemsHash<std::unordered_map<std::string, const void *>>)
    ->Name("ItemLookup/unordered_map")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1000000);
BENCHMARK(BM_ItemsHash<absl::flat_hash_map<std::string, const void *>>)
    ->Name("ItemLookup/flat_hash_map")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1000000);

}  // namespace

// X options set one after another (a configuration with many -TITLE
// lines): each becomes the toolkit's argument pair in the display block's
// vector. Beside what a caller would otherwise write, copies of the texts
// pushed onto a std::vector: the same vector, whose texts both sides hand
// over for comparison. Both sides are linear in the count; the goal is the
// same ratio at 10 and at 100,000 options.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "bench_outputs.h"
#include "display_state.h"
#include "options_display.h"
#include "options_services.h"

namespace {

struct Texts {
  std::vector<std::string> values;
  uint64_t expected;  // the digest of the vector both sides must build
  explicit Texts(int64_t count) {
    std::vector<const char *> argv{nullptr};
    for (int64_t k = 0; k < count; ++k) values.push_back("title " + std::to_string(k));
    for (const std::string &value : values) {
      argv.push_back("-title");
      argv.push_back(value.c_str());
    }
    expected = digest_of(argv.data(), static_cast<int64_t>(argv.size()));
  }
  // The texts of entries 1 on, each with its terminating zero.
  static uint64_t digest_of(const char *const *argv, int64_t count) {
    uint64_t d = zynbench::digest(&count, sizeof count);
    for (int64_t k = 1; k < count; ++k) d = zynbench::digest(argv[k], strlen(argv[k]) + 1, d);
    return d;
  }
};

void BM_XOptionsOurs(benchmark::State &state) {
  const Texts texts(state.range(0));
  GCB gcb{};
  DisplayBlock block{};
  gcb.display_block = &block;
  GCB *saved = v_global_gcb_anchor;
  v_global_gcb_anchor = &gcb;
  char name[] = "TITLE";
  for (auto _ : state) {
    for (const std::string &value : texts.values) {
      WYR_CALLBACK record{};
      record.name = name;
      record.name_length = 5;
      record.value.text = const_cast<char *>(value.data());
      record.value_length = static_cast<int32_t>(value.size());
      vu_parse_xt(&record);
    }
    benchmark::DoNotOptimize(block.xt_argv);
    const bool same = zynbench::same_output(state, Texts::digest_of(block.xt_argv, block.xt_argc), texts.expected,
                                            "the argument vector");
    zyn::options::display_release_all();
    block = DisplayBlock{};
    if (!same) break;
  }
  v_global_gcb_anchor = saved;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XOptionsOurs)->Name("XOptions/ours")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_XOptionsVector(benchmark::State &state) {
  const Texts texts(state.range(0));
  for (auto _ : state) {
    std::vector<char *> argv{nullptr};
    for (const std::string &value : texts.values) {
      argv.push_back(strdup("-title"));
      argv.push_back(strndup(value.data(), value.size()));
    }
    benchmark::DoNotOptimize(argv.data());
    const bool same = zynbench::same_output(state, Texts::digest_of(argv.data(), static_cast<int64_t>(argv.size())),
                                            texts.expected, "the argument vector");
    for (char *text : argv)
      free(text);
    if (!same) break;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XOptionsVector)->Name("XOptions/vector")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

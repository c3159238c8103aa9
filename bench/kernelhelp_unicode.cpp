// Character classes and case mapping of the kernel helpers against ICU,
// over a mix of code points: ASCII, Latin and Greek text, CJK and
// supplementary characters. The class tests are linear scans of range
// tables, so characters late in a table cost the most; the mixes show it.
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>

#include <vector>

#include "kernelhelp.h"

namespace {

std::vector<char32_t> mix(const char *kind) {
  std::vector<char32_t> v;
  std::string k = kind;
  for (uint32_t i = 0; i < 4096; ++i) {
    if (k == "ascii") v.push_back(0x20 + i % 95);
    else if (k == "latin_greek") v.push_back(i % 2 ? 0xC0 + i % 0x180 : 0x370 + i % 0x90);
    else v.push_back(i % 3 == 0 ? 0x4E00 + i : i % 3 == 1 ? 0xAC00 + i : 0x1D400 + i % 0x300);
  }
  return v;
}

template <typename F>
void run(benchmark::State &state, const char *kind, F f) {
  std::vector<char32_t> text = mix(kind);
  for (auto _ : state) {
    uint32_t acc = 0;
    for (char32_t c : text) acc += static_cast<uint32_t>(f(c));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

#define PAIR(name, ours, icu)                                                                     \
  void BM_##name##_kernelhelp(benchmark::State &s, const char *k) { run(s, k, ours); }          \
  void BM_##name##_icu(benchmark::State &s, const char *k) {                                      \
    run(s, k, [](char32_t c) { return icu(static_cast<UChar32>(c)); });                         \
  }                                                                                               \
  BENCHMARK_CAPTURE(BM_##name##_kernelhelp, ascii, "ascii");                                    \
  BENCHMARK_CAPTURE(BM_##name##_icu, ascii, "ascii");                                           \
  BENCHMARK_CAPTURE(BM_##name##_kernelhelp, latin_greek, "latin_greek");                        \
  BENCHMARK_CAPTURE(BM_##name##_icu, latin_greek, "latin_greek");                               \
  BENCHMARK_CAPTURE(BM_##name##_kernelhelp, cjk_supplementary, "cjk");                          \
  BENCHMARK_CAPTURE(BM_##name##_icu, cjk_supplementary, "cjk");

PAIR(tolower, tkzLowerChar, u_tolower)
PAIR(toupper, tkzUpperChar, u_toupper)
PAIR(isalpha, lxlocisalpha, u_isalpha)
PAIR(islower, lxlocislower, u_islower)
PAIR(isdigit, lxlocisdigit, u_isdigit)
PAIR(isprint, lxlocisprint, u_isprint)

}  // namespace

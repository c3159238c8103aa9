// Character classes and case mapping of the kernel helpers against ICU, over
// three texts: prose (ASCII with accented Latin and Greek), random BMP code
// points and CJK with supplementary characters.
//
// The kernel's classes follow Unicode 3.1; ICU follows its current data, so
// the two disagree on tens of thousands of code points (mostly characters
// added after 3.1). The program first prints, per class, how many of the
// 0x110000 code points differ; the class timings then run only over the code
// points of each text on which both answer the same, so both sides do the
// same work. Case mapping likewise: the program prints how many code points
// the two map differently and times each text's code points that both map
// alike. Every run's sum of answers must be the other side's: a difference
// fails the run.
//
// Names are <pair>/<ours|icu>/<text>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kernelhelp.h"

namespace {

enum Text { kProse, kRandomBmp, kCjk };
const char *const kTextNames[] = {"prose", "random_bmp", "cjk_supplementary"};

std::vector<char32_t> text(Text kind) {
  std::vector<char32_t> v;
  std::mt19937 rng(7);
  for (uint32_t i = 0; i < 4096; ++i) {
    switch (kind) {
      case kProse: v.push_back(i % 8 == 7 ? (i % 16 == 7 ? 0xC0 + rng() % 0xC0 : 0x391 + rng() % 0x38) : 0x20 + rng() % 95); break;
      case kRandomBmp: {
        char32_t c;
        do c = rng() % 0x10000; while (c >= 0xD800 && c < 0xE000);
        v.push_back(c);
        break;
      }
      case kCjk: v.push_back(i % 3 == 0 ? 0x4E00 + rng() % 0x5200 : i % 3 == 1 ? 0xAC00 + rng() % 0x2BA4 : 0x1D400 + rng() % 0x300); break;
    }
  }
  return v;
}

using Ours = int32_t (*)(char32_t);
using Icu = UBool (*)(UChar32);

std::vector<char32_t> agreed(Text kind, Ours ours, Icu icu) {
  std::vector<char32_t> v;
  for (char32_t c : text(kind))
    if ((ours(c) != 0) == (icu(static_cast<UChar32>(c)) != 0)) v.push_back(c);
  return v;
}

template <typename F>
uint32_t sum_of(const std::vector<char32_t> &chars, F f) {
  uint32_t acc = 0;
  for (char32_t c : chars) acc += static_cast<uint32_t>(f(c));
  return acc;
}

// `expected` is the other side's sum over the same code points.
template <typename F>
void run(benchmark::State &state, const std::vector<char32_t> &chars, F f, uint32_t expected) {
  uint32_t acc = 0;
  for (auto _ : state) {
    acc = 0;
    for (char32_t c : chars) acc += static_cast<uint32_t>(f(c));
    benchmark::DoNotOptimize(acc);
  }
  if (acc != expected) state.SkipWithError("the answers differ from the other side's");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chars.size()));
}

struct ClassPair {
  const char *name;
  Ours ours;
  Icu icu;
};
const ClassPair kClasses[] = {
    {"isalpha", lxlocisalpha, u_isalpha}, {"islower", lxlocislower, u_islower}, {"isupper", lxlocisupper, u_isupper},
    {"isdigit", lxlocisdigit, u_isdigit}, {"isprint", lxlocisprint, u_isprint},
};

struct CasePair {
  const char *name;
  char32_t (*ours)(char32_t);
  UChar32 (*icu)(UChar32);
};
const CasePair kCases[] = {{"tolower", tkzLowerChar, u_tolower}, {"toupper", tkzUpperChar, u_toupper}};

void register_all() {
  for (const ClassPair &p : kClasses) {
    uint32_t differ = 0;
    for (uint32_t c = 0; c < 0x110000; ++c)
      if ((p.ours(c) != 0) != (p.icu(static_cast<UChar32>(c)) != 0)) ++differ;
    printf("%s: kernel (Unicode 3.1) and ICU %s differ on %u of 0x110000 code points; timed where they agree\n", p.name,
           U_UNICODE_VERSION, differ);
    for (Text t : {kProse, kRandomBmp, kCjk}) {
      std::vector<char32_t> chars = agreed(t, p.ours, p.icu);
      Ours ours = p.ours;
      Icu icu = p.icu;
      auto icu_int = [icu](char32_t c) { return icu(static_cast<UChar32>(c)) != 0; };
      auto ours_int = [ours](char32_t c) { return ours(c) != 0; };
      const uint32_t expected = sum_of(chars, icu_int);
      if (sum_of(chars, ours_int) != expected) printf("%s: the sides' answers differ where they agree\n", p.name);
      benchmark::RegisterBenchmark((std::string(p.name) + "/ours/" + kTextNames[t]).c_str(),
                                   [chars, ours_int, expected](benchmark::State &s) { run(s, chars, ours_int, expected); });
      benchmark::RegisterBenchmark((std::string(p.name) + "/icu/" + kTextNames[t]).c_str(),
                                   [chars, icu_int, expected](benchmark::State &s) { run(s, chars, icu_int, expected); });
    }
  }
  for (const CasePair &p : kCases) {
    auto ours = p.ours;
    auto icu = p.icu;
    auto icu_map = [icu](char32_t c) { return static_cast<char32_t>(icu(static_cast<UChar32>(c))); };
    uint32_t differ = 0;
    for (uint32_t c = 0; c < 0x110000; ++c)
      if (ours(c) != icu_map(c)) ++differ;
    printf("%s: kernel (Unicode 3.1) and ICU %s map %u of 0x110000 code points differently; timed where they agree\n",
           p.name, U_UNICODE_VERSION, differ);
    for (Text t : {kProse, kRandomBmp, kCjk}) {
      std::vector<char32_t> chars;
      for (char32_t c : text(t))
        if (ours(c) == icu_map(c)) chars.push_back(c);
      // Both map these alike, so the sums agree unless a side changes.
      const uint32_t expected = sum_of(chars, icu_map);
      benchmark::RegisterBenchmark((std::string(p.name) + "/ours/" + kTextNames[t]).c_str(),
                                   [chars, ours, expected](benchmark::State &s) { run(s, chars, ours, expected); });
      benchmark::RegisterBenchmark((std::string(p.name) + "/icu/" + kTextNames[t]).c_str(),
                                   [chars, icu_map, expected](benchmark::State &s) { run(s, chars, icu_map, expected); });
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

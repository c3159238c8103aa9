// lxloc's number readers and writers beside the C and C++ libraries'
// conversions on the same values: doubles read from short (at most 14
// significant digits) and 17-digit texts beside strtod and
// std::from_chars; doubles written with 2 and 6 decimals and in the
// exponent layout beside std::to_chars with a precision and snprintf;
// 64-bit integers written and read beside std::to_chars and
// std::from_chars.
//
// Names are <pair>/<ours|anchor>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nls_locale.h"

namespace {

constexpr int kValues = 1024;

// A locale object with "." and "," for the operations, which read only
// the locale data record.
struct BenchLocale {
  std::vector<uint8_t> record = std::vector<uint8_t>(NLS_LOCALE_RECORD_BYTES, 0);
  TKLocale locale{};
  BenchLocale() {
    locale.record = record.data();
    char32_t point = U'.', separator = U',';
    memcpy(record.data() + NLS_REC_DECIMAL_POINT, &point, sizeof point);
    memcpy(record.data() + NLS_REC_SEPARATOR, &separator, sizeof separator);
    NLSLocaleText grouping{};
    grouping.count = 1;
    grouping.text[0] = U'3';
    memcpy(record.data() + NLS_REC_GROUPING, &grouping, sizeof grouping);
  }
};

TKLocale *loc() {
  static BenchLocale l;
  return &l.locale;
}

std::vector<double> values() {
  std::mt19937_64 rng(7);
  std::vector<double> v;
  for (int k = 0; k < kValues; ++k)
    v.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(rng) / (1 << (rng() % 12)));
  return v;
}

struct Texts {
  std::vector<std::string> narrow;
  std::vector<std::u32string> wide;
};

Texts texts(int precision) {
  Texts t;
  for (double d : values()) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.*g", precision, d);
    t.narrow.emplace_back(buf);
    t.wide.emplace_back(t.narrow.back().begin(), t.narrow.back().end());
  }
  return t;
}

const Texts &short_texts() {
  static Texts t = texts(12);
  return t;
}
const Texts &long_texts() {
  static Texts t = texts(17);
  return t;
}

void read_ours(benchmark::State &state, const Texts &t) {
  size_t k = 0;
  for (auto _ : state) {
    const std::u32string &s = t.wide[k++ % kValues];
    double v;
    int64_t used;
    NLSBufToDouble(loc(), s.data(), static_cast<int64_t>(s.size()), &v, &used);
    benchmark::DoNotOptimize(v);
  }
}
void read_strtod(benchmark::State &state, const Texts &t) {
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(strtod(t.narrow[k++ % kValues].c_str(), nullptr));
}
void read_from_chars(benchmark::State &state, const Texts &t) {
  size_t k = 0;
  for (auto _ : state) {
    const std::string &s = t.narrow[k++ % kValues];
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    benchmark::DoNotOptimize(v);
  }
}

void BM_read_short_ours(benchmark::State &s) { read_ours(s, short_texts()); }
void BM_read_short_strtod(benchmark::State &s) { read_strtod(s, short_texts()); }
void BM_read_short_from_chars(benchmark::State &s) { read_from_chars(s, short_texts()); }
void BM_read_17_ours(benchmark::State &s) { read_ours(s, long_texts()); }
void BM_read_17_strtod(benchmark::State &s) { read_strtod(s, long_texts()); }
void BM_read_17_from_chars(benchmark::State &s) { read_from_chars(s, long_texts()); }
BENCHMARK(BM_read_short_ours)->Name("read_double_12digits/ours");
BENCHMARK(BM_read_short_strtod)->Name("read_double_12digits/strtod");
BENCHMARK(BM_read_short_from_chars)->Name("read_double_12digits/from_chars");
BENCHMARK(BM_read_17_ours)->Name("read_double_17digits/ours");
BENCHMARK(BM_read_17_strtod)->Name("read_double_17digits/strtod");
BENCHMARK(BM_read_17_from_chars)->Name("read_double_17digits/from_chars");

// Writing: layout 0x2 with the decimals, or 0x10 (exponent).
void write_ours(benchmark::State &state, int decimals, uint32_t flags) {
  static const std::vector<double> v = values();
  size_t k = 0;
  char32_t buf[64];
  for (auto _ : state) {
    uint64_t len;
    NLSDoubleFormat(loc(), v[k++ % kValues], 0, decimals, flags, buf, 64, &len);
    benchmark::DoNotOptimize(buf[0]);
  }
}
void write_to_chars(benchmark::State &state, int decimals, std::chars_format form) {
  static const std::vector<double> v = values();
  size_t k = 0;
  char buf[64];
  for (auto _ : state) {
    std::to_chars(buf, buf + 64, v[k++ % kValues], form, decimals);
    benchmark::DoNotOptimize(buf[0]);
  }
}
void write_snprintf(benchmark::State &state, int decimals, const char *format) {
  static const std::vector<double> v = values();
  size_t k = 0;
  char buf[64];
  for (auto _ : state) {
    snprintf(buf, 64, format, decimals, v[k++ % kValues]);
    benchmark::DoNotOptimize(buf[0]);
  }
}
BENCHMARK_CAPTURE(write_ours, 2, 2, 0x2u)->Name("write_fixed2/ours");
BENCHMARK_CAPTURE(write_to_chars, 2, 2, std::chars_format::fixed)->Name("write_fixed2/to_chars");
BENCHMARK_CAPTURE(write_snprintf, 2, 2, "%.*f")->Name("write_fixed2/snprintf");
BENCHMARK_CAPTURE(write_ours, 6, 6, 0x2u)->Name("write_fixed6/ours");
BENCHMARK_CAPTURE(write_to_chars, 6, 6, std::chars_format::fixed)->Name("write_fixed6/to_chars");
BENCHMARK_CAPTURE(write_snprintf, 6, 6, "%.*f")->Name("write_fixed6/snprintf");
BENCHMARK_CAPTURE(write_ours, e, 6, 0x10u)->Name("write_exponent6/ours");
BENCHMARK_CAPTURE(write_to_chars, e, 6, std::chars_format::scientific)->Name("write_exponent6/to_chars");
BENCHMARK_CAPTURE(write_snprintf, e, 6, "%.*e")->Name("write_exponent6/snprintf");

std::vector<int64_t> integers() {
  std::mt19937_64 rng(9);
  std::vector<int64_t> v;
  for (int k = 0; k < kValues; ++k) v.push_back(static_cast<int64_t>(rng()) >> (rng() % 60));
  return v;
}

void BM_write_int_ours(benchmark::State &state) {
  static const std::vector<int64_t> v = integers();
  size_t k = 0;
  char32_t buf[32];
  for (auto _ : state) {
    uint64_t len;
    NLSIntmaxFormat(loc(), v[k++ % kValues], 0, 1, 0, buf, 32, &len);
    benchmark::DoNotOptimize(buf[0]);
  }
}
void BM_write_int_to_chars(benchmark::State &state) {
  static const std::vector<int64_t> v = integers();
  size_t k = 0;
  char buf[32];
  for (auto _ : state) {
    std::to_chars(buf, buf + 32, v[k++ % kValues]);
    benchmark::DoNotOptimize(buf[0]);
  }
}
BENCHMARK(BM_write_int_ours)->Name("write_int64/ours");
BENCHMARK(BM_write_int_to_chars)->Name("write_int64/to_chars");

struct IntTexts {
  std::vector<std::string> narrow;
  std::vector<std::u32string> wide;
  IntTexts() {
    for (int64_t i : integers()) {
      narrow.push_back(std::to_string(i));
      wide.emplace_back(narrow.back().begin(), narrow.back().end());
    }
  }
};
const IntTexts &int_texts() {
  static IntTexts t;
  return t;
}

void BM_read_int_ours(benchmark::State &state) {
  const IntTexts &t = int_texts();
  size_t k = 0;
  for (auto _ : state) {
    const std::u32string &s = t.wide[k++ % kValues];
    int64_t v, used;
    NLSBufToIntmax(loc(), s.data(), static_cast<int64_t>(s.size()), 0, &v, &used);
    benchmark::DoNotOptimize(v);
  }
}
void BM_read_int_from_chars(benchmark::State &state) {
  const IntTexts &t = int_texts();
  size_t k = 0;
  for (auto _ : state) {
    const std::string &s = t.narrow[k++ % kValues];
    int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_read_int_ours)->Name("read_int64/ours");
BENCHMARK(BM_read_int_from_chars)->Name("read_int64/from_chars");

}  // namespace

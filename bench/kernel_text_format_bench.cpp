// The kernel-text buffer formatter beside the C library's swprintf (wchar_t
// is 32 bits here, like kernel text) on integer, string and double lines,
// and beside std::to_chars widened to 32-bit characters for the doubles.
// Every side checks its text against the pair's before the timing.
// Names are <pair>/<ours|anchor> for tools/bench-pairs.py.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cwchar>
#include <string>

#include "fileext_kernel_format.h"

namespace {

// Both formatters are told a capacity of 256, which must stay equal to these array lengths. The
// timed loops write here, while the checks before them use buffers of their own.
char32_t g_out[256];
wchar_t g_wout[256];

// StringLine passes this one array to tkzFormatBuff as %s and to swprintf as %ls, so it only works
// where wchar_t is as wide as char32_t.
const char32_t kHost[] = U"kernel-host-01";

// Each side's text of one line, made once before the timing: a side whose
// text differs from the pair's fails its run.
template <typename... A>
std::u32string ours_text(const char32_t *format, A... args) {
  // The text is cut by the length reported back, not by a terminator. The status is not looked at:
  // if the call leaves length at zero, the text is empty and the comparison in same_text fails.
  int64_t length = 0;
  char32_t out[256];
  tkzFormatBuff(nullptr, format, 0, out, 256, &length, args...);
  return std::u32string(out, static_cast<size_t>(length));
}

template <typename... A>
std::u32string swprintf_text(const wchar_t *format, A... args) {
  wchar_t out[256];
  // On failure, or when the line does not fit in 256, swprintf returns a negative number. The loop
  // below then copies nothing, and the empty text cannot match a real line.
  const int n = swprintf(out, 256, format, args...);
  std::u32string text;
  for (int i = 0; i < n; ++i) text.push_back(static_cast<char32_t>(out[i]));
  return text;
}

std::u32string to_chars_text(std::chars_format form, double x) {
  // 128 bytes are plenty for the two constants used here, the longest result being 12 characters.
  // A double near the top of its range needs over 300 in fixed form, so larger values need a
  // larger buffer.
  char bytes[128];
  auto r = std::to_chars(bytes, bytes + sizeof bytes, x, form, 6);
  return std::u32string(bytes, r.ptr);
}

bool same_text(benchmark::State &state, const std::u32string &got, const std::u32string &expected) {
  if (got == expected) return true;
  // SkipWithError only marks the run as failed, so each caller must return on false before it
  // reaches its timing loop.
  state.SkipWithError("text differs from the pair's");
  return false;
}

template <typename... A>
void ours(benchmark::State &state, const std::u32string &expected, const char32_t *format, A... args) {
  // The expected text comes from the other side of the pair, and this check runs before the loop,
  // so neither is timed.
  if (!same_text(state, ours_text(format, args...), expected)) return;
  int64_t length = 0;
  for (auto _ : state) {
    rc_t rc = tkzFormatBuff(nullptr, format, 0, g_out, 256, &length, args...);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(g_out);
  }
}

template <typename... A>
void theirs(benchmark::State &state, const std::u32string &expected, const wchar_t *format, A... args) {
  if (!same_text(state, swprintf_text(format, args...), expected)) return;
  for (auto _ : state) {
    int n = swprintf(g_wout, 256, format, args...);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(g_wout);
  }
}

// std::to_chars into bytes, then widened: what a kernel-text caller of the
// standard library would have to do.
void to_chars_widened(benchmark::State &state, const std::u32string &expected, std::chars_format form, double x) {
  if (!same_text(state, to_chars_text(form, x), expected)) return;
  char bytes[128];
  for (auto _ : state) {
    auto r = std::to_chars(bytes, bytes + sizeof bytes, x, form, 6);
    const size_t n = static_cast<size_t>(r.ptr - bytes);
    // std::to_chars writes no terminator, so exactly n characters are widened and none is added.
    // Going through unsigned char keeps a byte above 127 from being sign-extended.
    for (size_t i = 0; i < n; ++i) g_out[i] = static_cast<unsigned char>(bytes[i]);
    benchmark::DoNotOptimize(g_out);
  }
}

// A pair of a line written by both: each side checks its text against
// swprintf's.
#define ZYN_LINE_PAIR(PAIR, OURS, THEIRS, ...)                                                         \
  void BM_##PAIR##_ours(benchmark::State &s) { ours(s, swprintf_text(THEIRS, __VA_ARGS__), OURS, __VA_ARGS__); } \
  void BM_##PAIR##_swprintf(benchmark::State &s) {                                                     \
    theirs(s, ours_text(OURS, __VA_ARGS__), THEIRS, __VA_ARGS__);                                      \
  }                                                                                                    \
  BENCHMARK(BM_##PAIR##_ours)->Name(#PAIR "/ours");                                                     \
  BENCHMARK(BM_##PAIR##_swprintf)->Name(#PAIR "/swprintf");

// The expected text is made afresh inside each benchmark function, as an argument of ours or
// theirs. This line gives "Read 123456 records, 77 pages, -4096 bytes.", and the hex line below
// gives "ZYN_util000A00001234_0000BEEF".
ZYN_LINE_PAIR(DecimalLine, U"Read %d records, %d pages, %d bytes.", L"Read %d records, %d pages, %d bytes.", 123456, 77, -4096)
ZYN_LINE_PAIR(HexLine, U"ZYN_util%04X%08X_%08X", L"ZYN_util%04X%08X_%08X", 10, 4660, 0xBEEFu)
ZYN_LINE_PAIR(StringLine, U"host %s, file %s", L"host %ls, file %ls", kHost, kHost)

constexpr double kValue = 12345.678912345;
// Leading zeros use up the fixed decimals: %.6f gives "0.000123", while %e still gives seven
// significant digits, "1.234568e-04".
constexpr double kSmall = 0.000123456789;

// Ours is checked against to_chars, and the other two against ours, so all three must agree on
// "12345.678912".
void BM_fixed_ours(benchmark::State &s) { ours(s, to_chars_text(std::chars_format::fixed, kValue), U"%.6f", kValue); }
void BM_fixed_swprintf(benchmark::State &s) { theirs(s, ours_text(U"%.6f", kValue), L"%.6f", kValue); }
void BM_fixed_to_chars(benchmark::State &s) { to_chars_widened(s, ours_text(U"%.6f", kValue), std::chars_format::fixed, kValue); }
BENCHMARK(BM_fixed_ours)->Name("Fixed6/ours");
BENCHMARK(BM_fixed_swprintf)->Name("Fixed6/swprintf");
BENCHMARK(BM_fixed_to_chars)->Name("Fixed6/to_chars");

void BM_fixed_small_ours(benchmark::State &s) { ours(s, to_chars_text(std::chars_format::fixed, kSmall), U"%.6f", kSmall); }
void BM_fixed_small_swprintf(benchmark::State &s) { theirs(s, ours_text(U"%.6f", kSmall), L"%.6f", kSmall); }
void BM_fixed_small_to_chars(benchmark::State &s) { to_chars_widened(s, ours_text(U"%.6f", kSmall), std::chars_format::fixed, kSmall); }
BENCHMARK(BM_fixed_small_ours)->Name("Fixed6Small/ours");
BENCHMARK(BM_fixed_small_swprintf)->Name("Fixed6Small/swprintf");
BENCHMARK(BM_fixed_small_to_chars)->Name("Fixed6Small/to_chars");

// %e defaults to six decimals, which matches the explicit 6 given to to_chars; both write at least
// two exponent digits, as in "1.234568e+04".
void BM_exp_ours(benchmark::State &s) { ours(s, to_chars_text(std::chars_format::scientific, kValue), U"%e", kValue); }
void BM_exp_swprintf(benchmark::State &s) { theirs(s, ours_text(U"%e", kValue), L"%e", kValue); }
void BM_exp_to_chars(benchmark::State &s) { to_chars_widened(s, ours_text(U"%e", kValue), std::chars_format::scientific, kValue); }
BENCHMARK(BM_exp_ours)->Name("Exp6/ours");
BENCHMARK(BM_exp_swprintf)->Name("Exp6/swprintf");
BENCHMARK(BM_exp_to_chars)->Name("Exp6/to_chars");

void BM_exp_small_ours(benchmark::State &s) { ours(s, to_chars_text(std::chars_format::scientific, kSmall), U"%e", kSmall); }
void BM_exp_small_to_chars(benchmark::State &s) { to_chars_widened(s, ours_text(U"%e", kSmall), std::chars_format::scientific, kSmall); }
BENCHMARK(BM_exp_small_ours)->Name("Exp6Small/ours");
BENCHMARK(BM_exp_small_to_chars)->Name("Exp6Small/to_chars");

}  // namespace

// The kernel-text buffer formatter beside the C library's swprintf (wchar_t
// is 32 bits here, like kernel text) on integer, string and double lines,
// and beside std::to_chars widened to 32-bit characters for the doubles.
// Names are <pair>/<ours|anchor> for tools/bench-pairs.py.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cwchar>

#include "fileext_kernel_format.h"

namespace {

char32_t g_out[256];
wchar_t g_wout[256];

const char32_t kHost[] = U"kernel-host-01";
const wchar_t kWHost[] = L"kernel-host-01";

template <typename... A>
void ours(benchmark::State &state, const char32_t *format, A... args) {
  int64_t length = 0;
  for (auto _ : state) {
    rc_t rc = tkzFormatBuff(nullptr, format, 0, g_out, 256, &length, args...);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(g_out);
  }
}

template <typename... A>
void theirs(benchmark::State &state, const wchar_t *format, A... args) {
  for (auto _ : state) {
    int n = swprintf(g_wout, 256, format, args...);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(g_wout);
  }
}

// std::to_chars into bytes, then widened: what a kernel-text caller of the
// standard library would have to do.
void to_chars_widened(benchmark::State &state, std::chars_format form, double x) {
  char bytes[128];
  for (auto _ : state) {
    auto r = std::to_chars(bytes, bytes + sizeof bytes, x, form, 6);
    const size_t n = static_cast<size_t>(r.ptr - bytes);
    for (size_t i = 0; i < n; ++i) g_out[i] = static_cast<unsigned char>(bytes[i]);
    benchmark::DoNotOptimize(g_out);
  }
}

void BM_int_ours(benchmark::State &s) { ours(s, U"Read %d records, %d pages, %d bytes.", 123456, 77, -4096); }
void BM_int_swprintf(benchmark::State &s) { theirs(s, L"Read %d records, %d pages, %d bytes.", 123456, 77, -4096); }
BENCHMARK(BM_int_ours)->Name("DecimalLine/ours");
BENCHMARK(BM_int_swprintf)->Name("DecimalLine/swprintf");

void BM_hex_ours(benchmark::State &s) { ours(s, U"ZYN_util%04X%08X_%08X", 10, 4660, 0xBEEFu); }
void BM_hex_swprintf(benchmark::State &s) { theirs(s, L"ZYN_util%04X%08X_%08X", 10, 4660, 0xBEEFu); }
BENCHMARK(BM_hex_ours)->Name("HexLine/ours");
BENCHMARK(BM_hex_swprintf)->Name("HexLine/swprintf");

void BM_str_ours(benchmark::State &s) { ours(s, U"host %s, file %s", kHost, kHost); }
void BM_str_swprintf(benchmark::State &s) { theirs(s, L"host %ls, file %ls", kWHost, kWHost); }
BENCHMARK(BM_str_ours)->Name("StringLine/ours");
BENCHMARK(BM_str_swprintf)->Name("StringLine/swprintf");

constexpr double kValue = 12345.678912345;
constexpr double kSmall = 0.000123456789;

void BM_fixed_ours(benchmark::State &s) { ours(s, U"%.6f", kValue); }
void BM_fixed_swprintf(benchmark::State &s) { theirs(s, L"%.6f", kValue); }
void BM_fixed_to_chars(benchmark::State &s) { to_chars_widened(s, std::chars_format::fixed, kValue); }
BENCHMARK(BM_fixed_ours)->Name("Fixed6/ours");
BENCHMARK(BM_fixed_swprintf)->Name("Fixed6/swprintf");
BENCHMARK(BM_fixed_to_chars)->Name("Fixed6/to_chars");

void BM_fixed_small_ours(benchmark::State &s) { ours(s, U"%.6f", kSmall); }
void BM_fixed_small_swprintf(benchmark::State &s) { theirs(s, L"%.6f", kSmall); }
void BM_fixed_small_to_chars(benchmark::State &s) { to_chars_widened(s, std::chars_format::fixed, kSmall); }
BENCHMARK(BM_fixed_small_ours)->Name("Fixed6Small/ours");
BENCHMARK(BM_fixed_small_swprintf)->Name("Fixed6Small/swprintf");
BENCHMARK(BM_fixed_small_to_chars)->Name("Fixed6Small/to_chars");

void BM_exp_ours(benchmark::State &s) { ours(s, U"%e", kValue); }
void BM_exp_swprintf(benchmark::State &s) { theirs(s, L"%e", kValue); }
void BM_exp_to_chars(benchmark::State &s) { to_chars_widened(s, std::chars_format::scientific, kValue); }
BENCHMARK(BM_exp_ours)->Name("Exp6/ours");
BENCHMARK(BM_exp_swprintf)->Name("Exp6/swprintf");
BENCHMARK(BM_exp_to_chars)->Name("Exp6/to_chars");

void BM_exp_small_ours(benchmark::State &s) { ours(s, U"%e", kSmall); }
void BM_exp_small_to_chars(benchmark::State &s) { to_chars_widened(s, std::chars_format::scientific, kSmall); }
BENCHMARK(BM_exp_small_ours)->Name("Exp6Small/ours");
BENCHMARK(BM_exp_small_to_chars)->Name("Exp6Small/to_chars");

}  // namespace

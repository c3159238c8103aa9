// lxloc's number readers and writers beside the C and C++ libraries'
// conversions on the same values: doubles read from short (at most 14
// significant digits) and 17-digit texts beside strtod and
// std::from_chars; doubles written with 2 and 6 decimals and in the
// exponent layout beside std::to_chars with a precision and snprintf;
// 64-bit integers written and read beside std::to_chars and
// std::from_chars.
//
// Every side first produces its outputs for the whole table once, untimed,
// through the code it times; a side whose outputs differ from the pair's
// fails its run.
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

#include "bench_outputs.h"
#include "nls_locale.h"

namespace {

// Each benchmark pushes one fixed table of numbers through a converter twice: once in full, to
// compare its bytes or texts with another converter's, and then in the timed loop, one entry per
// iteration, starting over at the end. The tables come from generators with fixed seeds and sit in
// function-local statics, so all sides of a pair meet the same input. The check runs first and
// also builds those statics, which keeps their construction out of the timing. The loops index
// modulo this count, so each table must hold exactly this many entries.
constexpr int kValues = 1024;

// A locale object with "." and "," for the operations, which read only
// the locale data record.
struct BenchLocale {
  // Zero-filled, so every field the constructor does not set reads as zero. The locale keeps a raw
  // pointer into this buffer, so a copied BenchLocale would still point at the buffer of its
  // source.
  std::vector<uint8_t> record = std::vector<uint8_t>(NLS_LOCALE_RECORD_BYTES, 0);
  TKLocale locale{};
  BenchLocale() {
    locale.record = record.data();
    char32_t point = U'.', separator = U',';
    // The record is plain bytes, so fields are copied in at their offsets rather than assigned
    // through a cast pointer, which would raise alignment and aliasing questions.
    memcpy(record.data() + NLS_REC_DECIMAL_POINT, &point, sizeof point);
    memcpy(record.data() + NLS_REC_SEPARATOR, &separator, sizeof separator);
    NLSLocaleText grouping{};
    grouping.count = 1;
    // The character '3', not the number 3.
    grouping.text[0] = U'3';
    memcpy(record.data() + NLS_REC_GROUPING, &grouping, sizeof grouping);
  }
};

// The object is built on the first call and lives until the program ends, so the pointer stays
// valid for every later operation.
TKLocale *loc() {
  static BenchLocale l;
  return &l.locale;
}

// The generator is seeded anew on each call, so separate calls return the same numbers; the texts
// and the write table rely on this to describe the same values.
std::vector<double> values() {
  std::mt19937_64 rng(7);
  std::vector<double> v;
  // The divisor is a power of two from 1 to 2048, which spreads the magnitudes: a draw of 500000
  // divided by 2048 becomes 244.140625.
  for (int k = 0; k < kValues; ++k)
    v.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(rng) / (1 << (rng() % 12)));
  return v;
}

// Entry k of both vectors is the same text, once as char and once as 32-bit characters, so each
// reader gets its own form without converting in the timed loop.
struct Texts {
  std::vector<std::string> narrow;
  std::vector<std::u32string> wide;
};

Texts texts(int precision) {
  Texts t;
  for (double d : values()) {
    char buf[64];
    // The precision counts significant digits, and %g drops trailing zeros, so a text may be
    // shorter than asked. Even 17 digits with sign, point and exponent fit well within 64 bytes.
    snprintf(buf, sizeof buf, "%.*g", precision, d);
    t.narrow.emplace_back(buf);
    // The text is plain ASCII, so widening each char on its own gives the same characters.
    t.wide.emplace_back(t.narrow.back().begin(), t.narrow.back().end());
  }
  return t;
}

const Texts &short_texts() {
  static Texts t = texts(12);
  return t;
}
const Texts &long_texts() {
  // 17 significant digits are enough to identify any double, so a correct read gives back exactly
  // the value that was printed; the 12-digit texts may name a nearby one.
  static Texts t = texts(17);
  return t;
}

// One value read by each side, from the text at `k`.
double read_ours_one(const Texts &t, size_t k) {
  const std::u32string &s = t.wide[k];
  double v = 0;
  int64_t used;
  NLSBufToDouble(loc(), s.data(), static_cast<int64_t>(s.size()), &v, &used);
  return v;
}
// strtod takes no length and stops at the terminator, hence c_str(); the other readers are given
// the size.
double read_strtod_one(const Texts &t, size_t k) { return strtod(t.narrow[k].c_str(), nullptr); }
double read_from_chars_one(const Texts &t, size_t k) {
  const std::string &s = t.narrow[k];
  // from_chars leaves its target untouched when it fails, so the initial 0 keeps the result
  // defined.
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Results are joined as raw bytes, 8 for each double or int64_t, so the comparison is exact to the
// bit: a last-digit rounding difference shows, and so does -0.0 against 0.0, which == would call
// equal.
template <typename Value, typename Input>
std::string all_outputs(const Input &in, Value (*one)(const Input &, size_t)) {
  std::string out;
  for (size_t k = 0; k < kValues; ++k) {
    const Value v = one(in, k);
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  return out;
}

// The reader is a template argument, so the timed call has a target known at compile time and can
// be inlined. The from_chars reader is the reference for the others.
template <double (*kRead)(const Texts &, size_t)>
void read_side(benchmark::State &state, const Texts &t) {
  if (!zynbench::same_output(state, all_outputs(t, kRead), all_outputs(t, read_from_chars_one), "values read")) return;
  size_t k = 0;
  // DoNotOptimize keeps the otherwise unused result alive, so the compiler cannot drop the
  // conversion.
  for (auto _ : state) benchmark::DoNotOptimize(kRead(t, k++ % kValues));
}

void BM_read_short_ours(benchmark::State &s) { read_side<read_ours_one>(s, short_texts()); }
void BM_read_short_strtod(benchmark::State &s) { read_side<read_strtod_one>(s, short_texts()); }
void BM_read_short_from_chars(benchmark::State &s) { read_side<read_from_chars_one>(s, short_texts()); }
void BM_read_17_ours(benchmark::State &s) { read_side<read_ours_one>(s, long_texts()); }
void BM_read_17_strtod(benchmark::State &s) { read_side<read_strtod_one>(s, long_texts()); }
void BM_read_17_from_chars(benchmark::State &s) { read_side<read_from_chars_one>(s, long_texts()); }
BENCHMARK(BM_read_short_ours)->Name("read_double_12digits/ours");
BENCHMARK(BM_read_short_strtod)->Name("read_double_12digits/strtod");
BENCHMARK(BM_read_short_from_chars)->Name("read_double_12digits/from_chars");
BENCHMARK(BM_read_17_ours)->Name("read_double_17digits/ours");
BENCHMARK(BM_read_17_strtod)->Name("read_double_17digits/strtod");
BENCHMARK(BM_read_17_from_chars)->Name("read_double_17digits/from_chars");

// Writing: layout 0x2 with the decimals, or 0x10 (exponent). Each writer
// answers the length of the text it wrote; the check reads every text as
// bytes.
struct Layout {
  int decimals;
  uint32_t flags;
  std::chars_format form;
  // The * takes its precision from an int argument, which is why decimals is an int. The fields
  // must describe one layout, since each writer reads only its own.
  const char *format;
};
// With this format 244.140625 becomes 244.14; kFixed6 gives 244.140625 and kExponent6 gives
// 2.441406e+02.
const Layout kFixed2{2, 0x2u, std::chars_format::fixed, "%.*f"};
const Layout kFixed6{6, 0x2u, std::chars_format::fixed, "%.*f"};
const Layout kExponent6{6, 0x10u, std::chars_format::scientific, "%.*e"};

const std::vector<double> &write_values() {
  static const std::vector<double> v = values();
  return v;
}

size_t write_ours_one(const Layout &l, double x, char *text) {
  char32_t buf[64];
  uint64_t len = 0;
  NLSDoubleFormat(loc(), x, 0, l.decimals, l.flags, buf, 64, &len);
  // Narrowing loses nothing for digits, signs, point and exponent letter, which are ASCII. The
  // second bound keeps the copy inside both 64-element arrays.
  for (uint64_t i = 0; i < len && i < 64; ++i) text[i] = static_cast<char>(buf[i]);
  return static_cast<size_t>(len);
}
size_t write_to_chars_one(const Layout &l, double x, char *text) {
  // to_chars writes no terminator; it returns the position after the last character, so the length
  // is a pointer difference.
  return static_cast<size_t>(std::to_chars(text, text + 64, x, l.form, l.decimals).ptr - text);
}
size_t write_snprintf_one(const Layout &l, double x, char *text) {
  return static_cast<size_t>(snprintf(text, 64, l.format, l.decimals, x));
}

using Writer = size_t (*)(const Layout &, double, char *);

std::string all_written(const Layout &l, Writer write) {
  std::string out;
  char text[64];
  // The space marks where each text ends: without it, 12 then 3 and 1 then 23 would both join to
  // 123.
  for (double x : write_values()) out.append(text, write(l, x, text)).push_back(' ');
  return out;
}

// Ours writes kernel text (32-bit characters): its timed side keeps them so;
// the check narrows them.
template <Writer kWrite>
void write_side(benchmark::State &state, const Layout *l) {
  if (!zynbench::same_output(state, all_written(*l, kWrite), all_written(*l, write_to_chars_one), "texts")) return;
  const std::vector<double> &v = write_values();
  size_t k = 0;
  char text[64];
  char32_t buf[64];
  for (auto _ : state) {
    // Decided at compile time, so the timed loop carries no branch for it.
    if constexpr (kWrite == write_ours_one) {
      uint64_t len;
      NLSDoubleFormat(loc(), v[k++ % kValues], 0, l->decimals, l->flags, buf, 64, &len);
      benchmark::DoNotOptimize(buf[0]);
    } else {
      benchmark::DoNotOptimize(kWrite(*l, v[k++ % kValues], text));
      benchmark::DoNotOptimize(text[0]);
    }
  }
}
void write_ours(benchmark::State &state, const Layout *l) { write_side<write_ours_one>(state, l); }
void write_to_chars(benchmark::State &state, const Layout *l) { write_side<write_to_chars_one>(state, l); }
void write_snprintf(benchmark::State &state, const Layout *l) { write_side<write_snprintf_one>(state, l); }
// The second argument only forms a default name, which Name replaces. The layout is passed by
// address, so it must outlive registration, as a namespace-scope constant does.
BENCHMARK_CAPTURE(write_ours, 2, &kFixed2)->Name("write_fixed2/ours");
BENCHMARK_CAPTURE(write_to_chars, 2, &kFixed2)->Name("write_fixed2/to_chars");
BENCHMARK_CAPTURE(write_snprintf, 2, &kFixed2)->Name("write_fixed2/snprintf");
BENCHMARK_CAPTURE(write_ours, 6, &kFixed6)->Name("write_fixed6/ours");
BENCHMARK_CAPTURE(write_to_chars, 6, &kFixed6)->Name("write_fixed6/to_chars");
BENCHMARK_CAPTURE(write_snprintf, 6, &kFixed6)->Name("write_fixed6/snprintf");
BENCHMARK_CAPTURE(write_ours, e, &kExponent6)->Name("write_exponent6/ours");
BENCHMARK_CAPTURE(write_to_chars, e, &kExponent6)->Name("write_exponent6/to_chars");
BENCHMARK_CAPTURE(write_snprintf, e, &kExponent6)->Name("write_exponent6/snprintf");

std::vector<int64_t> integers() {
  std::mt19937_64 rng(9);
  std::vector<int64_t> v;
  // The shift of 0 to 59 bits keeps the sign and varies the length: unshifted values reach 19
  // digits, while a shift of 59 leaves only -16 to 15.
  for (int k = 0; k < kValues; ++k) v.push_back(static_cast<int64_t>(rng()) >> (rng() % 60));
  return v;
}

const std::vector<int64_t> &integer_values() {
  static const std::vector<int64_t> v = integers();
  return v;
}

std::string int_texts_ours() {
  std::string out;
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 32 leave room.
  char32_t buf[32];
  for (int64_t i : integer_values()) {
    uint64_t len = 0;
    NLSIntmaxFormat(loc(), i, 0, 1, 0, buf, 32, &len);
    for (uint64_t c = 0; c < len && c < 32; ++c) out.push_back(static_cast<char>(buf[c]));
    out.push_back(' ');
  }
  return out;
}
std::string int_texts_to_chars() {
  std::string out;
  char buf[32];
  for (int64_t i : integer_values()) out.append(buf, std::to_chars(buf, buf + 32, i).ptr).push_back(' ');
  return out;
}

void BM_write_int_ours(benchmark::State &state) {
  if (!zynbench::same_output(state, int_texts_ours(), int_texts_to_chars(), "texts")) return;
  const std::vector<int64_t> &v = integer_values();
  size_t k = 0;
  char32_t buf[32];
  for (auto _ : state) {
    uint64_t len;
    NLSIntmaxFormat(loc(), v[k++ % kValues], 0, 1, 0, buf, 32, &len);
    benchmark::DoNotOptimize(buf[0]);
  }
}
void BM_write_int_to_chars(benchmark::State &state) {
  // With only two writers, each is checked against the other, so a mismatch stops both before
  // their loops.
  if (!zynbench::same_output(state, int_texts_to_chars(), int_texts_ours(), "texts")) return;
  const std::vector<int64_t> &v = integer_values();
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
  // Calls integers() afresh, whose fixed seed yields the same numbers the writers use.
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

int64_t read_int_ours_one(const IntTexts &t, size_t k) {
  const std::u32string &s = t.wide[k];
  int64_t v = 0, used;
  NLSBufToIntmax(loc(), s.data(), static_cast<int64_t>(s.size()), 0, &v, &used);
  return v;
}
int64_t read_int_from_chars_one(const IntTexts &t, size_t k) {
  const std::string &s = t.narrow[k];
  int64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

template <int64_t (*kRead)(const IntTexts &, size_t)>
void read_int(benchmark::State &state) {
  // Fetched before the loop, so building the texts on first use is not timed.
  const IntTexts &t = int_texts();
  if (!zynbench::same_output(state, all_outputs(t, kRead), all_outputs(t, read_int_from_chars_one), "values read"))
    return;
  size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kRead(t, k++ % kValues));
}
void BM_read_int_ours(benchmark::State &state) { read_int<read_int_ours_one>(state); }
void BM_read_int_from_chars(benchmark::State &state) { read_int<read_int_from_chars_one>(state); }
BENCHMARK(BM_read_int_ours)->Name("read_int64/ours");
BENCHMARK(BM_read_int_from_chars)->Name("read_int64/from_chars");

}  // namespace

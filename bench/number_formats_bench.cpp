// The formats and informats beside what a user would write instead: the
// exact digits of doubles (wzfmif and wzfmff) beside std::to_chars in the
// fixed layout and snprintf("%.*f"); the numeric informat beside strtod and
// std::from_chars on short and 17-digit texts; the PD, ZD and IB formats
// and informats beside a plain loop of std::to_chars (or from_chars) and
// packing by hand.
//
// Every side first produces its outputs for the whole table once, untimed,
// through the same code it times, and a side whose outputs differ from the
// pair's fails its run. The digit writers truncate where to_chars and
// snprintf round, so those pairs run on the values where both agree.
//
// Names are <pair>/<ours|anchor>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_outputs.h"
#include "util_formats.h"

namespace {

// Also the item count that the read, field and informat runs report per iteration, so their tables
// must hold exactly this many entries.
constexpr int kValues = 1024;

std::vector<double> moderate_values() {
  // The generator starts from a fixed seed, so each call rebuilds the same table and the sides of
  // a pair work on equal values without sharing storage.
  std::mt19937_64 rng(11);
  std::vector<double> v;
  for (int k = 0; k < kValues; ++k) v.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
  return v;
}

// A number in [1, 2) is scaled by a power of two from 0 to 999. The largest results stay below
// 2^1000, which has 302 digits, so the 400-byte buffers hold them.
std::vector<double> large_values() {
  std::mt19937_64 rng(12);
  std::vector<double> v;
  for (int k = 0; k < kValues; ++k)
    v.push_back(std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng), static_cast<int>(rng() % 1000)));
  return v;
}

// Integer part and `places` fraction digits of |x|, as the PD writer and
// the file layers take them; answers the text's length.
size_t digits_ours_one(double x, int places, char *buffer) {
  size_t n = static_cast<size_t>(wzfmif(x, buffer));
  // No digits come back for a zero integer part, so the 0 is added here to match the "0.5" style
  // of to_chars and snprintf.
  if (n == 0) buffer[n++] = '0';
  if (places > 0) {
    buffer[n++] = '.';
    int32_t count;
    // The text length advances by `places`, not by `count`, so the layout is fixed: 3.25 with six
    // places gives "3", the point and "250000", eight characters in all.
    wzfmff(x, places, &count, buffer + n);
    n += static_cast<size_t>(places);
  }
  return n;
}

size_t digits_to_chars_one(double x, int places, char *buffer) {
  // to_chars writes no terminating null; the length is the distance from the buffer's start to the
  // returned end. The sign is dropped because the digit writers work on |x|.
  return static_cast<size_t>(std::to_chars(buffer, buffer + 400, std::fabs(x), std::chars_format::fixed, places).ptr - buffer);
}

size_t digits_snprintf_one(double x, int places, char *buffer) {
  return static_cast<size_t>(snprintf(buffer, 400, "%.*f", places, std::fabs(x)));
}

using DigitsWriter = size_t (*)(double, int, char *);

std::string all_digits(const std::vector<double> &v, int places, DigitsWriter write) {
  std::string out;
  char buffer[400];
  // The blank after each value keeps neighbours apart, so digits shifted from one value to the
  // next cannot compare equal.
  for (double x : v) out.append(buffer, write(x, places, buffer)).push_back(' ');
  return out;
}

// The values whose `places` digits read the same truncated and rounded.
std::vector<double> digit_values(int places, bool large) {
  std::vector<double> agreed;
  char a[400], b[400];
  for (double x : large ? large_values() : moderate_values()) {
    // With six places 0.1234567 truncates to 0.123456 but rounds to 0.123457, so it is left out,
    // while 0.1234562 gives 0.123456 both ways and stays. The lengths are compared first so that
    // memcmp looks only at bytes both sides wrote.
    const size_t n = digits_ours_one(x, places, a);
    if (n == digits_to_chars_one(x, places, b) && std::memcmp(a, b, n) == 0) agreed.push_back(x);
  }
  return agreed;
}

template <DigitsWriter write>
void digits(benchmark::State &state, int places, bool large) {
  // The filter does not depend on `write`, so all sides of a pair time the same values.
  const std::vector<double> v = digit_values(places, large);
  if (!zynbench::same_output(state, all_digits(v, places, write), all_digits(v, places, digits_to_chars_one), "digits"))
    return;
  char buffer[400];
  for (auto _ : state) {
    for (double x : v) {
      benchmark::DoNotOptimize(write(x, places, buffer));
      benchmark::DoNotOptimize(buffer);
    }
  }
  // Counts the values that passed the filter, which can be fewer than kValues.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

void digits_ours(benchmark::State &state, int places, bool large) { digits<digits_ours_one>(state, places, large); }
void digits_to_chars(benchmark::State &state, int places, bool large) { digits<digits_to_chars_one>(state, places, large); }
void digits_snprintf(benchmark::State &state, int places, bool large) { digits<digits_snprintf_one>(state, places, large); }

// The second argument is only a label for the captured case; the ones after it are passed as
// `places` and `large`. Name then replaces the generated name.
BENCHMARK_CAPTURE(digits_ours, 6, 6, false)->Name("digits_fixed6/ours");
BENCHMARK_CAPTURE(digits_to_chars, 6, 6, false)->Name("digits_fixed6/to_chars");
BENCHMARK_CAPTURE(digits_snprintf, 6, 6, false)->Name("digits_fixed6/snprintf");
BENCHMARK_CAPTURE(digits_ours, 17, 17, false)->Name("digits_fixed17/ours");
BENCHMARK_CAPTURE(digits_to_chars, 17, 17, false)->Name("digits_fixed17/to_chars");
BENCHMARK_CAPTURE(digits_snprintf, 17, 17, false)->Name("digits_fixed17/snprintf");
// Zero places leaves out the point and fraction, so these runs time the integer digits alone.
BENCHMARK_CAPTURE(digits_ours, big, 0, true)->Name("digits_large_integers/ours");
BENCHMARK_CAPTURE(digits_to_chars, big, 0, true)->Name("digits_large_integers/to_chars");
BENCHMARK_CAPTURE(digits_snprintf, big, 0, true)->Name("digits_large_integers/snprintf");

// The short form has two decimals, such as "-48213.07". The long form scales the value by a power
// of ten from -20 to 19 and prints 17 significant digits, enough to identify a double uniquely, so
// every correct reader must return the same bits.
std::vector<std::string> texts(bool long_form) {
  std::mt19937_64 rng(13);
  std::vector<std::string> out;
  char buffer[64];
  for (int k = 0; k < kValues; ++k) {
    double x = std::uniform_real_distribution<double>(-1e5, 1e5)(rng);
    if (long_form)
      snprintf(buffer, sizeof buffer, "%.17g", x * std::pow(10.0, static_cast<double>(rng() % 40) - 20));
    else
      snprintf(buffer, sizeof buffer, "%.2f", x);
    out.push_back(buffer);
  }
  return out;
}

double read_ours_one(const std::string &s) {
  double value = 0;
  // Value initialisation zeroes the fields not set below, `decimals` among them, so no implied
  // decimal places are requested.
  FormatRequest r{};
  r.width = static_cast<int32_t>(s.size());
  r.input = s.data();
  r.input_length = r.width;
  r.output = &value;
  r.output_size = 8;
  wzifmn(&r);
  return value;
}
// strtod stops only at a character it cannot use and so needs the terminated c_str; from_chars
// below is given an explicit end instead.
double read_strtod_one(const std::string &s) { return strtod(s.c_str(), nullptr); }
double read_from_chars_one(const std::string &s) {
  double value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return value;
}

using Reader = double (*)(const std::string &);

// The bits of every value read, one after another.
std::string all_read(const std::vector<std::string> &t, Reader read) {
  std::string out;
  for (const std::string &s : t) {
    const double v = read(s);
    // Raw bits are collected instead of comparing with ==, so a difference in the last bit or in
    // the sign of a zero shows up.
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  return out;
}

// The reader is a template argument, so the compiler knows the callee in the timed loop and need
// not call through a pointer.
template <Reader reader>
void read_side(benchmark::State &state, bool long_form) {
  const std::vector<std::string> t = texts(long_form);
  if (!zynbench::same_output(state, all_read(t, reader), all_read(t, read_from_chars_one), "values read")) return;
  for (auto _ : state) {
    for (const std::string &s : t) benchmark::DoNotOptimize(reader(s));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void read_ours(benchmark::State &state, bool long_form) { read_side<read_ours_one>(state, long_form); }
void read_strtod(benchmark::State &state, bool long_form) { read_side<read_strtod_one>(state, long_form); }
void read_from_chars(benchmark::State &state, bool long_form) { read_side<read_from_chars_one>(state, long_form); }

BENCHMARK_CAPTURE(read_ours, short, false)->Name("read_short/ours");
BENCHMARK_CAPTURE(read_strtod, short, false)->Name("read_short/strtod");
BENCHMARK_CAPTURE(read_from_chars, short, false)->Name("read_short/from_chars");
BENCHMARK_CAPTURE(read_ours, 17, true)->Name("read_17digits/ours");
BENCHMARK_CAPTURE(read_strtod, 17, true)->Name("read_17digits/strtod");
BENCHMARK_CAPTURE(read_from_chars, 17, true)->Name("read_17digits/from_chars");

// The field formats: 8-byte fields of values with two decimals. Each writer
// fills one field from one value.
using Format = int32_t (*)(FormatRequest *);

template <Format kFormat>
void field_ours_one(double x, uint8_t *field) {
  // The request points at the parameter `x` and the caller's field, so it is valid only during
  // this call. `field` must have room for 8 bytes.
  FormatRequest r{};
  r.width = 8;
  r.decimals = 2;
  r.input = &x;
  r.output = field;
  r.output_size = 8;
  kFormat(&r);
}

// The baselines a user would write: round, to_chars, pack the digits.
void pd_baseline_one(double x, uint8_t *field) {
  char digits[32];
  // Two decimals become an integer count of hundredths, 123.45 giving 12345; the sign is handled
  // separately.
  long long scaled = std::llround(std::fabs(x) * 100);
  auto end = std::to_chars(digits, digits + sizeof digits, scaled).ptr;
  memset(field, 0, 8);
  // The first byte holds only the sign, 0x80 for negative values, which leaves seven bytes for 14
  // digits.
  field[0] = x < 0 ? 0x80 : 0x00;
  // Packs two digits per byte from the right. For -123.45 the digits 12345 give 0x45, 0x23 and
  // 0x01 in bytes 7, 6 and 5; an odd leading digit gets a zero high half. Stopping at i = 0
  // protects the sign byte.
  int i = 7;
  for (char *p = end - 1; p >= digits && i > 0; p -= 2, --i)
    field[i] = static_cast<uint8_t>((p > digits ? (p[-1] - '0') << 4 : 0) | (p[0] - '0'));
}

void zd_baseline_one(double x, uint8_t *out) {
  char *field = reinterpret_cast<char *>(out);
  char digits[32];
  long long scaled = std::llround(std::fabs(x) * 100);
  auto end = std::to_chars(digits, digits + sizeof digits, scaled).ptr;
  size_t n = static_cast<size_t>(end - digits);
  // Pads on the left with zeros. `8 - n` is unsigned, so the scaled value must have at most eight
  // digits.
  memset(field, '0', 8 - n);
  memcpy(field + 8 - n, digits, n);
  int last = field[7] - '0';
  field[7] = x < 0 ? (last ? static_cast<char>('J' + last - 1) : '}') : (last ? static_cast<char>('A' + last - 1) : '{');
}

void ib_baseline_one(double x, uint8_t *field) {
  // The conversion to unsigned keeps the two's complement bits. Storing the low byte last gives
  // big-endian order on any host: -1.00 becomes -100, seven bytes of 0xFF and then 0x9C.
  uint64_t u = static_cast<uint64_t>(std::llround(x * 100));
  for (int i = 7; i >= 0; --i, u >>= 8) field[i] = static_cast<uint8_t>(u);
}

using FieldWriter = void (*)(double, uint8_t *);

std::string all_fields(const std::vector<double> &v, FieldWriter write) {
  std::string out;
  uint8_t field[8];
  for (double x : v) {
    write(x, field);
    // Fields are always 8 bytes, so no separator is needed between them.
    out.append(reinterpret_cast<const char *>(field), 8);
  }
  return out;
}

// `expected` is the pair's other side, whose fields this side must match.
template <FieldWriter write, FieldWriter expected>
void field(benchmark::State &state) {
  std::vector<double> v = moderate_values();
  // Both sides of a pair run this test with the roles exchanged, so a mismatch fails both before
  // either is timed.
  if (!zynbench::same_output(state, all_fields(v, write), all_fields(v, expected), "fields")) return;
  uint8_t out[8];
  for (auto _ : state) {
    for (double x : v) {
      write(x, out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK_TEMPLATE(field, field_ours_one<wzfmpd>, pd_baseline_one)->Name("format_pd/ours");
BENCHMARK_TEMPLATE(field, pd_baseline_one, field_ours_one<wzfmpd>)->Name("format_pd/to_chars_and_pack");
BENCHMARK_TEMPLATE(field, field_ours_one<wzfmzd>, zd_baseline_one)->Name("format_zd/ours");
BENCHMARK_TEMPLATE(field, zd_baseline_one, field_ours_one<wzfmzd>)->Name("format_zd/to_chars_and_pack");
BENCHMARK_TEMPLATE(field, field_ours_one<wzfmib>, ib_baseline_one)->Name("format_ib/ours");
BENCHMARK_TEMPLATE(field, ib_baseline_one, field_ours_one<wzfmib>)->Name("format_ib/llround_and_pack");

// The informats read back fields the formats wrote; each reader answers
// one field's value.
std::vector<std::vector<uint8_t>> fields(FieldWriter write) {
  std::vector<std::vector<uint8_t>> out;
  for (double x : moderate_values()) {
    // Each field gets its own zeroed 8-byte vector, filled before timing begins.
    std::vector<uint8_t> f(8);
    write(x, f.data());
    out.push_back(f);
  }
  return out;
}

template <Format kInformat>
double informat_ours_one(const uint8_t *field) {
  double value = 0;
  FormatRequest r{};
  r.width = 8;
  // Two implied decimals must undo the scaling of the writers; the hand-written readers do the
  // same by dividing by 100.
  r.decimals = 2;
  r.input = field;
  r.input_length = 8;
  r.output = &value;
  r.output_size = 8;
  kInformat(&r);
  return value;
}

double pd_read_one(const uint8_t *field) {
  uint64_t u = 0;
  // Starts at byte 1 because byte 0 is the sign. Each byte adds two decimal digits: 0x01, 0x23,
  // 0x45 take `u` through 1 and 123 to 12345, which the division turns into 123.45.
  for (int i = 1; i < 8; ++i) u = u * 100 + (field[i] >> 4) * 10 + (field[i] & 0xF);
  double value = static_cast<double>(u) / 100;
  return field[0] == 0x80 ? -value : value;
}

double zd_read_one(const uint8_t *field) {
  const char *t = reinterpret_cast<const char *>(field);
  long long u = 0;
  // Only the first seven characters are plain digits; the eighth mixes digit and sign and is
  // decoded below.
  std::from_chars(t, t + 7, u);
  char c = t[7];
  bool negative = c == '}' || (c >= 'J' && c <= 'R');
  // For "0001234N" the digits give 1234 and N gives 5, so the value is 12345 hundredths, negated
  // to -123.45.
  int last = c == '{' || c == '}' ? 0 : negative ? c - 'J' + 1 : c - 'A' + 1;
  double value = static_cast<double>(u * 10 + last) / 100;
  return negative ? -value : value;
}

double ib_read_one(const uint8_t *field) {
  uint64_t u = 0;
  // Shifting in an unsigned type avoids overflow of a signed one; the cast afterwards restores the
  // sign, so a field ending in 0x9C after seven 0xFF bytes reads as -100 and then -1.00.
  for (int i = 0; i < 8; ++i) u = u << 8 | field[i];
  return static_cast<double>(static_cast<int64_t>(u)) / 100;
}

using FieldReader = double (*)(const uint8_t *);

std::string all_values(const std::vector<std::vector<uint8_t>> &f, FieldReader read) {
  std::string out;
  for (const auto &one : f) {
    const double v = read(one.data());
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  return out;
}

template <FieldWriter write, FieldReader read, FieldReader expected>
void informat(benchmark::State &state) {
  // The input always comes from `write`, so `read` and `expected` see the same fields, and writing
  // them is not timed.
  const auto f = fields(write);
  if (!zynbench::same_output(state, all_values(f, read), all_values(f, expected), "values read")) return;
  for (auto _ : state) {
    for (const auto &one : f) benchmark::DoNotOptimize(read(one.data()));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

// The two entries of a pair share the writer and swap the readers, so only the reading differs.
BENCHMARK_TEMPLATE(informat, field_ours_one<wzfmpd>, informat_ours_one<wzifmpd>, pd_read_one)->Name("informat_pd/ours");
BENCHMARK_TEMPLATE(informat, field_ours_one<wzfmpd>, pd_read_one, informat_ours_one<wzifmpd>)->Name("informat_pd/unpack");
BENCHMARK_TEMPLATE(informat, field_ours_one<wzfmzd>, informat_ours_one<wzifmzd>, zd_read_one)->Name("informat_zd/ours");
BENCHMARK_TEMPLATE(informat, field_ours_one<wzfmzd>, zd_read_one, informat_ours_one<wzifmzd>)->Name("informat_zd/from_chars");
BENCHMARK_TEMPLATE(informat, field_ours_one<wzfmib>, informat_ours_one<wzifmib>, ib_read_one)->Name("informat_ib/ours");
BENCHMARK_TEMPLATE(informat, field_ours_one<wzfmib>, ib_read_one, informat_ours_one<wzifmib>)->Name("informat_ib/unpack");

}  // namespace

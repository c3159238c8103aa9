// The formats and informats beside what a user would write instead: the
// exact digits of doubles (wzfmif and wzfmff) beside std::to_chars in the
// fixed layout and snprintf("%.*f"); the numeric informat beside strtod and
// std::from_chars on short and 17-digit texts; the PD, ZD and IB formats
// and informats beside a plain loop of std::to_chars (or from_chars) and
// packing by hand.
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

#include "util_formats.h"

namespace {

constexpr int kValues = 1024;

std::vector<double> moderate_values() {
  std::mt19937_64 rng(11);
  std::vector<double> v;
  for (int k = 0; k < kValues; ++k) v.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
  return v;
}

std::vector<double> large_values() {
  std::mt19937_64 rng(12);
  std::vector<double> v;
  for (int k = 0; k < kValues; ++k)
    v.push_back(std::ldexp(std::uniform_real_distribution<double>(1, 2)(rng), static_cast<int>(rng() % 1000)));
  return v;
}

// Integer part and `places` fraction digits, as the PD writer and the file
// layers take them.
void digits_ours(benchmark::State &state, int places, bool large) {
  std::vector<double> v = large ? large_values() : moderate_values();
  char buffer[400];
  for (auto _ : state) {
    for (double x : v) {
      int32_t n = wzfmif(x, buffer);
      int32_t count;
      wzfmff(x, places, &count, buffer + n);
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void digits_to_chars(benchmark::State &state, int places, bool large) {
  std::vector<double> v = large ? large_values() : moderate_values();
  char buffer[400];
  for (auto _ : state) {
    for (double x : v) {
      auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, places);
      benchmark::DoNotOptimize(r.ptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void digits_snprintf(benchmark::State &state, int places, bool large) {
  std::vector<double> v = large ? large_values() : moderate_values();
  char buffer[400];
  for (auto _ : state) {
    for (double x : v) benchmark::DoNotOptimize(snprintf(buffer, sizeof buffer, "%.*f", places, x));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK_CAPTURE(digits_ours, 6, 6, false)->Name("digits_fixed6/ours");
BENCHMARK_CAPTURE(digits_to_chars, 6, 6, false)->Name("digits_fixed6/to_chars");
BENCHMARK_CAPTURE(digits_snprintf, 6, 6, false)->Name("digits_fixed6/snprintf");
BENCHMARK_CAPTURE(digits_ours, 17, 17, false)->Name("digits_fixed17/ours");
BENCHMARK_CAPTURE(digits_to_chars, 17, 17, false)->Name("digits_fixed17/to_chars");
BENCHMARK_CAPTURE(digits_snprintf, 17, 17, false)->Name("digits_fixed17/snprintf");
BENCHMARK_CAPTURE(digits_ours, big, 0, true)->Name("digits_large_integers/ours");
BENCHMARK_CAPTURE(digits_to_chars, big, 0, true)->Name("digits_large_integers/to_chars");
BENCHMARK_CAPTURE(digits_snprintf, big, 0, true)->Name("digits_large_integers/snprintf");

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

void read_ours(benchmark::State &state, bool long_form) {
  std::vector<std::string> t = texts(long_form);
  double value;
  for (auto _ : state) {
    for (const std::string &s : t) {
      FormatRequest r{};
      r.width = static_cast<int32_t>(s.size());
      r.input = s.data();
      r.input_length = r.width;
      r.output = &value;
      r.output_size = 8;
      benchmark::DoNotOptimize(wzifmn(&r));
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void read_strtod(benchmark::State &state, bool long_form) {
  std::vector<std::string> t = texts(long_form);
  for (auto _ : state) {
    for (const std::string &s : t) benchmark::DoNotOptimize(strtod(s.c_str(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void read_from_chars(benchmark::State &state, bool long_form) {
  std::vector<std::string> t = texts(long_form);
  double value;
  for (auto _ : state) {
    for (const std::string &s : t) {
      std::from_chars(s.data(), s.data() + s.size(), value);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK_CAPTURE(read_ours, short, false)->Name("read_short/ours");
BENCHMARK_CAPTURE(read_strtod, short, false)->Name("read_short/strtod");
BENCHMARK_CAPTURE(read_from_chars, short, false)->Name("read_short/from_chars");
BENCHMARK_CAPTURE(read_ours, 17, true)->Name("read_17digits/ours");
BENCHMARK_CAPTURE(read_strtod, 17, true)->Name("read_17digits/strtod");
BENCHMARK_CAPTURE(read_from_chars, 17, true)->Name("read_17digits/from_chars");

// The field formats: 8-byte fields of values with two decimals.
using Format = int32_t (*)(FormatRequest *);

void field_ours(benchmark::State &state, Format format) {
  std::vector<double> v = moderate_values();
  uint8_t field[8];
  for (auto _ : state) {
    for (double x : v) {
      FormatRequest r{};
      r.width = 8;
      r.decimals = 2;
      r.input = &x;
      r.output = field;
      r.output_size = 8;
      benchmark::DoNotOptimize(format(&r));
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

// The baseline a user would write: round, to_chars, pack the digits.
void pd_baseline(benchmark::State &state) {
  std::vector<double> v = moderate_values();
  uint8_t field[8];
  char digits[32];
  for (auto _ : state) {
    for (double x : v) {
      long long scaled = std::llround(std::fabs(x) * 100);
      auto end = std::to_chars(digits, digits + sizeof digits, scaled).ptr;
      memset(field, 0, sizeof field);
      field[0] = x < 0 ? 0x80 : 0x00;
      int i = 7;
      for (char *p = end - 1; p >= digits && i > 0; p -= 2, --i)
        field[i] = static_cast<uint8_t>((p > digits ? (p[-1] - '0') << 4 : 0) | (p[0] - '0'));
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void zd_baseline(benchmark::State &state) {
  std::vector<double> v = moderate_values();
  char field[8];
  char digits[32];
  for (auto _ : state) {
    for (double x : v) {
      long long scaled = std::llround(std::fabs(x) * 100);
      auto end = std::to_chars(digits, digits + sizeof digits, scaled).ptr;
      size_t n = static_cast<size_t>(end - digits);
      memset(field, '0', 8 - n);
      memcpy(field + 8 - n, digits, n);
      int last = field[7] - '0';
      field[7] = x < 0 ? (last ? static_cast<char>('J' + last - 1) : '}') : (last ? static_cast<char>('A' + last - 1) : '{');
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void ib_baseline(benchmark::State &state) {
  std::vector<double> v = moderate_values();
  uint8_t field[8];
  for (auto _ : state) {
    for (double x : v) {
      uint64_t u = static_cast<uint64_t>(std::llround(x * 100));
      for (int i = 7; i >= 0; --i, u >>= 8) field[i] = static_cast<uint8_t>(u);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK_CAPTURE(field_ours, pd, wzfmpd)->Name("format_pd/ours");
BENCHMARK(pd_baseline)->Name("format_pd/to_chars_and_pack");
BENCHMARK_CAPTURE(field_ours, zd, wzfmzd)->Name("format_zd/ours");
BENCHMARK(zd_baseline)->Name("format_zd/to_chars_and_pack");
BENCHMARK_CAPTURE(field_ours, ib, wzfmib)->Name("format_ib/ours");
BENCHMARK(ib_baseline)->Name("format_ib/llround_and_pack");

// The informats read back fields the formats wrote.
std::vector<std::vector<uint8_t>> fields(Format format) {
  std::vector<std::vector<uint8_t>> out;
  for (double x : moderate_values()) {
    std::vector<uint8_t> field(8);
    FormatRequest r{};
    r.width = 8;
    r.decimals = 2;
    r.input = &x;
    r.output = field.data();
    r.output_size = 8;
    format(&r);
    out.push_back(field);
  }
  return out;
}

void informat_ours(benchmark::State &state, Format format, Format informat) {
  auto f = fields(format);
  double value;
  for (auto _ : state) {
    for (const auto &field : f) {
      FormatRequest r{};
      r.width = 8;
      r.decimals = 2;
      r.input = field.data();
      r.input_length = 8;
      r.output = &value;
      r.output_size = 8;
      benchmark::DoNotOptimize(informat(&r));
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void pd_read_baseline(benchmark::State &state) {
  auto f = fields(wzfmpd);
  for (auto _ : state) {
    for (const auto &field : f) {
      uint64_t u = 0;
      for (int i = 1; i < 8; ++i) u = u * 100 + (field[i] >> 4) * 10 + (field[i] & 0xF);
      double value = static_cast<double>(u) / 100;
      benchmark::DoNotOptimize(field[0] == 0x80 ? -value : value);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void zd_read_baseline(benchmark::State &state) {
  auto f = fields(wzfmzd);
  for (auto _ : state) {
    for (const auto &field : f) {
      const char *t = reinterpret_cast<const char *>(field.data());
      long long u = 0;
      std::from_chars(t, t + 7, u);
      char c = t[7];
      bool negative = c == '}' || (c >= 'J' && c <= 'R');
      int last = c == '{' || c == '}' ? 0 : negative ? c - 'J' + 1 : c - 'A' + 1;
      double value = static_cast<double>(u * 10 + last) / 100;
      benchmark::DoNotOptimize(negative ? -value : value);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void ib_read_baseline(benchmark::State &state) {
  auto f = fields(wzfmib);
  for (auto _ : state) {
    for (const auto &field : f) {
      uint64_t u = 0;
      for (int i = 0; i < 8; ++i) u = u << 8 | field[i];
      benchmark::DoNotOptimize(static_cast<double>(static_cast<int64_t>(u)) / 100);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK_CAPTURE(informat_ours, pd, wzfmpd, wzifmpd)->Name("informat_pd/ours");
BENCHMARK(pd_read_baseline)->Name("informat_pd/unpack");
BENCHMARK_CAPTURE(informat_ours, zd, wzfmzd, wzifmzd)->Name("informat_zd/ours");
BENCHMARK(zd_read_baseline)->Name("informat_zd/from_chars");
BENCHMARK_CAPTURE(informat_ours, ib, wzfmib, wzifmib)->Name("informat_ib/ours");
BENCHMARK(ib_read_baseline)->Name("informat_ib/unpack");

}  // namespace

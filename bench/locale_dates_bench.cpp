// Date-times laid out and read by a locale's patterns beside the C
// library's strftime_l and strptime_l in the same locale (en_US) on the
// same patterns and moments: the locale's own date-time pattern (names,
// the 12-hour clock) through the locale object's operations, and a numeric
// one through the pattern engine and the pattern walk. Ours starts from
// the double and does the calendar work where strftime is handed a ready
// struct tm; reading, NLSBufToDatetime also turns the fields into a
// date-time, which strptime does not, and the pattern walk alone fills
// fields as strptime does.
//
// Names are <pair>/<ours|anchor>, the form tools/bench-pairs.py reads.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "nls.h"
#include "nls_datetime.h"
#include "nls_locale.h"

namespace {

struct Setup {
  TKLocale *locale = nullptr;
  locale_t c_locale = nullptr;
  std::vector<double> values;  // date-times of 1900-2100
  std::vector<struct tm> tms;  // the same moments
};

const Setup &setup() {
  static Setup s = [] {
    Setup r;
    setenv("QKRN_NO_NLS", "1", 1);
    TKHandle *h = bench_boot_kernel(ZYN_ROOT_DIR);
    NLSExtension *n = h ? lxloc(h, nullptr) : nullptr;
    if (!n) abort();
    r.locale = NLSLocaleCreate(n, U"en_US", 5);
    r.c_locale = newlocale(LC_ALL_MASK, "en_US.UTF-8", nullptr);
    if (!r.locale || !r.c_locale) abort();
    std::mt19937_64 rng(7);
    int32_t work[NLS_CALENDAR_WORDS];
    for (int i = 0; i < 1024; ++i) {
      memcpy(work, NLSFMT_Global_Values, sizeof work);
      int y = 1900 + static_cast<int>(rng() % 200), m = 1 + static_cast<int>(rng() % 12),
          d = 1 + static_cast<int>(rng() % 28);
      int hh = static_cast<int>(rng() % 24), mm = static_cast<int>(rng() % 60), ss = static_cast<int>(rng() % 60);
      r.values.push_back(NLSmdy(m, d, y, work) * 86400 + hh * 3600 + mm * 60 + ss);
      struct tm t;
      memset(&t, 0, sizeof t);
      t.tm_year = y - 1900;
      t.tm_mon = m - 1;
      t.tm_mday = d;
      t.tm_hour = hh;
      t.tm_min = mm;
      t.tm_sec = ss;
      t.tm_wday = static_cast<int>(NLSwekday(NLSmdy(m, d, y, work))) - 1;
      r.tms.push_back(t);
    }
    return r;
  }();
  return s;
}

NLSLocaleText pattern_text(const std::u32string &p) {
  NLSLocaleText t;
  memset(&t, 0, sizeof t);
  t.count = static_cast<int64_t>(p.size());
  memcpy(t.text, p.data(), p.size() * sizeof(char32_t));
  return t;
}

const char32_t *kNamed = U"%a %d %b %Y %I:%M:%S %p";  // en_US's date-time pattern
const char *kNamedC = "%a %d %b %Y %I:%M:%S %p";
const char32_t *kNumeric = U"%Y-%m-%d %H:%M:%S";
const char *kNumericC = "%Y-%m-%d %H:%M:%S";

void format_ours(benchmark::State &state, const char32_t *pattern) {
  const Setup &s = setup();
  NLSLocaleText p = pattern_text(pattern);
  char32_t out[64];
  uint64_t n = 0;
  size_t i = 0;
  for (auto _ : state) {
    TKStatus st = expand(s.locale, s.values[i++ & 1023], 1, &p, out, 64, &n);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(out[0]);
  }
}

void format_strftime(benchmark::State &state, const char *pattern) {
  const Setup &s = setup();
  char out[64];
  size_t i = 0;
  for (auto _ : state) {
    size_t n = strftime_l(out, sizeof out, pattern, &s.tms[i++ & 1023], s.c_locale);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out[0]);
  }
}

// The texts each side reads: what it wrote itself for the same moments.
std::vector<std::u32string> ours_texts(const char32_t *pattern) {
  const Setup &s = setup();
  NLSLocaleText p = pattern_text(pattern);
  std::vector<std::u32string> out;
  for (double v : s.values) {
    char32_t buf[64];
    uint64_t n = 0;
    if (expand(s.locale, v, 1, &p, buf, 64, &n) != TK_OK) abort();
    out.emplace_back(buf, n);
  }
  return out;
}

std::vector<std::string> c_texts(const char *pattern) {
  const Setup &s = setup();
  std::vector<std::string> out;
  for (const struct tm &t : s.tms) {
    char buf[64];
    out.emplace_back(buf, strftime_l(buf, sizeof buf, pattern, &t, s.c_locale));
  }
  return out;
}

// The pattern walk alone: like strptime it fills fields and stops there.
void read_ours(benchmark::State &state, const char32_t *pattern) {
  const Setup &s = setup();
  std::vector<std::u32string> texts = ours_texts(pattern);
  NLSLocaleText p = pattern_text(pattern);
  size_t i = 0;
  for (auto _ : state) {
    const std::u32string &t = texts[i++ & 1023];
    NLSParseFields f;
    int64_t used = 0;
    TKStatus st = extract(s.locale, t.data(), static_cast<int64_t>(t.size()), 0, &p, &f, &used);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(f);
  }
}

void read_strptime(benchmark::State &state, const char *pattern) {
  const Setup &s = setup();
  std::vector<std::string> texts = c_texts(pattern);
  size_t i = 0;
  for (auto _ : state) {
    struct tm t;
    memset(&t, 0, sizeof t);
    const char *end = strptime_l(texts[i++ & 1023].c_str(), pattern, &t, s.c_locale);
    benchmark::DoNotOptimize(end);
    benchmark::DoNotOptimize(t);
  }
}

// The locale object's own operations on its own date-time pattern.
void datetime_format_operation(benchmark::State &state) {
  const Setup &s = setup();
  char32_t out[64];
  uint64_t n = 0;
  size_t i = 0;
  for (auto _ : state) {
    TKStatus st = s.locale->NLSDatetimeFormat(s.locale, s.values[i++ & 1023], 0, out, 64, &n);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(out[0]);
  }
}

void datetime_read_operation(benchmark::State &state) {
  const Setup &s = setup();
  std::vector<std::u32string> texts = ours_texts(kNamed);
  size_t i = 0;
  for (auto _ : state) {
    const std::u32string &t = texts[i++ & 1023];
    double value = 0;
    int64_t used = 0;
    TKStatus st = s.locale->NLSBufToDatetime(s.locale, t.data(), static_cast<int64_t>(t.size()), 0, &value, &used);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(value);
  }
}

}  // namespace

BENCHMARK(datetime_format_operation)->Name("DatetimeFormat/ours");
BENCHMARK_CAPTURE(format_strftime, named, kNamedC)->Name("DatetimeFormat/strftime");
BENCHMARK_CAPTURE(format_ours, numeric, kNumeric)->Name("FormatNumeric/ours");
BENCHMARK_CAPTURE(format_strftime, numeric, kNumericC)->Name("FormatNumeric/strftime");
BENCHMARK(datetime_read_operation)->Name("BufToDatetime/ours");
BENCHMARK_CAPTURE(read_strptime, named, kNamedC)->Name("BufToDatetime/strptime");
BENCHMARK_CAPTURE(read_ours, numeric, kNumeric)->Name("ReadNumeric/ours");
BENCHMARK_CAPTURE(read_strptime, numeric, kNumericC)->Name("ReadNumeric/strptime");

// The buffer formatter against the C library's swprintf (wchar_t is 32
// bits here, as kernel text is) over generated directives: integers,
// characters, strings and doubles with random flags, widths and
// precisions. Where the two rules differ on purpose the case is left out
// (besides the zeros that go before a "0x" prefix here):
// the C library rounds exact ties to even where this formatter rounds half
// up (those ties are checked against Python's decimal module elsewhere),
// its "%g" picks the form after rounding, and it ignores the "0" flag for
// integers with a precision.
#include <fileext_kernel_format.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "expected_cases.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char32_t), "swprintf is the oracle only with 32-bit wchar_t");

using kformat_test::narrow;

struct Text {
  std::u32string ours;
  std::u32string theirs;
};

template <typename V, typename W>
Text run(const std::u32string &ours_format, const std::wstring &c_format, int star_count, int w, int p, V ours_v,
         W c_v) {
  char32_t out[2048];
  wchar_t theirs[2048];
  int64_t length = 0;
  rc_t rc;
  int n;
  const char32_t *f = ours_format.c_str();
  const wchar_t *cf = c_format.c_str();
  if (star_count == 0) {
    rc = tkzFormatBuff(nullptr, f, 0, out, 2048, &length, ours_v);
    n = swprintf(theirs, 2048, cf, c_v);
  } else if (star_count == 1) {
    rc = tkzFormatBuff(nullptr, f, 0, out, 2048, &length, w, ours_v);
    n = swprintf(theirs, 2048, cf, w, c_v);
  } else {
    rc = tkzFormatBuff(nullptr, f, 0, out, 2048, &length, w, p, ours_v);
    n = swprintf(theirs, 2048, cf, w, p, c_v);
  }
  EXPECT_EQ(0, rc);
  EXPECT_GE(n, 0);
  Text t;
  t.ours.assign(out, out + length);
  for (int i = 0; i < n; ++i) t.theirs.push_back(static_cast<char32_t>(theirs[i]));
  return t;
}

// True when |x| has an exact tie at the rounding place: `kept` significant
// digits ("e", "g") or `kept` fraction digits ("f").
bool exact_tie(double x, char conversion, int kept) {
  static char buf[1500];
  if (conversion == 'f') {
    snprintf(buf, sizeof buf, "%.1100f", std::fabs(x));
    const char *point = strchr(buf, '.');
    const char *d = point + 1 + kept;
    if (*d != '5') return false;
    for (++d; *d; ++d)
      if (*d != '0') return false;
    return true;
  }
  snprintf(buf, sizeof buf, "%.1100e", std::fabs(x));
  std::string digits;
  for (const char *c = buf; *c && *c != 'e'; ++c)
    if (*c != '.') digits.push_back(*c);
  if (kept >= static_cast<int>(digits.size()) || digits[static_cast<size_t>(kept)] != '5') return false;
  return digits.find_first_not_of('0', static_cast<size_t>(kept) + 1) == std::string::npos;
}

// True when "%g" rounding carries |x| into the next power of ten, where the
// C library's choice of form follows the rounded value and this
// formatter's the unrounded one.
bool g_crosses_power_of_ten(double x, int significant) {
  char a[64], b[1500];
  snprintf(a, sizeof a, "%.*e", significant - 1, std::fabs(x));
  snprintf(b, sizeof b, "%.40e", std::fabs(x));
  return strcmp(strchr(a, 'e'), strchr(b, 'e')) != 0;
}

struct Generator {
  std::mt19937_64 rng{0x6b666d74u};
  int below(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  double any_double() {
    switch (below(4)) {
      case 0: return std::ldexp(static_cast<double>(rng() >> 11), below(120) - 110);
      case 1: return static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / std::pow(10.0, below(9));
      case 2: {
        uint64_t bits = rng();
        if (((bits >> 52) & 0x7FF) == 0x7FF) bits &= ~(uint64_t{1} << 62);
        return kformat_test::double_of(bits);
      }
      default: return static_cast<double>(below(2000)) / 8.0 - 125.0;
    }
  }
  int64_t any_integer() {
    const int bits = below(64) + 1;
    uint64_t v = rng();
    if (bits < 64) v &= (uint64_t{1} << bits) - 1;
    return static_cast<int64_t>(v);
  }
};

TEST(KformatDifferential, AgreesWithSwprintf) {
  Generator g;
  const char conversions[] = "diouxXcseEfgG";
  const std::u32string sample_text = U"kernel text \u00e9\U0001F600";
  int compared = 0, failures = 0;
  for (int round = 0; round < 12000 && failures < 20; ++round) {
    const char conversion = conversions[g.below(static_cast<int>(sizeof conversions) - 1)];
    const bool integer = strchr("diouxX", conversion) != nullptr;
    const bool floating = strchr("eEfgG", conversion) != nullptr;
    const bool text = conversion == 's';
    std::string flags;
    for (char f : std::string("-+ #0"))
      if (g.chance(20)) flags.push_back(f);
    if (!integer && !floating) {
      flags.erase(std::remove(flags.begin(), flags.end(), '0'), flags.end());
      flags.erase(std::remove(flags.begin(), flags.end(), '#'), flags.end());
    }
    int stars = 0, w = 0, p = -1;
    std::string width, precision;
    if (g.chance(50)) {
      w = g.below(30) - (g.chance(20) ? 15 : 0);
      if (g.chance(30)) {
        width = "*";
        stars = 1;
      } else {
        w = w < 0 ? -w : w;
        width = std::to_string(w);
      }
    }
    if (conversion != 'c' && g.chance(60)) {
      p = g.below(25) - (g.chance(10) ? 5 : 0);
      if (stars == 1 && g.chance(40)) {
        precision = ".*";
        stars = 2;
      } else {
        p = p < 0 ? 0 : p;
        precision = "." + std::to_string(p);
      }
    }
    if (stars == 1 && !precision.empty()) {
      // Width and precision both from arguments need both stars.
      stars = 1;
    }
    if (stars == 0 && width == "*") stars = 1;
    const bool has_precision = !precision.empty() && (precision != ".*" || p >= 0);
    if (integer && has_precision && flags.find('0') != std::string::npos) continue;
    // Zeros from the "0" flag go before the "0x" prefix here ("000x1f").
    if ((conversion == 'x' || conversion == 'X') && flags.find('#') != std::string::npos &&
        flags.find('0') != std::string::npos && flags.find('-') == std::string::npos)
      continue;
    const bool long_long = integer && g.chance(40);
    const std::string spec = "%" + flags + width + precision + (long_long ? "ll" : "");
    const std::string ours_text = "[" + spec + std::string(1, conversion) + "]";
    const std::string c_text =
        "[" + spec + (conversion == 'c' ? "lc" : conversion == 's' ? "ls" : std::string(1, conversion)) + "]";
    const std::u32string ours_format(ours_text.begin(), ours_text.end());
    const std::wstring c_format(c_text.begin(), c_text.end());
    // A width-only star precedes a precision written out.
    if (precision == ".*" && width != "*") continue;
    Text t;
    double x = 0;
    if (integer) {
      const int64_t v = g.any_integer();
      if (conversion == 'o' && flags.find('#') != std::string::npos && v == 0) continue;
      t = long_long ? run(ours_format, c_format, stars, w, p, v, static_cast<long long>(v))
                    : run(ours_format, c_format, stars, w, p, static_cast<int32_t>(v), static_cast<int32_t>(v));
    } else if (conversion == 'c') {
      const char32_t c = static_cast<char32_t>(0x20 + g.below(0x5F));
      t = run(ours_format, c_format, stars, w, p, static_cast<uint32_t>(c), static_cast<wint_t>(c));
    } else if (text) {
      t = run(ours_format, c_format, stars, w, p, sample_text.c_str(),
              reinterpret_cast<const wchar_t *>(sample_text.c_str()));
    } else {
      x = g.any_double();
      t = run(ours_format, c_format, stars, w, p, x, x);
    }
    ++compared;
    if (t.ours == t.theirs) continue;
    if (floating) {
      const char lower = static_cast<char>(conversion | 0x20);
      const int prec = has_precision ? p : 6;
      const int significant = lower == 'e' ? prec + 1 : prec == 0 ? 1 : prec;
      if (lower == 'f' ? exact_tie(x, 'f', prec) : exact_tie(x, 'e', significant)) continue;
      if (lower == 'g' && g_crosses_power_of_ten(x, significant)) continue;
    }
    ++failures;
    ADD_FAILURE() << ours_text << " of " << (floating ? "double " : "") << x
                  << "\n ours:   " << narrow(t.ours) << "\n theirs: " << narrow(t.theirs);
  }
  EXPECT_GT(compared, 8000);
}

}  // namespace

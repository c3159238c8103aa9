// The double writer against Python's decimal module (the exact value
// rounded half up, fixed and exponent layouts, decimals 0 to 20, computed
// at build time) and against the C library's printf where the layouts
// coincide; exact ties are counted apart, since printf rounds them to even.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "number_locale_fixture.h"

using zyn::nls::test::ascii;
using zyn::nls::test::NumberLocale;

namespace {

double from_bits(uint64_t b) {
  double d;
  memcpy(&d, &b, sizeof d);
  return d;
}

std::string ours(TKLocale *l, double v, int32_t decimals, uint32_t flags) {
  char32_t buf[512];
  uint64_t len = 0;
  if (NLSDoubleFormat(l, v, 0, decimals, flags, buf, 512, &len) != TK_OK) return "(refused)";
  return ascii(buf, len);
}

// True when |v| lies exactly halfway at `decimals` places: the C library
// prints the exact expansion, which ends within 1,074 places.
bool tie_at(double v, int decimals) {
  static char exact[1500];
  snprintf(exact, sizeof exact, "%.1100f", v < 0 ? -v : v);
  const char *p = strchr(exact, '.') + 1 + decimals;
  if (*p != '5') return false;
  while (*++p)
    if (*p != '0') return false;
  return true;
}

TEST(DoubleFormatOracle, DecimalHalfUpAndPrintf) {
  std::ifstream in(NLS_NUMBER_EXPECTED_FILE);
  ASSERT_TRUE(in) << NLS_NUMBER_EXPECTED_FILE;
  NumberLocale loc(U'.', U',');
  std::string line;
  int lines = 0, fixed_ties = 0, exponent_ties = 0, general_ties = 0, general_checked = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string hex, fixed, exponent;
    int decimals, fixed_tie, exponent_tie;
    f >> hex >> decimals >> fixed >> fixed_tie >> exponent >> exponent_tie;
    double v = from_bits(std::stoull(hex, nullptr, 16));
    ++lines;
    ASSERT_EQ(ours(loc.get(), v, decimals, 0x2), fixed) << hex << " decimals " << decimals;
    ASSERT_EQ(ours(loc.get(), v, decimals, 0x10), exponent) << hex << " decimals " << decimals;

    char c[512];
    snprintf(c, sizeof c, "%.*f", decimals, v);
    std::string pf = c;
    if (fixed_tie)
      ++fixed_ties;
    else
      ASSERT_EQ(fixed, pf) << hex << " decimals " << decimals;
    snprintf(c, sizeof c, "%.*e", decimals, v);
    if (exponent_tie)
      ++exponent_ties;
    else
      ASSERT_EQ(exponent, std::string(c)) << hex << " decimals " << decimals;

    // General layout: where it chooses the fixed form, and printf's "%g"
    // with the same precision does too, they agree.
    if (decimals > 0) {
      std::string g = ours(loc.get(), v, decimals, 0x1);
      snprintf(c, sizeof c, "%.*g", decimals, v);
      std::string pg = c;
      if (g.find('e') == std::string::npos && pg.find('e') == std::string::npos) {
        size_t point = pg.find('.');
        int places = point == std::string::npos ? 0 : static_cast<int>(pg.size() - point - 1);
        if (g != pg && tie_at(v, places)) {
          ++general_ties;
        } else {
          ASSERT_EQ(g, pg) << hex << " decimals " << decimals;
          ++general_checked;
        }
      }
    }
  }
  EXPECT_EQ(lines, 100000);
  EXPECT_GT(general_checked, 10000);
  RecordProperty("fixed_ties", fixed_ties);
  RecordProperty("exponent_ties", exponent_ties);
  RecordProperty("general_ties", general_ties);
}

}  // namespace

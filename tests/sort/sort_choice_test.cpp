// The choice between the internal and the host sort, the module a SORTNAME
// names, the thresholds read from number options and SORTPGM's validation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "options_services.h"
#include "rc_options.h"
#include "sort_choice.h"
#include "util_sort.h"

namespace {

using zyn::sort::Cut;
using zyn::sort::Program;

// Best answers as Zyn does without a cut or below it, and with Host's 0 once a cut is reached.
// Host is refused only by a cut that is set and not reached (0x2016).
TEST(SortChoice, TableByProgramAndCut) {
  struct Row {
    Program program;
    Cut cut;
    int32_t want;
  };
  const Row rows[] = {{Program::Zyn, Cut::None, 0x2014},  {Program::Zyn, Cut::Below, 0x2014},
                      {Program::Zyn, Cut::AtOrAbove, 0x2015}, {Program::Host, Cut::None, 0},
                      {Program::Host, Cut::Below, 0x2016}, {Program::Host, Cut::AtOrAbove, 0},
                      {Program::Best, Cut::None, 0x2014}, {Program::Best, Cut::Below, 0x2014},
                      {Program::Best, Cut::AtOrAbove, 0}};
  for (const Row &r : rows) EXPECT_EQ(zyn::sort::choice(r.program, r.cut), r.want);
}

// A threshold of 0 is off, and reaching either one is enough. Equality counts as reached.
TEST(SortChoice, CutColumn) {
  struct Row {
    const char *name;
    int64_t sortcut, sortcutp, records, length;
    Cut want;
  };
  // 500 records of 10 bytes are 5000 bytes: that reaches a byte cut of 4000 although the count is
  // below 1000, but not one of 6000. INT64_MIN has no positive int64_t counterpart, and INT64_MAX
  // squared does not fit, so neither plain negation nor plain multiplication would do for these
  // rows.
  const Row rows[] = {
      {"NeitherSet", 0, 0, 500, 10, Cut::None},
      {"CountBelow", 1000, 0, 500, 10, Cut::Below},
      {"CountAtCut", 1000, 0, 1000, 10, Cut::AtOrAbove},
      {"NegativeCountIsItsSize", 1000, 0, -1000, 10, Cut::AtOrAbove},
      {"MostNegativeCount", 1000, 0, INT64_MIN, 10, Cut::AtOrAbove},
      {"BytesDecideBelowTheCount", 1000, 4000, 500, 10, Cut::AtOrAbove},
      {"BytesBelow", 1000, 6000, 500, 10, Cut::Below},
      {"BytesOnly", 0, 1048576, 10000, 200, Cut::AtOrAbove},
      {"BytesOnlyBelow", 0, 1048576, 5000, 200, Cut::Below},
      {"BytesExactlyAtTheCut", 0, 2000, 10, 200, Cut::AtOrAbove},
      {"NegativeLengthIsBelow", 0, 1, 10, -1, Cut::Below},
      {"HugeJobNoOverflow", 0, INT64_MAX, INT64_MAX, INT64_MAX, Cut::AtOrAbove},
  };
  for (const Row &r : rows) EXPECT_EQ(zyn::sort::cut_of(r.sortcut, r.sortcutp, r.records, r.length), r.want) << r.name;
}

// Case is ignored but the whole length must match. Whatever is neither ZYN nor BEST, null
// included, falls to Host.
TEST(SortChoice, ProgramRow) {
  EXPECT_EQ(zyn::sort::program_of("ZYN"), Program::Zyn);
  EXPECT_EQ(zyn::sort::program_of("zyn"), Program::Zyn);
  EXPECT_EQ(zyn::sort::program_of("Best"), Program::Best);
  EXPECT_EQ(zyn::sort::program_of("HOST"), Program::Host);
  EXPECT_EQ(zyn::sort::program_of("ZYN "), Program::Host) << "equal lengths only";
  EXPECT_EQ(zyn::sort::program_of("BES"), Program::Host);
  EXPECT_EQ(zyn::sort::program_of(""), Program::Host);
  EXPECT_EQ(zyn::sort::program_of(nullptr), Program::Host);
}

// Other names are put in upper case and cut or blank-padded to eight characters. "cosortx" shows
// that a known name is not matched as a prefix.
TEST(SortChoice, ModuleBySortName) {
  struct Row {
    const char *sortname;
    const char *module;
  };
  const Row rows[] = {{nullptr, "ZYNVOLKA"},   {"", "ZYNVOLKA"},          {"   ", "ZYNVOLKA"},
                      {"syncsort", "ZYNVOLKA"}, {"cosort", "ZYNBRISK"},   {"COSORT", "ZYNBRISK"},
                      {"SmartSort", "ZYNQUADE"}, {"SMRTSORT", "ZYNQUADE"}, {"mysort", "MYSORT  "},
                      {"averyveryverylongname", "AVERYVER"}, {"cosortx", "COSORTX "}};
  for (const Row &r : rows) {
    // Eight characters and a zero, so EXPECT_STREQ finds an end.
    char out[9] = {};
    zyn::sort::module_for(r.sortname, out);
    EXPECT_STREQ(out, r.module) << (r.sortname ? r.sortname : "(null)");
  }
}

// Fractions are cut off, so 0.5 becomes 0, which is "not set". Values past the int64_t range must
// be capped before the conversion, which is undefined for them in C++.
TEST(SortChoice, ThresholdsFromNumbers) {
  // This bit image is a NaN, so comparisons with it by < or > are false.
  const double missing = __builtin_bit_cast(double, 0xFFFFFE0000000000ull);
  EXPECT_EQ(zyn::sort::threshold_of(missing), 0) << "a missing value counts as not set";
  EXPECT_EQ(zyn::sort::threshold_of(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(zyn::sort::threshold_of(-5), 0);
  EXPECT_EQ(zyn::sort::threshold_of(0.5), 0);
  EXPECT_EQ(zyn::sort::threshold_of(1000.9), 1000);
  EXPECT_EQ(zyn::sort::threshold_of(1e300), INT64_MAX);
  EXPECT_EQ(zyn::sort::threshold_of(INFINITY), INT64_MAX);
}

// Trailing blanks are accepted here, unlike in program_of, where "ZYN " is not ZYN.
TEST(SortChoice, SortPgmValidation) {
  struct Row {
    const char *text;
    int32_t want;
  };
  const Row rows[] = {{"HOST", 0}, {"BEST", 0}, {"ZYN", 0}, {"ZYN  ", 0}, {"ZYNX", RC_OPTION_INVALID},
                      {"", RC_OPTION_INVALID}, {"HOS", RC_OPTION_INVALID}};
  for (const Row &r : rows) {
    WYR_CALLBACK record{};
    // A writable copy that has to outlive both calls below, as the record only points to it.
    std::string text = r.text;
    record.value.text = text.data();
    record.value_length = static_cast<int32_t>(text.size());
    EXPECT_EQ(vzsrpgm(&record), r.want) << r.text;
    // The name's check accepts even the texts that the program's check refuses.
    EXPECT_EQ(vzsrname(&record), 0);
  }
  // No text is set at all, unlike the "" row, whose pointer is valid.
  WYR_CALLBACK empty{};
  EXPECT_EQ(vzsrpgm(&empty), RC_OPTION_INVALID);
}

}  // namespace

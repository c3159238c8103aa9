// The remote link's byte-string helpers and random generator; the
// translations run over the tables a booted supervisor filled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "byte_strings.h"
#include "process.h"
#include "supervisor_harness.h"
#include "util_transcoding.h"

#ifdef ZYN_TEST_HAVE_ICU
#include <unicode/ucnv.h>
#endif

namespace rlinkbytestest {
namespace {

using namespace zyn::rlink;

// Checks the byte helpers against tables of hand-worked cases and against independent models. The
// random generator is stepped from known states and then compared with a Python program over long
// runs. Copy, search and replace work on counted bytes, so the cases include overlaps, embedded
// NULs and zero or negative lengths. The translation tests need a supervisor with its transcoding
// block, and compare the tables with their own inverse and, where ICU is built in, with its
// converter.
TEST(RandomGenerator, StatesAndResultsFromKnownStarts) {
  const struct Case {
    uint64_t start;
    uint64_t state;
    double result;
  } cases[] = {
      {1, 397204094, 0.184962570},
      {397204094, 2083249653, 0.970088716},
      {2083249653, 858616159, 0.399824306},
      {4294967295u, 397204094, 0.184962570},                  // all ones is 1 modulo 2^31 - 1
      {0xABCDEF0000000001ull, 397204094, 0.184962570},       // the upper half is ignored
      {0, 0, 0.0},
      {2147483647, 0, 0.0},
      {4294967294u, 0, 0.0},
      {2147483646, 2147483647 - 397204094, 1.0 - 0.184962570},  // -1 times the multiplier
  };
  for (const Case &c : cases) {
    uint64_t state = c.start;
    const double r = zranuni(&state);
    EXPECT_EQ(c.state, state) << c.start;
    // The table's fractions are rounded to nine decimals, hence the tolerance; the next check is
    // exact, because the result must be the new state divided by 2^31 - 1.
    EXPECT_NEAR(c.result, r, 1e-9) << c.start;
    EXPECT_EQ(static_cast<double>(c.state) / 2147483647.0, r) << c.start;
  }
}

TEST(RandomGenerator, AMillionDrawsMatchAPythonModel) {
  constexpr int kDraws = 1000000;
  for (uint64_t start : {uint64_t{1}, uint64_t{123456789}, uint64_t{4294967295u}}) {
    zyntest::ProcessOptions options;
    options.emulate = false;
    const auto run = zyntest::run_program(
        "python3", {zyntest::source_dir() + "/tests/rlink/lehmer_model.py", std::to_string(start), std::to_string(kDraws)},
        options);
    ASSERT_EQ(0, run.exit_code) << run.err;
    uint64_t state = start, total = 0;
    for (int i = 0; i < kDraws; i++) {
      const double r = zranuni(&state);
      ASSERT_LT(r, 1.0);
      ASSERT_GE(r, 0.0);
      // Summing every state catches a run that strays and comes back to the right end. A million
      // states below 2^31 add up to less than 2^51, so the total cannot overflow.
      total += state;
    }
    EXPECT_EQ(std::to_string(state) + " " + std::to_string(total) + "\n", run.out) << start;
  }
}

TEST(ByteCopy, OverlappingRangesMoveIntact) {
  const std::string original = "0123456789abcdef";
  const struct Case {
    int from, to, length;
    const char *expected;
  } cases[] = {
      {0, 3, 10, "0120123456789def"},  // destination inside the source: copied downward
      {3, 0, 10, "3456789abcabcdef"},
      {0, 0, 16, "0123456789abcdef"},
      {2, 9, 5, "01234567823456ef"},   // apart
      {0, 3, 0, "0123456789abcdef"},   // nothing
      {0, 3, -5, "0123456789abcdef"},
  };
  for (const Case &c : cases) {
    std::string buffer = original;
    // The source comes first, then the destination, both in one buffer. For 0 to 3 with length 10,
    // an upward byte-by-byte copy would read bytes it had already overwritten and repeat "012".
    wzbmndi(buffer.data() + c.from, buffer.data() + c.to, c.length);
    EXPECT_EQ(c.expected, buffer) << c.from << "->" << c.to << " " << c.length;
  }
}

TEST(ByteSearch, Positions) {
  const struct Case {
    const char *data;
    int32_t data_length;
    const char *pattern;
    int32_t pattern_length;
    int32_t expected;
  } cases[] = {
      {"XABAB", 5, "AB", 2, 1},
      {"XA", 2, "AB", 2, -1},
      {"", 0, "", 0, 0},
      {"XYZ", 3, "", 0, 0},
      {"", 0, "A", 1, -1},
      {"AB", 2, "ABC", 3, -1},
      {"abAB", 4, "AB", 2, 2},          // case counts
      {"AAAB", 4, "AAB", 3, 1},         // a first-byte hit that fails, then the match
      {"xyzAB", 5, "AB", 2, 3},         // the match at the last candidate
      {"A\0B\0", 4, "B\0", 2, 2},       // NULs are bytes like any other
      {"ABAB", -4, "AB", 2, -1},
      {"ABAB", 4, "AB", -1, 0},
  };
  // The answer is a position counted from 0, or -1. A pattern of zero or negative length matches
  // at 0, even in empty data, while data of negative length holds no match for "AB".
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, wzbndx(c.data, c.data_length, c.pattern, c.pattern_length))
        << c.data << " / " << c.pattern;
}

TEST(ByteReplace, EveryOldByteAndNothingElse) {
  std::vector<uint8_t> bytes = {0, 1, 0, 0x40, 0, 0xFF};
  wzbtrnc(bytes.data(), 5, 0x140, 0x300);  // low 8 bits of each: 0x40 for 0x00
  EXPECT_EQ((std::vector<uint8_t>{0x40, 1, 0x40, 0x40, 0x40, 0xFF}), bytes) << "the sixth byte is past the length";
  wzbtrnc(bytes.data(), 6, 0, 0xFF);
  EXPECT_EQ(0, bytes[5]);
  // Null data must be left alone even with a length of 10. With length -1 nothing is replaced, or
  // the 0x40 in the first byte would have become 1.
  wzbtrnc(nullptr, 10, 1, 2);
  wzbtrnc(bytes.data(), -1, 1, 0x40);
  EXPECT_EQ(0x40, bytes[0]);
}

class Translation : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no translation is tried without
    // the tables.
    ASSERT_TRUE(zyntest::in_supervisor());
    ASSERT_NE(nullptr, v_global_gcb_anchor->transcoding_block);
  }
};

TEST_F(Translation, AllBytesThereAndBackAndTheLineFeed) {
  uint8_t bytes[256];
  // Each byte starts at the index equal to its value, so after the translation bytes[x] is the
  // EBCDIC code of x.
  for (int i = 0; i < 256; i++) bytes[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(0, wztxatoe(bytes, 256));
  // With 256 results and none seen twice, every value occurs once; otherwise the way back could
  // not restore all the bytes.
  bool is_permutation = true;
  bool seen[256] = {};
  for (uint8_t b : bytes) {
    is_permutation = is_permutation && !seen[b];
    seen[b] = true;
  }
  EXPECT_TRUE(is_permutation);
  EXPECT_EQ(0x15, bytes[0x0A]);
  EXPECT_EQ(0x25, bytes[0x85]);
  EXPECT_EQ(0xC1, bytes[int{'A'}]);
  EXPECT_EQ(0x40, bytes[int{' '}]);
  EXPECT_EQ(0, wztxetoa(bytes, 256));
  for (int i = 0; i < 256; i++) ASSERT_EQ(i, bytes[i]) << i;
  uint8_t one = 'A';
  EXPECT_EQ(0, wztxatoe(&one, 0));
  EXPECT_EQ(0, wztxatoe(&one, -3));
  EXPECT_EQ('A', one);
}

#ifdef ZYN_TEST_HAVE_ICU
// The tables against ICU's code page 1047, whose line feed is EBCDIC 0x25
// and next-line 0x15: the supervisor's tables swap the two.
TEST_F(Translation, MatchCodePage1047WithTheLineFeedSwapped) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *c = ucnv_open("ibm-1047", &err);
  ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  for (int e = 0; e < 256; e++) {
    const char in = static_cast<char>(e);
    UChar out[4];
    // ICU calls return at once when the code passed in already holds a failure, so it is cleared
    // for each byte.
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(c, out, 4, &in, 1, &err);
    ASSERT_TRUE(U_SUCCESS(err) && n == 1 && out[0] < 256) << e;
    uint8_t expected = static_cast<uint8_t>(out[0]);
    if (e == 0x15) expected = 0x0A;
    if (e == 0x25) expected = 0x85;
    uint8_t byte = static_cast<uint8_t>(e);
    wztxetoa(&byte, 1);
    EXPECT_EQ(expected, byte) << "EBCDIC " << e;
  }
  ucnv_close(c);
}
#endif

}  // namespace
}  // namespace rlinkbytestest

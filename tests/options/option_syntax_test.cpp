// Option text: the tokenizer's tokens and ends, and the number converters,
// with decimal integers checked against strtoll and std::from_chars.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "options_services.h"
#include "rc_options.h"
#include "rc_util.h"

namespace zyntest {
namespace {

// The tokens of a text: "<token>", "EOV" for an end of option; the list ends
// at the end of text.
std::vector<std::string> tokens(std::string text, std::string *rewritten = nullptr) {
  std::vector<std::string> out;
  // The tokenizer writes into the text it reads, so the position points into the by-value copy,
  // with the start given twice and then the end; the caller's string stays as it was.
  TokPosition p{text.data(), text.data(), text.data() + text.size(), RC_OPTION_NO_TOKEN_YET, 0};
  tok_source s{nullptr, 0, 0, &p};
  // One call yields one token or one end. The limit of 100 calls keeps a tokenizer that never
  // reports the end of text from hanging the test.
  for (int guard = 0; guard < 100; ++guard) {
    int32_t rc = wyrgttk(&s);
    if (rc == RC_OPTION_END_OF_TEXT) {
      EXPECT_EQ(s.token, nullptr);
      EXPECT_EQ(s.token_length, 0);
      break;
    }
    if (rc == RC_OPTION_END_OF_OPTION) {
      out.push_back("EOV");
      continue;
    }
    EXPECT_EQ(rc, 0);
    out.emplace_back(s.token, static_cast<size_t>(s.token_length));
  }
  // Copied only after the loop, when the tokenizer has made its changes to the buffer.
  if (rewritten) *rewritten = text;
  return out;
}

using Tokens = std::vector<std::string>;

TEST(Tokenizer, Forms) {
  struct Case {
    const char *text;
    Tokens expected;
  };
  // A "-" before a digit belongs to a value, so "-MEMSIZE -5" has no EOV, while "-X" opens the
  // next option and ends the one before. The character \x01 at the start of a token does the same
  // as "-", but inside "v\x01B" it is ordinary text. The literals are split before "B" because
  // \x01B would be read as one hexadecimal escape. An unclosed quote yields no token, whereas an
  // unclosed parenthesis yields the rest of the text.
  const Case cases[] = {
      {"-MEMSIZE -5", {"-MEMSIZE", "-5"}},
      {"-MEMSIZE -X", {"-MEMSIZE", "EOV", "-X"}},
      {"a=b", {"a", "=", "b"}},
      {"'it''s'x rest", {"'it''s'x", "rest"}},
      {"\"a b\"X", {"\"a b\"X"}},
      {"'open", {}},
      {"-A 'open", {"-A"}},
      {"# comment\n-A", {"-A"}},
      {"-A\n# c\n-B", {"-A", "EOV", "-B"}},
      {"x#y", {"x#y"}},
      {"-A #y", {"-A", "#y"}},
      {"-A /* c */ v", {"-A", "v"}},
      {"-A /*/ v", {"-A", "v"}},
      {"-A /* open", {"-A"}},
      {"-A v/*c*/w", {"-A", "v", "w"}},
      {"-A;-B", {"-A", "EOV", ";", "EOV", "-B"}},
      {"-A;", {"-A", "EOV"}},
      {"-A v\x01" "B", {"-A", "v\x01" "B"}},
      {"-A \x01" "B", {"-A", "EOV", "\x01" "B"}},
      {"-A (x (y)\tz)", {"-A", "(x (y) z)"}},
      {"-A (x (y", {"-A", "(x (y"}},
      {"-A=(a)", {"-A", "=", "(a)"}},
      {"-", {"-"}},
      {"", {}},
      {"   \n\t ", {}},
      {"v -", {"v", "EOV", "-"}},
  };
  for (const Case &c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

// Tab and newline each become one blank in place, so the text keeps its length and positions after
// the parentheses stay valid.
TEST(Tokenizer, BlanksInsideParenthesesAreWrittenIntoTheText) {
  std::string rewritten;
  tokens("-A (a\tb\nc)", &rewritten);
  EXPECT_EQ(rewritten, "-A (a b c)");
}

// One conversion with its expected return code and stored value; a refused text is expected to
// store 0, as are MIN and MAX, which are told apart by their codes alone.
struct Number {
  const char *text;
  int32_t rc;
  int64_t value;
};

TEST(NumberConversion, Integer) {
  // With a suffix, the result may reach 2^53 and no further: 8796093022208K is 2^43 * 2^10 = 2^53,
  // and one more K is refused. Plain decimals and hexadecimal use the full int64 range instead.
  // Hexadecimal text must start with a decimal digit, so "ffX" fails and "0ffX" gives 255, and
  // leading zeros do not count towards overflow. A fraction needs a suffix and no sign, as in 1.5K
  // = 1536.
  const Number cases[] = {
      {"16K", 0, 16384},
      {"16 k", 0, 16384},
      {"  12  ", 0, 12},
      {"-5", 0, -5},
      {"+5", 0, 5},
      {"1.5K", 0, 1536},
      {"1.5 K", 0, 1536},
      {"1.5  K", RC_OPTION_INVALID, 0},
      {"8796093022208K", 0, int64_t{1} << 53},
      {"8796093022209K", RC_OPTION_INVALID, 0},
      {"8589934592M", 0, int64_t{1} << 53},
      {"8589934593M", RC_OPTION_INVALID, 0},
      {"8388608G", 0, int64_t{1} << 53},
      {"8388609g", RC_OPTION_INVALID, 0},
      {"2T", RC_OPTION_INVALID, 0},
      {"0.5T", 0, 549755813888},
      {"8192.5T", RC_OPTION_INVALID, 0},
      {"1.2.3K", RC_OPTION_INVALID, 0},
      {"-1.5K", RC_OPTION_INVALID, 0},
      {"1.5", RC_OPTION_INVALID, 0},
      {"5Q", RC_OPTION_INVALID, 0},
      {"5KK", RC_OPTION_INVALID, 0},
      {"5 K K", RC_OPTION_INVALID, 0},
      {"ffX", RC_OPTION_INVALID, 0},
      {"0ffX", 0, 255},
      {"0ff x", 0, 255},
      {"0f f x", RC_OPTION_INVALID, 0},
      {"0gX", RC_OPTION_INVALID, 0},
      {"07FFFFFFFFFFFFFFFX", 0, INT64_MAX},
      {"8000000000000000X", RC_OPTION_INVALID, 0},
      {"00000000000000000001X", 0, 1},
      {"11111111111111111X", RC_OPTION_INVALID, 0},
      {"0X", 0, 0},
      {"min", RC_OPTION_MIN, 0},
      {" MAX ", RC_OPTION_MAX, 0},
      {"MINI", RC_OPTION_INVALID, 0},
      {"", RC_OPTION_INVALID, 0},
      {"   ", RC_OPTION_INVALID, 0},
      {"-", RC_OPTION_INVALID, 0},
      {"9223372036854775807", 0, INT64_MAX},
      {"9223372036854775808", RC_OPTION_INVALID, 0},
      {"-9223372036854775808", 0, INT64_MIN},
      {"-9223372036854775809", RC_OPTION_INVALID, 0},
      {"-8796093022208K", 0, -(int64_t{1} << 53)},
  };
  for (const Number &c : cases) {
    // Preset to a value no case expects, so a converter that leaves the output untouched fails the
    // comparison.
    int64_t v = 77;
    EXPECT_EQ(wyrst2l(c.text, static_cast<int32_t>(strlen(c.text)), &v), c.rc) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  int64_t v = 77;
  EXPECT_EQ(wyrst2l(nullptr, 5, &v), RC_OPTION_INVALID);
  EXPECT_EQ(wyrst2l("12", -1, &v), RC_OPTION_INVALID);
  EXPECT_EQ(v, 0);
}

TEST(NumberConversion, LongInteger) {
  // This converter scales up to the int64 limit: 9007199254740991K is (2^53 - 1) * 2^10 = 2^63 -
  // 1024 and fits, while one more K would be 2^63 and is refused. It also takes a signed fraction
  // and several blanks before the suffix, both of which wyrst2l refuses.
  const Number cases[] = {
      {"2T", 0, 2199023255552},
      {"8388607T", 0, 8388607 * (int64_t{1} << 40)},
      {"8388608T", RC_OPTION_INVALID, 0},
      {"-1.5K", 0, -1536},
      {"1.5   K", 0, 1536},
      {"9007199254740991K", 0, 9007199254740991 * 1024},
      {"9007199254740992K", RC_OPTION_INVALID, 0},
      {"8589934591G", 0, 8589934591 * (int64_t{1} << 30)},
      {"8589934592G", RC_OPTION_INVALID, 0},
      {"8388607.5T", RC_OPTION_INVALID, 0},
      {"-8388607.5T", RC_OPTION_INVALID, 0},
      {"0.25M", 0, 262144},
      {"abc", RC_OPTION_INVALID, 0},
  };
  for (const Number &c : cases) {
    int64_t v = 77;
    EXPECT_EQ(wyrst26(c.text, static_cast<int32_t>(strlen(c.text)), &v), c.rc) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Plain decimal integers answer what strtoll and std::from_chars answer,
// and are refused exactly where those report a value out of range.
TEST(NumberConversion, DecimalIntegersAgreeWithTheLibrary) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937_64 random(1234);
  std::vector<std::string> texts = {"0", "-0", "00012", "9223372036854775807", "-9223372036854775808",
                                    "9223372036854775808", "99999999999999999999", "-99999999999999999999"};
  for (int k = 0; k < 3000; ++k) {
    uint64_t bits = random();
    // A 64-bit number has at most 20 digits, so a length of 20 or 21 keeps it whole; shorter
    // lengths cut it, as 3 turns "18446" into "184". This mixes small values with ones beyond the
    // int64 range.
    int digits = 1 + static_cast<int>(random() % 21);
    std::string t = std::to_string(bits);
    if (static_cast<int>(t.size()) > digits) t.resize(static_cast<size_t>(digits));
    if (random() % 2) t = "-" + t;
    texts.push_back(t);
  }
  for (const std::string &t : texts) {
    // strtoll sets errno on a range error but does not clear it on success, so an old ERANGE would
    // spoil the next text.
    errno = 0;
    long long expected = strtoll(t.c_str(), nullptr, 10);
    bool in_range = errno != ERANGE;
    int64_t parsed = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), parsed);
    // The two library answers must agree before either is used to judge the converters.
    ASSERT_EQ(in_range, ec == std::errc()) << t;
    for (auto convert : {&wyrst2l, &wyrst26}) {
      int64_t v = 1;
      int32_t rc = convert(t.data(), static_cast<int32_t>(t.size()), &v);
      if (in_range) {
        EXPECT_EQ(rc, 0) << t;
        EXPECT_EQ(v, expected) << t;
        EXPECT_EQ(v, parsed) << t;
      } else {
        EXPECT_EQ(rc, RC_OPTION_INVALID) << t;
        EXPECT_EQ(v, 0) << t;
      }
    }
  }
}

TEST(NumberConversion, Double) {
  struct D {
    std::string text;
    int32_t rc;
    double value;
  };
  // The limit is 256 characters, blanks included: 255 blanks and a "7" pass, 257 characters fail
  // whatever they are. MIN and MAX have codes of their own here, and a prefix such as "MI" is
  // refused.
  const D cases[] = {
      {"1.5", 0, 1.5},      {"  -2E3  ", 0, -2000},     {"min", WZ_WORD_MIN, 0}, {"MAX", WZ_WORD_MAX, 0},
      {"M", RC_OPTION_INVALID, 0}, {"MI", RC_OPTION_INVALID, 0}, {"MA", RC_OPTION_INVALID, 0}, {"", RC_OPTION_INVALID, 0},
      {"   ", RC_OPTION_INVALID, 0}, {"1.5x", RC_OPTION_INVALID, 0}, {"1e", RC_OPTION_INVALID, 0},
      {std::string(255, ' ') + "7", 0, 7}, {std::string(257, '1'), RC_OPTION_INVALID, 0},
      {std::string(257, ' '), RC_OPTION_INVALID, 0},
  };
  for (const D &c : cases) {
    double v = 99;
    EXPECT_EQ(wyrst2d(c.text.data(), static_cast<int32_t>(c.text.size()), &v), c.rc) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
}  // namespace zyntest

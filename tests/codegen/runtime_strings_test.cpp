// The run-time string helpers as value tables over string descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime_strings.h"

namespace runtime_strings_test {

// A descriptor over its own 16 bytes (filled with '#' beyond the text).
struct Str {
  char bytes[16];
  WgString d;
  Str(const char *text, int capacity) {
    memset(bytes, '#', sizeof bytes);
    const size_t n = strlen(text);
    memcpy(bytes, text, n);
    d = WgString{static_cast<int16_t>(capacity), static_cast<int16_t>(n), 0, bytes};
  }
  std::string text() const { return std::string(bytes, static_cast<size_t>(d.length > 0 ? d.length : 0)); }
};

TEST(RuntimeStrings, Concatenation) {
  const struct {
    bool fixed;
    const char *a, *b, *r;  // r: the result's initial text (its length for a fixed R)
    int capacity;
    const char *want;
  } cases[] = {
      {false, "ab", "cde", "", 4, "abcd"},
      {false, "ab", "c", "", 8, "abc"},
      {false, "abcdef", "xy", "", 4, "abcd"},
      {false, "", "", "zz", 4, ""},
      {true, "ab", "c", "#####", 5, "abc  "},
      {true, "abcdefg", "xyz", "#####", 5, "abcde"},
      {true, "ab", "cdefgh", "####", 4, "abcd"},
      {true, "", "xy", "###", 3, "xy "},
  };
  for (const auto &k : cases) {
    Str a(k.a, 16), b(k.b, 16), r(k.r, k.capacity);
    if (k.fixed)
      vvgcatf(&a.d, &b.d, &r.d);
    else
      vvgcatv(&a.d, &b.d, &r.d);
    EXPECT_EQ(k.want, r.text()) << k.a << "+" << k.b;
    EXPECT_EQ('#', r.bytes[k.capacity]) << "nothing is written beyond the capacity";
  }
}

TEST(RuntimeStrings, ConcatenationOntoItselfOrFromItself) {
  // A is R: only B is added after it.
  Str r("ab", 6), b("cd", 6);
  vvgcatv(&r.d, &b.d, &r.d);
  EXPECT_EQ("abcd", r.text());
  // B is R: B is read as it was before R was written.
  Str a("xy", 6), r2("pq", 6);
  vvgcatv(&a.d, &r2.d, &r2.d);
  EXPECT_EQ("xypq", r2.text());
  Str a3("xyz", 6), r3("pqrst", 5);
  vvgcatf(&a3.d, &r3.d, &r3.d);
  EXPECT_EQ("xyzpq", r3.text());
}

TEST(RuntimeStrings, MaximumAndMinimumCompareBlankExtended) {
  const struct {
    const char *a, *b;
    bool max;
    const char *want;
  } cases[] = {
      {"ab", "ab  ", true, "ab"},  // equal: A
      {"ab", "ab  ", false, "ab"},
      {"abc", "abd", true, "abd"}, {"abc", "abd", false, "abc"},
      {"b", "abc", true, "b"},     {"", "a", false, ""},
      {"a\x01", "a", false, "a\x01"},  // below the blank that extends B
  };
  for (const auto &k : cases) {
    Str a(k.a, 16), b(k.b, 16), v("", 8), f("######", 6);
    (k.max ? vvgmaxv : vvgminv)(&a.d, &b.d, &v.d);
    EXPECT_EQ(k.want, v.text()) << k.a << " " << k.b;
    (k.max ? vvgmaxf : vvgminf)(&a.d, &b.d, &f.d);
    EXPECT_EQ((k.want + std::string(6, ' ')).substr(0, 6), f.text()) << k.a << " " << k.b;
  }
  // A source longer than a varying R is cut to its capacity.
  Str a("abcdefgh", 16), b("a", 16), small("", 3);
  vvgmaxv(&a.d, &b.d, &small.d);
  EXPECT_EQ("abc", small.text());
  // The chosen source being R leaves R as it is.
  Str r("zz", 4), other("aa", 4);
  vvgmaxv(&r.d, &other.d, &r.d);
  EXPECT_EQ("zz", r.text());
}

TEST(RuntimeStrings, TruncatingComparison) {
  const struct {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", 0}, {"abc", "ab", 0},
      {"", "", 0},        {"a", "", 1},      {"", "a", -1},    {"\xff", "a", 1},
  };
  for (const auto &k : cases) {
    Str a(k.a, 16), b(k.b, 16);
    const int got = vvgcmpst(&a.d, &b.d);
    EXPECT_EQ(k.sign, (got > 0) - (got < 0)) << k.a << " " << k.b;
  }
}

TEST(RuntimeStrings, MoveIntoVaryingAndBlankPadding) {
  Str a("abcdef", 16), r("zz", 4);
  vvgmvchar(&a.d, &r.d);
  EXPECT_EQ("abcd", r.text());
  Str short_a("x", 16);
  vvgmvchar(&short_a.d, &r.d);
  EXPECT_EQ("x", r.text());

  Str p("ab", 5);
  EXPECT_EQ(&p.d, vvgpadb(&p.d));
  EXPECT_EQ("ab   ", p.text());
  EXPECT_EQ('#', p.bytes[5]);
  Str full("abcd", 4);
  vvgpadb(&full.d);
  EXPECT_EQ("abcd", full.text());
  // A negative length counts as empty.
  Str negative("", 3);
  negative.d.length = -4;
  vvgpadb(&negative.d);
  EXPECT_EQ("   ", negative.text());
}

}  // namespace runtime_strings_test

// In-place reversal of bytes and 32-bit characters: whole and partial
// strings (nothing past the count is touched), short and negative counts.
#include <fileext_kernel_format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *name;
  std::string in;
  // How many leading units to reverse; it may be less than the length of the string, and zero or
  // less means no change.
  int64_t count;
  std::string want;
};

const Case kCases[] = {
    {"odd", "\x01\x02\x03\x04\x05", 5, "\x05\x04\x03\x02\x01"},
    {"even", "abcd", 4, "dcba"},
    {"two", "ab", 2, "ba"},
    {"one", "ab", 1, "ab"},
    {"zero", "ab", 0, "ab"},
    {"negative", "abc", -1, "abc"},
    {"most negative", "abc", INT64_MIN, "abc"},
    {"prefix only", "abcdef", 3, "cbadef"},
};

// Runs each row through both functions, so bytes and 32-bit characters must follow the same rules.
// In the prefix row "abcdef" with count 3 becomes "cbadef": the rest stays in place.
TEST(KformatReversal, BytesAndCharactersFollowTheTable) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.in;
    EXPECT_EQ(0, tkzbytrv(bytes.data(), c.count));
    EXPECT_EQ(c.want, bytes);

    std::u32string chars(c.in.begin(), c.in.end());
    for (char32_t &ch : chars) ch |= 0x1F000u;  // every byte of the unit matters
    std::u32string want(c.want.begin(), c.want.end());
    for (char32_t &ch : want) ch |= 0x1F000u;
    tkztchrv(chars.data(), c.count);
    EXPECT_EQ(want, chars);
  }
}

TEST(KformatReversal, NullWithNothingToDoIsHarmless) {
  EXPECT_EQ(0, tkzbytrv(nullptr, 0));
  // A single unit has nothing to swap with, so even a count of 1 must not touch the pointer.
  EXPECT_EQ(0, tkzbytrv(nullptr, 1));
  tkztchrv(nullptr, 0);
  tkztchrv(nullptr, -7);
}

TEST(KformatReversal, LongStringsAgreeWithStdReverse) {
  // An odd length leaves a middle element in place, an even one has none.
  for (int64_t n : {4097, 4096}) {
    // Eight spare cells follow the data. The whole vectors are compared at the end, so a write
    // just past the count would show.
    std::vector<unsigned char> bytes(static_cast<size_t>(n) + 8, 0xEE);
    std::vector<char32_t> chars(static_cast<size_t>(n) + 8, 0xEEEEEEEEu);
    for (int64_t i = 0; i < n; ++i) {
      bytes[i] = static_cast<unsigned char>(i * 7);
      // The factor is odd, so all values differ within 32 bits and any misplaced character is
      // seen.
      chars[i] = static_cast<char32_t>(i * 0x01010101u);
    }
    std::vector<unsigned char> want_bytes = bytes;
    std::vector<char32_t> want_chars = chars;
    std::reverse(want_bytes.begin(), want_bytes.begin() + n);
    std::reverse(want_chars.begin(), want_chars.begin() + n);
    tkzbytrv(bytes.data(), n);
    tkztchrv(chars.data(), n);
    EXPECT_EQ(want_bytes, bytes) << n;
    EXPECT_EQ(want_chars, chars) << n;
  }
}

}  // namespace

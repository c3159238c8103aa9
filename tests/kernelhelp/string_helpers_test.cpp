// Byte and kernel-text string helpers: lengths, copies and their null
// conventions, ASCII upper-casing.
#include <gtest/gtest.h>

#include <string>

#include "kernelhelp.h"
#include "rc_kernel.h"

namespace {

// A null pointer counts as an empty string for both routines. The kernel-text length counts
// char32_t units, so U+10400 is one unit between a and b and the answer is 3.
TEST(StringHelpers, Lengths) {
  EXPECT_EQ(0, skStrLen(nullptr));
  EXPECT_EQ(0, skStrLen(""));
  EXPECT_EQ(5, skStrLen("zynv9"));
  EXPECT_EQ(0, skStrTLen(nullptr));
  EXPECT_EQ(0, skStrTLen(U""));
  EXPECT_EQ(3, skStrTLen(U"a\U00010400b"));
}

// The source comes first, and the answer points into the source, not the copy: three characters
// put it at src + 3.
TEST(StringHelpers, CopyAnswersTheSourcesTerminator) {
  const char *src = "abc";
  char dst[8] = "zzzzzzz";
  EXPECT_EQ(src + 3, skStrCpy(src, dst));
  EXPECT_STREQ("abc", dst);
  EXPECT_EQ('z', dst[4]);  // nothing beyond the terminator

  const char32_t *tsrc = U"\u00e9t\u00e9";
  char32_t tdst[8];
  EXPECT_EQ(tsrc + 3, skStrTCpy(tsrc, tdst));
  EXPECT_EQ(std::u32string(tsrc), std::u32string(tdst));
}

// With no destination the source comes back unmoved. With no source the destination becomes an
// empty string, its later bytes untouched, and the answer is null.
TEST(StringHelpers, CopyNullConventions) {
  const char *src = "abc";
  EXPECT_EQ(src, skStrCpy(src, nullptr));
  char dst[4] = "xyz";
  EXPECT_EQ(nullptr, skStrCpy(nullptr, dst));
  EXPECT_EQ('\0', dst[0]);
  EXPECT_EQ('y', dst[1]);

  const char32_t *tsrc = U"k";
  EXPECT_EQ(tsrc, skStrTCpy(tsrc, nullptr));
  char32_t tdst[2] = {U'q', U'q'};
  EXPECT_EQ(nullptr, skStrTCpy(nullptr, tdst));
  EXPECT_EQ(U'\0', tdst[0]);
}

// The count of 8 ends at the m, so the q at index 8 stays lower case. The brace and the backquote
// sit just outside a to z, and a zero or negative count changes nothing.
TEST(StringHelpers, UpperCasesOnlyAsciiLettersOfTheGivenCount) {
  char buf[] = "az{`AZ\xe9mq";
  skStrUp(buf, 8);
  EXPECT_STREQ("AZ{`AZ\xe9Mq", buf);
  skStrUp(buf, 0);
  skStrUp(buf, -4);
  EXPECT_STREQ("AZ{`AZ\xe9Mq", buf);
}

TEST(StringHelpers, UnsupportedStatus) { EXPECT_EQ(TK_E_UNSUPPORTED, skUnsup()); }

}  // namespace

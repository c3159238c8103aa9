// The Latin-1 case and letter tables against ICU's simple case mappings
// (native only: there is no ICU for the sparc64 target).
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "util_services.h"

namespace {

TEST(ByteTablesIcu, CaseMappingsAreIcusWithinLatin1) {
  for (UChar32 c = 0; c < 256; ++c) {
    UChar32 up = u_toupper(c), low = u_tolower(c);
    // A mapping that leaves Latin-1 (y with diaeresis, the micro sign) keeps the byte.
    EXPECT_EQ(vz_upshift[c], up < 256 ? up : c) << std::hex << c;
    EXPECT_EQ(vz_downshift[c], low < 256 ? low : c) << std::hex << c;
  }
}

TEST(ByteTablesIcu, LetterClassesAreIcusForCasedLetters) {
  for (UChar32 c = 0; c < 256; ++c) {
    if (!u_isUUppercase(c) && !u_isULowercase(c)) continue;
    if (c == 0xAA || c == 0xBA || c == 0xB5) continue;  // ordinal indicators and micro: punctuation here
    EXPECT_EQ((vz_u_ctype[c] & kClassUpper) != 0, static_cast<bool>(u_isUUppercase(c)) || c == 0xDF) << std::hex << c;
    EXPECT_EQ((vz_u_ctype[c] & kClassLower) != 0, static_cast<bool>(u_isULowercase(c))) << std::hex << c;
  }
}

}  // namespace

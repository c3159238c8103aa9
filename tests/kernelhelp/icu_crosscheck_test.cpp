// Peer check of the character classes and case mapping against ICU for
// every code point. The tables describe Unicode 3.1 while ICU follows a
// current version, so three rules and one list stand between them:
//   - code points assigned after 3.1 are in no class and map to themselves;
//   - a mapping whose target was assigned after 3.1 is not made;
//   - the printable class covers the Basic Multilingual Plane only, and
//     case mapping stops at 0x10000;
//   - the documented deviations below, each with its reason.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "kernelhelp.h"

namespace {

bool after_3_1(UChar32 c) {
  UVersionInfo v;
  u_charAge(c, v);
  return v[0] > 3 || (v[0] == 3 && v[1] > 1);
}

// An inclusive range on which ICU's answer is inverted. `why` is for the reader; the test does not
// use it.
struct Deviation {
  uint32_t first, last;
  const char *why;
};

// Where the tables answer the opposite of ICU on a code point of 3.1.
const Deviation kDigit[] = {
    {0xB2, 0xB3, "superscript two and three are digits here"},
    {0x1369, 0x1371, "Ethiopic digits were decimal digits (Nd) up to Unicode 4.0"},
};
const Deviation kSpace[] = {
    {0x1C, 0x1F, "the information separators are not spaces here"},
};
// Entries go both ways, as the test inverts whatever ICU says. For 0xAA the table says lower and
// ICU does not; for the Georgian letters ICU says lower and the table does not. An entry on which
// both agree would therefore make the test fail, so stale entries do not go unnoticed.
const Deviation kLower[] = {
    {0xAA, 0xAA, "ordinal indicators were Ll up to Unicode 6.0"},
    {0xBA, 0xBA, "ordinal indicators were Ll up to Unicode 6.0"},
    {0x294, 0x294, "glottal stop was Ll up to Unicode 4.0"},
    {0x345, 0x345, "combining ypogegrammeni has an upper-case mapping"},
    {0x10D0, 0x10F6, "Georgian Mkhedruli was Lo before Unicode 11"},
    {0x207F, 0x207F, "superscript n was Ll up to Unicode 5.0"},
    {0x2170, 0x217F, "small Roman numerals have upper-case mappings"},
    {0x24D0, 0x24E9, "circled small letters have upper-case mappings"},
};
// Cherokee is listed here but not under alpha, because the letters count as alphabetic both as Lo
// and as upper case. 0x2132 and 0x2183 were not letters at all in 3.1, so they appear in both
// lists.
const Deviation kUpper[] = {
    {0x13A0, 0x13F4, "Cherokee letters were Lo before Unicode 8"},
    {0x2132, 0x2132, "turned capital F was So before Unicode 5"},
    {0x2160, 0x216F, "Roman numerals have lower-case mappings"},
    {0x2183, 0x2183, "reversed Roman one hundred was Nl before Unicode 5"},
    {0x24B6, 0x24CF, "circled capital letters have lower-case mappings"},
};
const Deviation kAlpha[] = {
    {0x2B9, 0x2BA, "modifier primes were Sk up to Unicode 3.2"},
    {0x2C6, 0x2CF, "modifier letters were Sk up to Unicode 3.2"},
    {0x2EC, 0x2EC, "modifier voicing was Sk up to Unicode 3.2"},
    {0x374, 0x374, "Greek numeral sign was Sk up to Unicode 3.2"},
    {0x1885, 0x1886, "Mongolian Ali Gali baluda were Lo before Unicode 9"},
    {0x2132, 0x2132, "turned capital F was So before Unicode 5"},
    {0x2183, 0x2183, "reversed Roman one hundred was Nl before Unicode 5"},
    {0x10341, 0x10341, "Gothic ninety was Lo before Unicode 4"},
};
const Deviation kPrint[] = {
    {0xAD, 0xAD, "soft hyphen was Pd up to Unicode 3.2"},
    {0x200B, 0x200B, "zero width space was Zs up to Unicode 4.0"},
};

bool listed(const Deviation *list, size_t n, uint32_t c) {
  for (size_t i = 0; i < n; ++i)
    if (c >= list[i].first && c <= list[i].last) return true;
  return false;
}

// Every code point where the table disagrees with the expectation, as
// ranges, for a readable failure.
std::string mismatches(const std::function<bool(uint32_t)> &wrong) {
  // Collects the disagreements as text, and an empty string means full agreement. Neighbouring
  // code points are joined: wrong answers at 0x41 to 0x43 and at 0x50 give " 41-43 50". Output
  // stops after 40 ranges so that a badly broken table stays readable.
  std::ostringstream out;
  int shown = 0;
  for (uint32_t c = 0; c <= 0x10FFFF && shown < 40; ++c) {
    if (!wrong(c)) continue;
    uint32_t end = c;
    while (end < 0x10FFFF && wrong(end + 1)) ++end;
    out << std::hex << " " << c;
    if (end != c) out << "-" << end;
    // Moves to the end of the range just written; the loop's own increment then steps past it.
    c = end;
    ++shown;
  }
  return out.str();
}

struct ClassCheck {
  const char *name;
  int32_t (*ours)(char32_t);
  UBool (*icu)(UChar32);
  const Deviation *deviations;
  size_t ndeviations;
  bool bmp_only;
};

// Has to be a macro: sizeof needs the list as an array, and a function parameter would have turned
// it into a pointer.
#define CLASS(n, ours, icu, dev, bmp) ClassCheck{n, ours, icu, dev, sizeof(dev) / sizeof(dev[0]), bmp}
const ClassCheck kClasses[] = {
    CLASS("digit", lxlocisdigit, u_isdigit, kDigit, false),
    CLASS("space", lxlocisspace, u_isspace, kSpace, false),
    CLASS("lower", lxlocislower, u_islower, kLower, false),
    CLASS("upper", lxlocisupper, u_isupper, kUpper, false),
    CLASS("alpha", lxlocisalpha, u_isalpha, kAlpha, false),
    CLASS("print", lxlocisprint, u_isprint, kPrint, true),
};

class IcuClassTest : public ::testing::TestWithParam<ClassCheck> {};

TEST_P(IcuClassTest, AgreesOnEveryCodePointButTheDocumentedOnes) {
  const ClassCheck &k = GetParam();
  // The version and plane rules come before the deviation list, so an entry for a code point
  // assigned after 3.1 would have no effect. For digit 0xB2, ICU says no, the list holds it, and
  // the expected answer becomes yes.
  auto expected = [&](uint32_t c) {
    if (after_3_1(c) || (k.bmp_only && c >= 0x10000)) return false;
    bool icu = k.icu(static_cast<UChar32>(c));
    return listed(k.deviations, k.ndeviations, c) ? !icu : icu;
  };
  // Only zero against nonzero is compared here, because ICU's true value and the table's need not
  // be the same number.
  auto wrong = [&](uint32_t c) { return (k.ours(c) != 0) != expected(c); };
  EXPECT_EQ("", mismatches(wrong)) << "class " << k.name;
}

INSTANTIATE_TEST_SUITE_P(Classes, IcuClassTest, ::testing::ValuesIn(kClasses),
                         [](const auto &info) { return std::string(info.param.name); });

// Unlike the class test above, this requires the exact values 1 and 0.
TEST(IcuClasses, AlnumIsAlphaOrDigit) {
  for (uint32_t c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(lxlocisalnum(c), lxlocisalpha(c) || lxlocisdigit(c) ? 1 : 0) << std::hex << c;
}

// Case mappings where the tables answer differently from ICU on code points
// of 3.1 whose ICU mapping is also of 3.1: `ours` is what the tables give.
struct CaseDeviation {
  uint32_t ch, ours;
  const char *why;
};
// Most of these letters are too far from their partner: 0x189 to 0x256 is 0xCD, whereas 0x178 to
// 0xFF is 0x79 and maps without a pair. They map to themselves. 0x18E differs in another way: ICU
// gives 0x1DD, the pair table 0x258.
const CaseDeviation kLowerDeviations[] = {
    {0x130, 0x130, "distance does not fit a delta and no pair holds it"},
    {0x189, 0x189, "distance does not fit a delta and no pair holds it"},
    {0x18E, 0x258, "the pair table maps turned E to schwa-like 0x258"},
    {0x19F, 0x19F, "distance does not fit a delta and no pair holds it"},
    {0x1A6, 0x1A6, "distance does not fit a delta and no pair holds it"},
    {0x2126, 0x2126, "distance does not fit a delta and no pair holds it"},
    {0x212A, 0x212A, "distance does not fit a delta and no pair holds it"},
    {0x212B, 0x212B, "distance does not fit a delta and no pair holds it"},
};
// ICU leaves 0x258 unchanged, while the pair table sends it to 0x18E. 0x345 falls in the block
// starting at 0x300, which has no deltas, so it maps to itself.
const CaseDeviation kUpperDeviations[] = {
    {0xB5, 0xB5, "distance does not fit a delta and no pair holds it"},
    {0x131, 0x131, "distance does not fit a delta and no pair holds it"},
    {0x256, 0x256, "distance does not fit a delta and no pair holds it"},
    {0x258, 0x18E, "the pair table maps 0x258 back to turned E"},
    {0x275, 0x275, "distance does not fit a delta and no pair holds it"},
    {0x280, 0x280, "distance does not fit a delta and no pair holds it"},
    {0x345, 0x345, "block 0x300 is not among the mapped blocks"},
    {0x1FBE, 0x1FBE, "distance does not fit a delta and no pair holds it"},
};

struct CaseCheck {
  const char *name;
  char32_t (*ours)(char32_t);
  UChar32 (*icu)(UChar32);
  const CaseDeviation *deviations;
  size_t ndeviations;
};
const CaseCheck kCases[] = {
    {"lower", tkzLowerChar, u_tolower, kLowerDeviations, sizeof kLowerDeviations / sizeof kLowerDeviations[0]},
    {"upper", tkzUpperChar, u_toupper, kUpperDeviations, sizeof kUpperDeviations / sizeof kUpperDeviations[0]},
};

class IcuCaseTest : public ::testing::TestWithParam<CaseCheck> {};

TEST_P(IcuCaseTest, AgreesOnEveryCodePointButTheDocumentedOnes) {
  const CaseCheck &k = GetParam();
  // Here the deviation list comes first and gives the expected result itself, since a mapping
  // cannot be inverted like a yes or no. Next, code points from 0x10000 up or newer than 3.1 must
  // map to themselves. Last, ICU's result counts only if its target existed in 3.1: Georgian
  // 0x10D0 upper-cases to 0x1C90, added in Unicode 11, so 0x10D0 is expected to stay as it is.
  auto expected = [&](uint32_t c) -> uint32_t {
    for (size_t i = 0; i < k.ndeviations; ++i)
      if (k.deviations[i].ch == c) return k.deviations[i].ours;
    if (c >= 0x10000 || after_3_1(c)) return c;
    UChar32 m = k.icu(static_cast<UChar32>(c));
    return after_3_1(m) ? c : static_cast<uint32_t>(m);
  };
  auto wrong = [&](uint32_t c) { return k.ours(c) != expected(c); };
  EXPECT_EQ("", mismatches(wrong)) << "case mapping " << k.name;
}

INSTANTIATE_TEST_SUITE_P(Mappings, IcuCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

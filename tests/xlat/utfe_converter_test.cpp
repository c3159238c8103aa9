// The module's UTF-EBCDIC converter: against a reference written in Python
// from the encoding's definition (every character below U+0800, the
// boundaries of each sequence length, random texts, at every target size),
// against lxloc's own converter, and on malformed sequences.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nls_unicode_forms.h"
#include "python_oracle.h"
#include "rc_util.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

using xlattest::be16;
using xlattest::bytes;
using xlattest::convert;
using xlattest::Outcome;

class UtfEbcdic : public xlattest::ConverterTest {};

// I8 bytes as UTF-EBCDIC bytes, through the product's table (which the
// reference test checks).
std::string utfe_of_i8(std::initializer_list<int> i8) {
  std::string s;
  for (int b : i8) s.push_back(static_cast<char>(zyn::nls::i8s_utfe[b]));
  return s;
}

// A conversion into a target of `room` bytes that is too short: the bytes
// written (told apart from untouched ones by running it over two fillers)
// are a prefix of the whole output that stops less than one character
// before the room's end; the rest is untouched.
void expect_cut_prefix(int32_t direction, const std::string &in, const std::string &whole, int64_t room,
                       size_t widest) {
  std::string target[2] = {std::string(static_cast<size_t>(room), '\x5A'), std::string(static_cast<size_t>(room), '\xA5')};
  for (std::string &t : target) {
    int64_t r = room;
    int32_t needed = -1;
    ASSERT_EQ(vztxute(direction, in.data(), static_cast<int64_t>(in.size()), t.data(), &r, &needed),
              WZ_TARGET_TOO_SMALL)
        << "room " << room;
    EXPECT_EQ(r, room) << "the target length stays";
    EXPECT_EQ(needed, static_cast<int32_t>(whole.size()));
  }
  size_t k = 0;
  while (k < static_cast<size_t>(room) && target[0][k] == target[1][k]) ++k;
  EXPECT_EQ(target[0].substr(0, k), whole.substr(0, k)) << "room " << room;
  for (size_t i = k; i < static_cast<size_t>(room); ++i)
    EXPECT_NE(target[0][i], target[1][i]) << "a byte after the cut was written, room " << room;
  EXPECT_LT(static_cast<size_t>(room) - k, widest) << "room " << room << ": a character that fit is missing";
}

TEST_F(UtfEbcdic, AgreesWithTheReferenceBothWaysAndAtEverySize) {
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  bool ok = false;
  const std::string listing = zyntest::run_python_file("tests/xlat/utfe_reference.py", {}, &ok);
  ASSERT_TRUE(ok) << listing;
  std::istringstream lines(listing);
  int mismatches = 0;
  size_t cases = 0;
  for (std::string line; std::getline(lines, line); ++cases) {
    std::istringstream f(line);
    std::string ucs2_hex, utfe_hex;
    f >> ucs2_hex >> utfe_hex;
    const std::string ucs2 = xlattest::unhex(ucs2_hex), utfe = xlattest::unhex(utfe_hex);
    Outcome there = convert(vztxute, 0, ucs2, static_cast<int64_t>(utfe.size()));
    Outcome back = convert(vztxute, 1, utfe, static_cast<int64_t>(ucs2.size()));
    if ((there.rc != 0 || there.out != utfe || back.rc != 0 || back.out != ucs2) && ++mismatches <= 5)
      ADD_FAILURE() << "UCS-2 " << ucs2_hex << " UTF-EBCDIC " << utfe_hex << ": " << there.rc << " "
                    << testing::PrintToString(there.out) << " / " << back.rc << " " << testing::PrintToString(back.out);
    if (ucs2.size() > 4) {  // the random texts, at every smaller size
      for (int64_t room = 0; room < static_cast<int64_t>(utfe.size()); ++room)
        expect_cut_prefix(0, ucs2, utfe, room, 5);
      for (int64_t room = 0; room < static_cast<int64_t>(ucs2.size()); ++room)
        expect_cut_prefix(1, utfe, ucs2, room, 4);
    }
  }
  EXPECT_GT(cases, 0x800u) << "the reference printed too little";
  EXPECT_EQ(mismatches, 0);
}

TEST_F(UtfEbcdic, AgreesWithLxlocsConverter) {
  // The same tables feed both, but not the same code: the UCS-2 side, the
  // pairs and the room rules are this module's own.
  std::mt19937 random(161);
  std::uniform_int_distribution<uint32_t> any(0, 0x10FFFF);
  const zyn::nls::UtfeEncoder encoder;
  for (int t = 0; t < 300; ++t) {
    std::u16string text;
    std::string expected;
    for (int i = 0; i < 1 + t % 17; ++i) {
      uint32_t c = t % 3 ? any(random) % 0x3000 : any(random);
      if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
      if (c < 0x10000) {
        text.push_back(static_cast<char16_t>(c));
      } else {
        text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      }
      uint8_t b[5];
      bool replaced = false;
      expected.append(reinterpret_cast<char *>(b), encoder.encode(c, b, sizeof b, replaced));
    }
    Outcome there = convert(vztxute, 0, be16(text), static_cast<int64_t>(expected.size() + 3));
    ASSERT_EQ(there.rc, 0);
    ASSERT_EQ(there.out, expected);
    Outcome back = convert(vztxute, 1, expected, static_cast<int64_t>(text.size() * 2 + 1));
    ASSERT_EQ(back.rc, 0);
    ASSERT_EQ(back.out, be16(text));
  }
}

struct UtfeCase {
  const char *what;
  int32_t direction;
  std::string in;
  rc_t rc;
  std::string out;  // bytes written: the target length after the call
};

TEST_F(UtfEbcdic, MalformedInputStopsWithWhatWasWritten) {
  const std::string a = utfe_of_i8({0x41}), a_ucs2 = bytes({0x00, 0x41});
  const UtfeCase cases[] = {
      {"odd UCS-2 length", 0, bytes({0x00, 0x41, 0x00}), WZ_INVALID_CHARACTER, ""},
      {"a lone high surrogate after A", 0, be16(u"A") + bytes({0xD8, 0x00}), WZ_INVALID_CHARACTER, a},
      {"a high surrogate before a letter", 0, bytes({0xD8, 0x00, 0x00, 0x41}), WZ_INVALID_CHARACTER, ""},
      {"a lone low surrogate", 0, bytes({0xDC, 0x00}), WZ_INVALID_CHARACTER, ""},
      {"FFFE", 0, bytes({0xFF, 0xFE}), WZ_INVALID_CHARACTER, ""},
      {"FFFF after A", 0, bytes({0x00, 0x41, 0xFF, 0xFF}), WZ_INVALID_CHARACTER, a},
      {"a pair is one 4-byte character and what follows stays", 0, be16(u"\xD800\xDC00" u"A"), 0,
       utfe_of_i8({0xF2, 0xA0, 0xA0, 0xA0}) + a},
      {"a stray trailing byte after A", 1, a + utfe_of_i8({0xA0}), WZ_INVALID_CHARACTER, a_ucs2},
      {"a lead cut by the end", 1, a + utfe_of_i8({0xC5}), WZ_INVALID_CHARACTER, a_ucs2},
      {"a 5-byte lead cut after three", 1, utfe_of_i8({0xF8, 0xA1, 0xA0, 0xA0}), WZ_INVALID_CHARACTER, ""},
      {"a lead before a plain character", 1, utfe_of_i8({0xC5, 0x41}), WZ_INVALID_CHARACTER, ""},
      {"overlong U+0000", 1, utfe_of_i8({0xC0, 0xA0}), WZ_INVALID_CHARACTER, ""},
      {"overlong U+009F", 1, utfe_of_i8({0xC4, 0xBF}), WZ_INVALID_CHARACTER, ""},
      {"overlong 3-byte U+03FF", 1, utfe_of_i8({0xE0, 0xBF, 0xBF}), WZ_INVALID_CHARACTER, ""},
      {"the form of U+D800", 1, utfe_of_i8({0xF1, 0xB6, 0xA0, 0xA0}), WZ_INVALID_CHARACTER, ""},
      {"beyond U+10FFFF", 1, utfe_of_i8({0xF9, 0xA2, 0xA0, 0xA0, 0xA0}), WZ_INVALID_CHARACTER, ""},
      {"FA leads nothing", 1, a + utfe_of_i8({0xFA, 0xA0}), WZ_INVALID_CHARACTER, a_ucs2},
      {"FF leads nothing", 1, utfe_of_i8({0xFF}), WZ_INVALID_CHARACTER, ""},
      {"U+10FFFF", 1, utfe_of_i8({0xF9, 0xA1, 0xBF, 0xBF, 0xBF}), 0, bytes({0xDB, 0xFF, 0xDF, 0xFF})},
      {"the I8 byte 9F is a character of its own", 1, utfe_of_i8({0x9F}), 0, bytes({0x00, 0x9F})},
  };
  for (const UtfeCase &c : cases) {
    Outcome o = convert(vztxute, c.direction, c.in, 32);
    EXPECT_EQ(o.rc, c.rc) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
  }
}

TEST_F(UtfEbcdic, ShortTargetsKeepPairsWholeAndInvalidDataIsStillFound) {
  // U+10000 is four UTF-EBCDIC bytes and two UCS-2 units: never half.
  const std::string pair = be16(u"A\xD800\xDC00");
  const std::string pair_utfe = utfe_of_i8({0x41, 0xF2, 0xA0, 0xA0, 0xA0});
  Outcome there = convert(vztxute, 0, pair, 4);
  EXPECT_EQ(there.rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(there.needed, 5);
  EXPECT_EQ(there.out, pair_utfe.substr(0, 1) + "ZZZ");
  Outcome back = convert(vztxute, 1, pair_utfe, 5);
  EXPECT_EQ(back.rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(back.needed, 6);
  EXPECT_EQ(back.out, bytes({0x00, 0x41, 0x5A, 0x5A, 0x5A}));
  // Past the cut the source is still read: bad data there is reported.
  EXPECT_EQ(convert(vztxute, 1, pair_utfe + utfe_of_i8({0xA0}), 0).rc, WZ_INVALID_CHARACTER);
  EXPECT_EQ(convert(vztxute, 0, pair + bytes({0xDC, 0x00}), 1).rc, WZ_INVALID_CHARACTER);
}

TEST_F(UtfEbcdic, InPlaceConversionReadsATemporaryCopy) {
  // Every character grows from two bytes to three: written in place without
  // the copy, the second would be read after the first overwrote it.
  std::string buffer = be16(u"\u4E00\u4E01") + std::string(4, '\0');
  int64_t room = static_cast<int64_t>(buffer.size());
  int32_t needed = 0;
  ASSERT_EQ(vztxute(0, buffer.data(), 4, buffer.data(), &room, &needed), 0);
  Outcome apart = convert(vztxute, 0, be16(u"\u4E00\u4E01"), 8);
  EXPECT_EQ(buffer.substr(0, static_cast<size_t>(room)), apart.out);
  EXPECT_EQ(counting_.taken, 1);
}

}  // namespace

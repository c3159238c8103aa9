// The module's UTF-8, SCSU and UTF-EBCDIC converters: the published forms
// in both directions, the compressor's choices, short targets, overlapping
// buffers, bad lengths, and round trips over the whole 16-bit range.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rc_common.h"
#include "rc_util.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

using xlattest::be16;
using xlattest::bytes;
using xlattest::from_be16;

using xlattest::convert;
using xlattest::Outcome;
using Converter = xlattest::UnicodeConverter;

class UnicodeConverters : public xlattest::ConverterTest {};

struct Case {
  const char *what;
  int32_t direction;
  std::string in;
  rc_t rc;
  std::string out;  // bytes written (the target length after the call)
};

TEST_F(UnicodeConverters, Utf8BothWays) {
  const Case cases[] = {
      {"e-acute", 0, bytes({0x00, 0xE9}), 0, bytes({0xC3, 0xA9})},
      {"CJK one", 0, bytes({0x4E, 0x00}), 0, bytes({0xE4, 0xB8, 0x80})},
      {"NUL is one byte", 0, bytes({0x00, 0x00}), 0, bytes({0x00})},
      {"last of each length", 0, be16(u"\u007F\u07FF\u0800\uFFFD"), 0,
       bytes({0x7F, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBD})},
      {"a lone high surrogate is invalid", 0, bytes({0xD8, 0x00}), WZ_INVALID_CHARACTER, ""},
      {"a lone low surrogate after text keeps the text", 0, be16(u"AB") + bytes({0xDC, 0x00, 0x00, 0x43}),
       WZ_INVALID_CHARACTER, "AB"},
      {"a high surrogate before a letter", 0, bytes({0xD8, 0x00, 0x00, 0x43}), WZ_INVALID_CHARACTER, ""},
      {"a surrogate pair is its 4-byte form, and what follows stays", 0, be16(u"A\xD83D\xDE00" u"B"), 0,
       bytes({0x41, 0xF0, 0x9F, 0x98, 0x80, 0x42})},
      {"the last pair", 0, bytes({0xDB, 0xFF, 0xDF, 0xFF}), 0, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
      {"FFFE", 0, bytes({0xFF, 0xFE}), WZ_INVALID_CHARACTER, ""},
      {"FFFF after A", 0, bytes({0x00, 0x41, 0xFF, 0xFF}), WZ_INVALID_CHARACTER, "A"},
      {"odd length", 0, bytes({0x00, 0x41, 0x00}), WZ_INVALID_CHARACTER, ""},
      {"two bytes", 1, bytes({0xC3, 0xA9}), 0, bytes({0x00, 0xE9})},
      {"three bytes", 1, bytes({0xE4, 0xB8, 0x80}), 0, bytes({0x4E, 0x00})},
      {"a surrogate's 3-byte form is invalid", 1, bytes({0xED, 0xA0, 0x80}), WZ_INVALID_CHARACTER, ""},
      {"ED 9F BF is U+D7FF", 1, bytes({0xED, 0x9F, 0xBF}), 0, bytes({0xD7, 0xFF})},
      {"overlong C0 80", 1, bytes({0xC0, 0x80}), WZ_INVALID_CHARACTER, ""},
      {"overlong C1 BF", 1, bytes({0xC1, 0xBF}), WZ_INVALID_CHARACTER, ""},
      {"overlong E0 80 80", 1, bytes({0xE0, 0x80, 0x80}), WZ_INVALID_CHARACTER, ""},
      {"E0 9F BF is overlong too", 1, bytes({0xE0, 0x9F, 0xBF}), WZ_INVALID_CHARACTER, ""},
      {"four-byte form is a surrogate pair", 1, bytes({0xF0, 0x90, 0x80, 0x80, 0x41}), 0,
       bytes({0xD8, 0x00, 0xDC, 0x00, 0x00, 0x41})},
      {"the last four-byte form", 1, bytes({0xF4, 0x8F, 0xBF, 0xBF}), 0, bytes({0xDB, 0xFF, 0xDF, 0xFF})},
      {"beyond U+10FFFF", 1, bytes({0xF4, 0x90, 0x80, 0x80}), WZ_INVALID_CHARACTER, ""},
      {"overlong four bytes", 1, bytes({0xF0, 0x8F, 0xBF, 0xBF}), WZ_INVALID_CHARACTER, ""},
      {"F5 leads nothing", 1, bytes({0xF5, 0x80, 0x80, 0x80}), WZ_INVALID_CHARACTER, ""},
      {"four bytes cut by the end", 1, bytes({0x41, 0xF0, 0x90, 0x80}), WZ_INVALID_CHARACTER, bytes({0x00, 0x41})},
      {"stray continuation after A", 1, bytes({0x41, 0x80}), WZ_INVALID_CHARACTER, bytes({0x00, 0x41})},
      {"cut by the end", 1, bytes({0x41, 0xE4, 0xB8}), WZ_INVALID_CHARACTER, bytes({0x00, 0x41})},
      {"bad continuation", 1, bytes({0xC3, 0x41}), WZ_INVALID_CHARACTER, ""},
  };
  for (const Case &c : cases) {
    Outcome o = convert(vztxutf, c.direction, c.in, 64);
    EXPECT_EQ(o.rc, c.rc) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
  }
}

TEST_F(UnicodeConverters, Utf8ShortTargetWritesWholeCharactersAndCountsOn) {
  const std::string text = be16(u"A\u00E9B");
  Outcome two = convert(vztxutf, 0, text, 2);
  EXPECT_EQ(two.rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(two.room, 2) << "the target length stays as it was";
  EXPECT_EQ(two.needed, 4);
  EXPECT_EQ(two.out.substr(0, 2), bytes({0x41, 0x5A})) << "half of e-acute is never written";

  Outcome three = convert(vztxutf, 0, text, 3);
  EXPECT_EQ(three.rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(three.needed, 4);
  EXPECT_EQ(three.out, bytes({0x41, 0xC3, 0xA9})) << "nothing after the first cut, even B";

  // A surrogate pair is written whole or not at all, either way.
  Outcome pair = convert(vztxutf, 0, be16(u"A\xD83D\xDE00"), 4);
  EXPECT_EQ(pair.rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(pair.needed, 5);
  EXPECT_EQ(pair.out, "AZZZ");
  Outcome units = convert(vztxutf, 1, bytes({0x41, 0xF0, 0x9F, 0x98, 0x80}), 4);
  EXPECT_EQ(units.rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(units.needed, 6);
  EXPECT_EQ(units.out, bytes({0x00, 0x41, 0x5A, 0x5A})) << "half a pair is never written";

  // Back to UCS-2 with an odd room: the last byte is never used.
  Outcome back = convert(vztxutf, 1, bytes({0x41, 0x42, 0xC3, 0xA9}), 5);
  EXPECT_EQ(back.rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(back.needed, 6);
  EXPECT_EQ(back.out, bytes({0x00, 0x41, 0x00, 0x42, 0x5A}));

  // Validation goes on past the cut: an invalid byte later is still found.
  Outcome invalid = convert(vztxutf, 1, bytes({0x41, 0x42, 0x43, 0xFF}), 2);
  EXPECT_EQ(invalid.rc, WZ_INVALID_CHARACTER);
}

TEST_F(UnicodeConverters, EmptyOtherDirectionAndBadLengths) {
  for (Converter f : {vztxutf, vztxucs, vztxute}) {
    Outcome empty = convert(f, 0, "", 8);
    EXPECT_EQ(empty.rc, 0);
    EXPECT_EQ(empty.room, 0);

    Outcome other = convert(f, 2, be16(u"AB"), 8);
    EXPECT_EQ(other.rc, 0);
    EXPECT_EQ(other.room, 8) << "another direction changes nothing";
    EXPECT_EQ(other.out, std::string(8, '\x5A'));

    char target[8];
    int64_t room = 8;
    int32_t needed = -1;
    EXPECT_EQ(f(0, "AB", -2, target, &room, &needed), WZ_INVALID_CHARACTER);
    EXPECT_EQ(f(1, "AB", INT64_MIN, target, &room, &needed), WZ_INVALID_CHARACTER);
    room = -1;
    EXPECT_EQ(f(0, "AB", 2, target, &room, &needed), WZ_INVALID_CHARACTER);
    EXPECT_EQ(room, -1);
    EXPECT_EQ(needed, -1);
  }
}

TEST_F(UnicodeConverters, Utf8RoundTripOverTheWholeRange) {
  std::u16string all;
  for (uint32_t u = 0; u < 0xFFFE; ++u)
    if (u < 0xD800 || u > 0xDFFF) all.push_back(static_cast<char16_t>(u));
  const std::string ucs2 = be16(all);
  Outcome utf8 = convert(vztxutf, 0, ucs2, static_cast<int64_t>(ucs2.size() * 2));
  ASSERT_EQ(utf8.rc, 0);
  Outcome back = convert(vztxutf, 1, utf8.out, static_cast<int64_t>(ucs2.size()));
  ASSERT_EQ(back.rc, 0);
  EXPECT_EQ(back.out, ucs2);
}

TEST_F(UnicodeConverters, OverlappingSourceAndTargetGoThroughATemporaryCopy) {
  // In place, the output grows: without the copy the second character
  // would be read after the first one's bytes overwrote it.
  std::string buffer = be16(u"\u00E9\u00E8\u4E00") + std::string(8, '\0');
  int64_t room = static_cast<int64_t>(buffer.size());
  int32_t needed = 0;
  ASSERT_EQ(vztxutf(0, buffer.data(), 6, buffer.data(), &room, &needed), 0);
  EXPECT_EQ(buffer.substr(0, static_cast<size_t>(room)), bytes({0xC3, 0xA9, 0xC3, 0xA8, 0xE4, 0xB8, 0x80}));
  EXPECT_EQ(counting_.taken, 1);

  std::string scsu = be16(u"\u0410\u0430\u4E00\u4E01") + std::string(8, '\0');
  room = static_cast<int64_t>(scsu.size());
  ASSERT_EQ(vztxucs(0, scsu.data(), 8, scsu.data() + 1, &room, &needed), 0);
  EXPECT_EQ(scsu.substr(1, static_cast<size_t>(room)), bytes({0x12, 0x90, 0xB0, 0x0F, 0x4E, 0x00, 0x4E, 0x01}));
  EXPECT_EQ(counting_.taken, 2);

  // Disjoint buffers take nothing from the pool.
  Outcome plain = convert(vztxucs, 0, be16(u"Hello"), 16);
  EXPECT_EQ(plain.rc, 0);
  EXPECT_EQ(counting_.taken, 2);
}

TEST_F(UnicodeConverters, OverlapWithoutStorageAnswersNoMemory) {
  counting_.fail = true;
  std::string buffer = be16(u"AB") + std::string(4, '\0');
  int64_t room = static_cast<int64_t>(buffer.size());
  int32_t needed = 0;
  EXPECT_EQ(vztxutf(0, buffer.data(), 4, buffer.data(), &room, &needed), RC_NOMEM);
  EXPECT_EQ(vztxucs(1, buffer.data(), 4, buffer.data(), &room, &needed), RC_NOMEM);
  EXPECT_EQ(room, static_cast<int64_t>(buffer.size()));
  gcb_.vm_gcb = nullptr;  // and before the memory manager exists
  EXPECT_EQ(vztxutf(0, buffer.data(), 4, buffer.data(), &room, &needed), RC_NOMEM);
}

TEST_F(UnicodeConverters, ScsuCompression) {
  const struct {
    std::u16string text;
    std::string scsu;
  } cases[] = {
      {u"Hello", "Hello"},
      {u"\u00E9", bytes({0xE9})},
      {u"\u0100", bytes({0x03, 0x00})},
      {u"\u0410\u0430", bytes({0x12, 0x90, 0xB0})},
      {u"\u00E9\u0410\u00E9", bytes({0xE9, 0x03, 0x90, 0xE9})},
      {u"\u0391", bytes({0x1B, 0xFB, 0xA1})},
      {u"\u05D0", bytes({0x1B, 0x0B, 0xD0})},
      {u"\u3042", bytes({0x08, 0x42})},
      {u"\uFF21\uFF22", bytes({0x17, 0xA1, 0xA2})},
      {std::u16string(1, u'\0'), bytes({0x01, 0x00})},
      {u"\t\n\r\u0007", bytes({0x09, 0x0A, 0x0D, 0x01, 0x07})},
      {u"\u4E00\u4E01", bytes({0x0F, 0x4E, 0x00, 0x4E, 0x01})},
      {u"AB\u4E00\u4E01CD", bytes({0x41, 0x42, 0x0F, 0x4E, 0x00, 0x4E, 0x01, 0xE0, 0x43, 0x44})},
      {u"\u4E00AB", bytes({0x0E, 0x4E, 0x00, 0x41, 0x42})},
      {u"\u4E00A", bytes({0x0F, 0x4E, 0x00, 0x00, 0x41})},
      {u"A\xD800\xDC00" u"B", bytes({0x41, 0x0E, 0xD8, 0x00, 0x0E, 0xDC, 0x00, 0x42})},
      // Unicode mode: a unit whose high byte is a tag gets UQU; leaving for a
      // dynamic window uses UCn, for any other window UD3 and a window byte.
      {u"\u4E00\u4E01\uE123", bytes({0x0F, 0x4E, 0x00, 0x4E, 0x01, 0xF0, 0xE1, 0x23})},
      {u"\u4E00\u4E01\u0410\u0411", bytes({0x0F, 0x4E, 0x00, 0x4E, 0x01, 0xE2, 0x90, 0x91})},
      {u"\u4E00\u4E01\u0391\u0392", bytes({0x0F, 0x4E, 0x00, 0x4E, 0x01, 0xEB, 0xFB, 0xA1, 0xA2})},
      // From U+E000 windows are counted from U+AC00; U+E000 itself is not
      // compressible but has a window.
      {u"\uE000", bytes({0x1B, 0x68, 0x80})},
      {u"\uFFFD", bytes({0x1B, 0xA7, 0xFD})},
  };
  for (const auto &c : cases) {
    Outcome o = convert(vztxucs, 0, be16(c.text), 64);
    EXPECT_EQ(o.rc, 0) << testing::PrintToString(be16(c.text));
    EXPECT_EQ(o.out, c.scsu) << testing::PrintToString(be16(c.text));
    Outcome back = convert(vztxucs, 1, c.scsu, 64);
    EXPECT_EQ(back.rc, 0);
    EXPECT_EQ(from_be16(back.out), c.text) << testing::PrintToString(c.scsu);
  }
}

TEST_F(UnicodeConverters, ScsuCompressionRefusesLoneSurrogatesAndOddLengths) {
  EXPECT_EQ(convert(vztxucs, 0, bytes({0xD8, 0x00}), 16).rc, WZ_INVALID_CHARACTER);
  EXPECT_EQ(convert(vztxucs, 0, bytes({0xDC, 0x00, 0xD8, 0x00}), 16).rc, WZ_INVALID_CHARACTER);
  Outcome high_then_letter = convert(vztxucs, 0, be16(u"A") + bytes({0xD8, 0x00, 0x00, 0x42}), 16);
  EXPECT_EQ(high_then_letter.rc, WZ_INVALID_CHARACTER);
  EXPECT_EQ(high_then_letter.out, "A");
  EXPECT_EQ(convert(vztxucs, 0, bytes({0x00, 0x41, 0x00}), 16).rc, WZ_INVALID_CHARACTER);
}

TEST_F(UnicodeConverters, ScsuDecompression) {
  const struct {
    std::string scsu;
    rc_t rc;
    std::u16string text;
  } cases[] = {
      {bytes({0x03, 0x80}), 0, u"\u0400"},
      {bytes({0x1B, 0x68, 0x80}), 0, u"\uE000"},
      {bytes({0x0F, 0xE0, 0x41}), 0, u"A"},
      {bytes({0x00, 0x41}), 0, std::u16string(1, u'\0') + u"A"},
      {bytes({0x11, 0x80, 0xFF}), 0, u"\u00C0\u013F"},  // window 1 starts at U+00C0
      {bytes({0x1A, 0xF9, 0x80}), 0, u"\u00C0"},       // SD2 with a fixed offset
      {bytes({0x0F, 0xEA, 0x14, 0x80, 0x41}), 0, u"\u0A00A"},  // UD2 redefines window 2
      {bytes({0x0F, 0xF0, 0xE0, 0x00, 0x4E, 0x00}), 0, u"\uE000\u4E00"},
      {bytes({0x0E, 0x4E}), WZ_INVALID_CHARACTER, u""},           // SQU cut off
      {bytes({0x41, 0x1B}), WZ_INVALID_CHARACTER, u"A"},          // SD3 cut off
      {bytes({0x41, 0x1B, 0x00, 0x80}), WZ_INVALID_CHARACTER, u"A"},  // reserved window byte
      {bytes({0x1B, 0xA8}), WZ_INVALID_CHARACTER, u""},
      {bytes({0x1B, 0xF8}), WZ_INVALID_CHARACTER, u""},
      // SDX and UDX define windows beyond U+FFFF: their characters come
      // out as surrogate pairs (window 2 at U+10000, window 7 at U+1F600).
      {bytes({0x0B, 0x40, 0x00, 0x80, 0xFF}), 0, u"\xD800\xDC00\xD800\xDC7F"},
      {bytes({0x0F, 0xF1, 0xE1, 0xEC, 0x80, 0x41}), 0, u"\xD83D\xDE00" u"A"},
      {bytes({0x0B, 0x40}), WZ_INVALID_CHARACTER, u""},           // SDX cut off
      {bytes({0x0C}), WZ_INVALID_CHARACTER, u""},                 // reserved tag
      {bytes({0x0F, 0xF2}), WZ_INVALID_CHARACTER, u""},
      {bytes({0x0F, 0x4E}), WZ_INVALID_CHARACTER, u""},           // half a unit
      // A unit given as it is may be half of a pair, never a lone surrogate.
      {bytes({0x0E, 0xDB, 0x9C, 0x41}), WZ_INVALID_CHARACTER, u""},   // quoted high, then a letter
      {bytes({0x41, 0x0E, 0xDC, 0x00}), WZ_INVALID_CHARACTER, u"A"},  // quoted low alone
      {bytes({0x0E, 0xD8, 0x00}), WZ_INVALID_CHARACTER, u""},         // quoted high at the end
      {bytes({0x0F, 0xD8, 0x00, 0x00, 0x41}), WZ_INVALID_CHARACTER, u""},   // Unicode mode
      {bytes({0x0F, 0x00, 0x41, 0xDC, 0x00}), WZ_INVALID_CHARACTER, u"A"},
      {bytes({0x0F, 0xD8, 0x00, 0xE0, 0x41}), WZ_INVALID_CHARACTER, u""},   // back to a window
      {bytes({0x0E, 0xD8, 0x3D, 0x0E, 0xDE, 0x00, 0x41}), 0, u"\xD83D\xDE00" u"A"},  // quoted pair
      {bytes({0x0F, 0xD8, 0x3D, 0xDE, 0x00}), 0, u"\xD83D\xDE00"},                   // pair in Unicode mode
      {bytes({0x0F, 0xF0, 0xD8, 0x3D, 0xDE, 0x00}), 0, u"\xD83D\xDE00"},  // high after UQU (no tag clash)
  };
  for (const auto &c : cases) {
    Outcome o = convert(vztxucs, 1, c.scsu, 32);
    EXPECT_EQ(o.rc, c.rc) << testing::PrintToString(c.scsu);
    EXPECT_EQ(from_be16(o.out), c.text) << testing::PrintToString(c.scsu);
  }
}

TEST_F(UnicodeConverters, ScsuShortTargets) {
  // Compression: every byte is checked; the first that does not fit stops
  // the writing, the count goes on, the target length stays.
  Outcome c = convert(vztxucs, 0, be16(u"\u0391B"), 2);
  EXPECT_EQ(c.rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(c.room, 2);
  EXPECT_EQ(c.needed, 4);
  EXPECT_EQ(c.out, bytes({0x1B, 0xFB}));

  // Decompression clears the room first and writes whole units only.
  Outcome d = convert(vztxucs, 1, "ABC", 5);
  EXPECT_EQ(d.rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(d.needed, 6);
  EXPECT_EQ(d.out, bytes({0x00, 0x41, 0x00, 0x42, 0x00}));
}

// Texts that make the compressor take every path: scripts with their own
// windows, CJK runs, private use, surrogate pairs, control characters.
std::vector<std::u16string> sample_texts() {
  std::vector<std::u16string> texts = {
      u"Gr\u00FC\u00DF Gott, \u00E7a va?",
      u"\u041C\u043E\u0441\u043A\u0432\u0430 and \u0391\u03B8\u03AE\u03BD\u03B1",
      u"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627",
      u"\u3053\u3093\u306B\u3061\u306F\u30AB\u30BF\u30AB\u30CA\u6F22\u5B57\u4EEE\u540D",
      u"\uAC00\uAC01\uD55C\uAD6D\uC5B4 \uFF21\uFF22\uFF61\uFF62",
      u"\uE000\uE001\uF8FF\uFFFD\uFEFF\uFFFC",
      u"\u4E00\u4E01\u4E02\u4E03 ascii \u4E04 x \u4E05",
      u"\xD83D\xDE00 \xD83C\xDF89 end",
      u"\u2000\u2013\u2014\u20AC\u2122\u2190\u3000\u3001",
  };
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> block(0, 9), offset(0, 0x17F), any(0, 0xFFFD);
  const char16_t bases[] = {0x0000, 0x0080, 0x0300, 0x0400, 0x0600, 0x0900, 0x3040, 0x4E00, 0xAC00, 0xFF00};
  for (int t = 0; t < 200; ++t) {
    std::u16string s;
    int length = 1 + t % 40;
    for (int i = 0; i < length; ++i) {
      char16_t u = t % 5 == 4 ? static_cast<char16_t>(any(random))
                              : static_cast<char16_t>(bases[block(random)] + offset(random));
      if (u >= 0xD800 && u <= 0xDFFF) u = 0x4E00;
      s.push_back(u);
    }
    texts.push_back(s);
  }
  return texts;
}

TEST_F(UnicodeConverters, ScsuRoundTrips) {
  for (const std::u16string &text : sample_texts()) {
    const std::string ucs2 = be16(text);
    Outcome c = convert(vztxucs, 0, ucs2, static_cast<int64_t>(ucs2.size() * 2 + 8));
    ASSERT_EQ(c.rc, 0);
    EXPECT_LE(c.out.size(), ucs2.size() * 3 / 2 + 2);
    Outcome d = convert(vztxucs, 1, c.out, static_cast<int64_t>(ucs2.size()));
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(d.out, ucs2) << testing::PrintToString(c.out);
    // The needed length a short target reports is the full length.
    if (c.out.size() > 1) {
      Outcome shorter = convert(vztxucs, 0, ucs2, static_cast<int64_t>(c.out.size() - 1));
      EXPECT_EQ(shorter.rc, WZ_TARGET_TOO_SMALL);
      EXPECT_EQ(shorter.needed, static_cast<int32_t>(c.out.size()));
      EXPECT_EQ(shorter.out, c.out.substr(0, c.out.size() - 1));
    }
  }
}

}  // namespace

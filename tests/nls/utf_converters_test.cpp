// The built-in converters between the Unicode forms: well-formed input,
// every kind of ill-formed input, target capacities, streams with carried
// characters, overlapping buffers and the instance's UTF operations.
#include <gtest/gtest.h>

#include <cstring>

#include "nls_unicode_forms.h"
#include "real_kernel.h"

namespace nlstest {
namespace {

std::string hex(const std::string &s) {
  static const char *digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string utfe(std::initializer_list<uint8_t> i8) {
  std::string out;
  for (uint8_t b : i8) out += char(zyn::nls::i8s_utfe[b]);
  return out;
}

struct Case {
  const char *name;
  int32_t from, to;
  std::string in;
  TKStatus rc;
  std::string out;
};

class Convert : public RealKernel, public ::testing::WithParamInterface<Case> {};

TEST_P(Convert, WholeBuffer) {
  const Case &c = GetParam();
  TranscodePipeline *tp = NLSTPCreate(nls, c.from, c.to, 0, nullptr);
  ASSERT_NE(tp, nullptr);
  Result r = transcode(tp, c.in);
  EXPECT_EQ(r.rc, c.rc);
  EXPECT_EQ(hex(r.out), hex(c.out));
  NLSTPDestroy(tp);
}

const std::string kFFFD8 = "\xEF\xBF\xBD";
const std::string kFFFD16 = std::string("\xFF\xFD", 2);

INSTANTIATE_TEST_SUITE_P(
    Forms, Convert,
    ::testing::Values(
        Case{"utf8_max_scalar", 20, 24, "\xF4\x8F\xBF\xBF", 0, be16(u"\U0010FFFF")},
        Case{"utf8_plane16_start", 20, 24, "\xF4\x80\x80\x80", 0, be16(u"\U00100000")},
        // Ill-formed UTF-8: one replacement per maximal ill-formed part.
        Case{"utf8_above_max", 20, 24, "\xF4\x90\x80\x80", NLS_S_SUBSTITUTED, kFFFD16 + kFFFD16 + kFFFD16 + kFFFD16},
        Case{"utf8_overlong", 20, 24, "\xC0\x80" "A", NLS_S_SUBSTITUTED, kFFFD16 + kFFFD16 + std::string("\0A", 2)},
        Case{"utf8_surrogate", 20, 24, "\xED\xA0\x80", NLS_S_SUBSTITUTED, kFFFD16 + kFFFD16 + kFFFD16},
        Case{"utf8_stray_continuation", 20, 24, "\x80", NLS_S_SUBSTITUTED, kFFFD16},
        Case{"utf8_cut_short", 20, 24, "A\xF0\x9F\x98", NLS_S_SUBSTITUTED, std::string("\0A", 2) + kFFFD16},
        Case{"utf8_broken_sequence", 20, 24, "\xE2\x82" "A", NLS_S_SUBSTITUTED, kFFFD16 + std::string("\0A", 2)},
        // Surrogates in UTF-16 and UTF-32.
        Case{"utf16_lone_low_to_utf32", 24, 26, std::string("\xDC\x00", 2), NLS_S_SUBSTITUTED,
             std::string("\0\0\xFF\xFD", 4)},
        Case{"utf16_lone_low_to_utf8", 24, 20, std::string("\xDC\x00", 2), NLS_S_SUBSTITUTED, kFFFD8},
        Case{"utf16_high_then_other", 24, 20, std::string("\xD8\x00\x00\x41", 4), NLS_S_SUBSTITUTED, kFFFD8 + "A"},
        Case{"utf16_high_at_end", 24, 20, std::string("\x00\x41\xD8\x3D", 4), NLS_S_SUBSTITUTED, "A" + kFFFD8},
        Case{"utf16_pair_to_utf32", 24, 26, be16(u"\U0001F600"), 0, be32(U"\U0001F600")},
        Case{"utf32_surrogate_to_utf8", 26, 20, std::string("\0\0\xD8\0", 4), NLS_S_SUBSTITUTED, kFFFD8},
        Case{"utf32_above_max_to_utf8", 26, 20, std::string("\0\x11\0\0", 4), NLS_S_SUBSTITUTED, kFFFD8},
        Case{"utf32_bit31_to_utf16", 26, 24, std::string("\x80\0\0\x41", 4), NLS_S_SUBSTITUTED, kFFFD16},
        Case{"utf32_to_pair", 26, 24, be32(U"\U0001F600"), 0, be16(u"\U0001F600")},
        Case{"utf32_odd_length", 26, 20, std::string("\0\0\0\x41\0", 5), NLS_S_SUBSTITUTED, "A" + kFFFD8},
        // Little-endian sources and targets.
        Case{"utf16le_to_utf8", 25, 20, std::string("\x41\x00\x3D\xD8\x00\xDE", 6), 0, "A\xF0\x9F\x98\x80"},
        Case{"utf32le_to_utf16be", 27, 24, std::string("\x00\xF6\x01\x00", 4), 0, be16(u"\U0001F600")},
        Case{"utf8_to_utf16le", 20, 25, "A\xF0\x9F\x98\x80", 0, std::string("\x41\x00\x3D\xD8\x00\xDE", 6)},
        Case{"utf16be_to_utf16le", 24, 25, be16(u"A\U0001F600"), 0, std::string("\x41\x00\x3D\xD8\x00\xDE", 6)},
        Case{"utf16_odd_byte_swap", 24, 25, std::string("\x00\x41\x00", 3), NLS_E_TARGET_FULL, std::string("\x41\x00", 2)},
        // A swap reads characters: a lone surrogate is one U+FFFD, as on the
        // way to UTF-8; noncharacters are characters.
        Case{"utf16le_lone_low_swapped", 25, 24, std::string("\x4F\xDE\x41\x00", 4), NLS_S_SUBSTITUTED,
             kFFFD16 + std::string("\x00\x41", 2)},
        Case{"utf16_high_then_other_swapped", 24, 25, std::string("\xD8\x00\x00\x41", 4), NLS_S_SUBSTITUTED,
             std::string("\xFD\xFF\x41\x00", 4)},
        Case{"utf16_high_at_end_swapped", 24, 25, std::string("\x00\x41\xD8\x3D", 4), NLS_S_SUBSTITUTED,
             std::string("\x41\x00\xFD\xFF", 4)},
        Case{"utf16_swap_keeps_noncharacter", 24, 25, std::string("\xFF\xFF\x00\x41", 4), 0,
             std::string("\xFF\xFF\x41\x00", 4)},
        // UTF-32's swap serves both directions between kernel text and
        // UTF-32BE (one id): units pass as they stand.
        Case{"utf32_swap_keeps_units", 26, 27, std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x41", 8), 0,
             std::string("\xFF\xFF\xFF\xFF\x41\x00\x00\x00", 8)},
        // UTF-EBCDIC.
        Case{"utfe_e_acute", 161, 24, utfe({0xC7, 0xA9}), 0, std::string("\x00\xE9", 2)},
        Case{"utf16_to_utfe", 24, 161, std::string("\x00\xE9\x00\x41", 4), 0, utfe({0xC7, 0xA9, 0x41})},
        Case{"utf8_to_utfe_supplementary", 20, 161, "\xF0\x9F\x98\x80", 0, utfe({0xF3, 0xBD, 0xB0, 0xA0})},
        Case{"utfe_trailing_byte_alone", 161, 20, utfe({0xA5}), NLS_S_SUBSTITUTED, kFFFD8},
        Case{"utfe_overlong", 161, 20, utfe({0xC0, 0xA1}), NLS_S_SUBSTITUTED, kFFFD8},
        Case{"utfe_broken_sequence", 161, 20, utfe({0xC7, 0x41}), NLS_S_SUBSTITUTED, kFFFD8 + "A"},
        Case{"utfe_to_utf8", 161, 20, utfe({0xC7, 0xA9}), 0, "\xC3\xA9"},
        // Passing through keeps the output well formed.
        Case{"utf16_copy_high_at_end", 19, 24, std::string("\xD8\x00", 2), 0, std::string("\xD8\x00", 2)},
        // Through the transcoder extensions: code pages both ways.
        Case{"sjis_to_utf16", 138, 24, "A\x93\xFA\x96\x7B\xB1", 0, be16(u"A\u65E5\u672C\uFF71")},
        Case{"eucjp_three_byte", 134, 24, "\x8E\xB1\x8F\xB0\xA1", 0, be16(u"\uFF71\u4E02")},
        Case{"gbk_to_utf8", 126, 20, "\xC4\xE3\xBA\xC3", 0, "\xE4\xBD\xA0\xE5\xA5\xBD"},
        Case{"big5_to_utf32", 123, 26, "\xA4\xA4\xA4\xE5", 0, be32(U"\u4E2D\u6587")},
        Case{"euckr_from_utf16", 24, 140, be16(u"\uAC00A"), 0, "\xB0\xA1" "A"},
        Case{"sjis_lacks_thai", 24, 138, be16(u"\u0E01A"), NLS_S_SUBSTITUTED, "\x1A" "A"},
        Case{"sjis_to_euckr", 138, 140, "\x82\xA0", 0, "\xAA\xA2"},          // hiragana A, two stages
        Case{"sjis_bad_trail", 138, 24, "\x88\x20", NLS_S_SUBSTITUTED, kFFFD16 + std::string("\0 ", 2)},
        // EUC-TW: a code of a plane the page leaves empty is one U+FFFD for
        // all four bytes; plane 15 is glibc's; a byte that names no plane
        // is one U+FFFD of SS2 alone.
        Case{"euctw_plane15", 119, 24, "\x8E\xAF\xA1\xEC", 0, be16(u"\u3406")},
        Case{"euctw_empty_plane", 119, 24, "\x8E\xA8\xA1\xA1" "A", NLS_S_SUBSTITUTED, kFFFD16 + std::string("\0A", 2)},
        Case{"euctw_no_plane", 119, 24, "\x8E" "A\xA1\xA1", NLS_S_SUBSTITUTED, kFFFD16 + be16(u"A\u3000")},
        Case{"euctw_writes_plane15", 24, 119, be16(u"\u3406"), 0, "\x8E\xAF\xA1\xEC"},
        // GB18030 maps U+FFFE and U+FFFF; a four-byte code broken by its
        // third byte is one U+FFFD of the lead alone, the digit read again.
        Case{"gb18030_noncharacters", 205, 24, "\x84\x31\xA4\x38\x84\x31\xA4\x39", 0, be16(u"\uFFFE\uFFFF")},
        Case{"gb18030_writes_noncharacters", 24, 205, be16(u"\uFFFE\uFFFF"), 0, "\x84\x31\xA4\x38\x84\x31\xA4\x39"},
        // One byte of the compression scheme may stand for a character
        // beyond the BMP: two stages keep every one of them.
        Case{"scsu_beyond_the_bmp_to_euccn", 162, 125, std::string("\x0B\x40\x00", 3) + std::string(20, '\x80') + "A",
             NLS_S_SUBSTITUTED, std::string(20, '\x1A') + "A"},
        // Shift-out, shift-in and ESC as characters would shift or begin an
        // escape in an ISO-2022 form: each is the substitution byte.
        Case{"iso2022jp_escape_substituted", 24, 167, be16(u"\x1B(J~"), NLS_S_SUBSTITUTED, "\x1A(J~"},
        Case{"iso2022kr_shift_out_substituted", 24, 168, be16(u"\x0E" "A"), NLS_S_SUBSTITUTED, "\x1B$)C\x1A" "A"},
        Case{"iso2022cn_shift_in_substituted", 24, 169, be16(u"\x0F"), NLS_S_SUBSTITUTED, "\x1A"},
        Case{"jis7_shift_out_substituted", 24, 158, be16(u"\x0E"), NLS_S_SUBSTITUTED, "\x1A"},
        Case{"gb18030_broken_four_byte", 205, 24, "\x81\x30" "A", NLS_S_SUBSTITUTED, kFFFD16 + be16(u"0A")},
        Case{"latin1_to_ebcdic", 29, 97, "Az\xE9", 0, "\xC1\xA9\x51"},
        Case{"ebcdic_to_utf8", 97, 20, "\xC1\x51\x9F", 0, "A\xC3\xA9\xC2\xA4"},
        Case{"ascii_undefined_byte", 28, 24, "A\x80", NLS_S_SUBSTITUTED, std::string("\0A", 2) + kFFFD16},
        Case{"utf8_to_wlatin1_euro", 20, 62, "\xE2\x82\xAC\xE6\x97\xA5", NLS_S_SUBSTITUTED, "\x80\x1A"}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

using Converters = RealKernel;

// A swap in a stream carries a high surrogate cut from its partner by the
// end of a piece, and writes the pair whole in the next call.
TEST_F(Converters, SwapStreamCarriesAHighSurrogate) {
  TranscodePipeline *tp = NLSTPCreate(nls, 25, 24, 0, nullptr);
  ASSERT_NE(tp, nullptr);
  TranscodeStreamState st{};
  Result first = stream(tp, std::string("\x41\x00\x3D\xD8", 4), &st);
  EXPECT_EQ(first, (Result{NLS_S_CARRIED, std::string("\x00\x41", 2)}));
  EXPECT_EQ(st.carry_length, 2u);
  Result second = stream(tp, std::string("\x00\xDE", 2), &st);
  EXPECT_EQ(second, (Result{TK_OK, be16(u"\U0001F600")}));
  NLSTPDestroy(tp);
}

TEST_F(Converters, PassThroughStreamsRepairWhatCopiesLeave) {
  TranscodePipeline *tp = NLSTPCreate(nls, 20, 20, 0, nullptr);
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(transcode(tp, "A\xC0").out, "A\xC0");  // the transcode routine copies
  TranscodeStreamState st{};
  EXPECT_EQ(stream(tp, "A\xC0" "B", &st).out, "A" + kFFFD8 + "B");
  NLSTPDestroy(tp);
}

// A character outside the BMP needs both units: with room for one it is
// left for the next call, never replaced and lost.
TEST_F(Converters, SupplementaryCharacterAtTheEndOfTheTarget) {
  TranscodePipeline *tp = NLSTPCreate(nls, 26, 24, 0, nullptr);
  ASSERT_NE(tp, nullptr);
  TranscodeStreamState st{};
  Result r = stream(tp, std::string("\0\0\0\x41\0\x01\xF6\0", 8), &st, 4);
  EXPECT_EQ(r.rc, NLS_E_TARGET_FULL);
  EXPECT_EQ(hex(r.out), "00 41");
  EXPECT_EQ(st.consumed, 4u);
  EXPECT_EQ(st.status & NLS_STREAM_SUBSTITUTED, 0u);
  EXPECT_EQ(transcode(tp, std::string("\0\x01\xF6\0", 4), 2), (Result{NLS_E_TARGET_FULL, ""}));
  NLSTPDestroy(tp);
}

TEST_F(Converters, TargetTooSmallForOneUnit) {
  TranscodePipeline *tp = NLSTPCreate(nls, 20, 26, 0, nullptr);
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(transcode(tp, "AB", 3), (Result{NLS_E_TARGET_FULL, ""}));
  TranscodeStreamState st{};
  Result r = stream(tp, "AB", &st, 4);
  EXPECT_EQ(r.rc, NLS_E_TARGET_FULL);
  EXPECT_EQ(st.consumed, 1u);
  EXPECT_EQ(transcode(tp, ""), (Result{TK_OK, ""}));
  NLSTPDestroy(tp);
}

TEST_F(Converters, CarriedSurrogateCompletesInTheNextCall) {
  TranscodePipeline *tp = NLSTPCreate(nls, 24, 26, 0, nullptr);
  ASSERT_NE(tp, nullptr);
  TranscodeStreamState st{};
  Result r = stream(tp, std::string("\x00\x41\xD8\x00", 4), &st);
  EXPECT_EQ(r.rc, NLS_S_CARRIED);
  EXPECT_EQ(hex(r.out), "00 00 00 41");
  EXPECT_EQ(st.consumed, 4u);
  EXPECT_EQ(st.carry_pending, 1);
  EXPECT_EQ(st.carry_length, 2u);
  r = stream(tp, std::string("\xDC\x00", 2), &st);
  EXPECT_EQ(r.rc, TK_OK);
  EXPECT_EQ(hex(r.out), "00 01 00 00");
  EXPECT_EQ(st.consumed, 2u);
  EXPECT_EQ(st.carry_pending, 0);
  NLSTPDestroy(tp);
}

TEST_F(Converters, CarriedCharacterThatDoesNotFitStaysCarried) {
  TranscodePipeline *tp = NLSTPCreate(nls, 20, 24, 0, nullptr);
  ASSERT_NE(tp, nullptr);
  TranscodeStreamState st{};
  EXPECT_EQ(stream(tp, "\xF0\x9F", &st).rc, NLS_S_CARRIED);
  Result r = stream(tp, "\x98\x80", &st, 2);  // the pair needs 4 bytes
  EXPECT_EQ(r.rc, NLS_E_TARGET_FULL);
  EXPECT_EQ(st.consumed, 0u);
  EXPECT_EQ(st.carry_length, 2u);
  r = stream(tp, "\x98\x80", &st);
  EXPECT_EQ(r.rc, TK_OK);
  EXPECT_EQ(hex(r.out), "D8 3D DE 00");
  NLSTPDestroy(tp);
}

TEST_F(Converters, SubstitutionFlagFollowsEachCall) {
  TranscodePipeline *tp = NLSTPCreate(nls, 20, 24, 0, nullptr);
  ASSERT_NE(tp, nullptr);
  TranscodeStreamState st{};
  EXPECT_EQ(stream(tp, "\xFF", &st).rc, NLS_S_SUBSTITUTED);
  EXPECT_EQ(st.status & NLS_STREAM_SUBSTITUTED, NLS_STREAM_SUBSTITUTED);
  EXPECT_EQ(stream(tp, "\xFF\xE2\x82", &st).rc, NLS_S_CARRIED);  // a later condition wins...
  EXPECT_EQ(st.status & NLS_STREAM_SUBSTITUTED, NLS_STREAM_SUBSTITUTED);  // ...the flag stays
  EXPECT_EQ(stream(tp, "\xAC", &st).rc, TK_OK);
  EXPECT_EQ(st.status & NLS_STREAM_SUBSTITUTED, 0u);
  NLSTPDestroy(tp);
}

// Converting within one buffer gives what separate buffers give.
TEST_F(Converters, OverlappingBuffers) {
  struct Pair {
    int32_t from, to;
    std::string in;
  };
  for (const Pair &p : {Pair{20, 24, "Hello, \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80!"}, Pair{24, 25, be16(u"ab\u00E9")},
                        Pair{24, 20, be16(u"ab\u00E9\U0001F600")}, Pair{26, 24, be32(U"xyz\U0001F600")}}) {
    TranscodePipeline *tp = NLSTPCreate(nls, p.from, p.to, 0, nullptr);
    ASSERT_NE(tp, nullptr);
    Result separate = transcode(tp, p.in);
    for (size_t offset : {size_t(0), size_t(3), p.in.size() / 2}) {
      std::string buf(offset + 4 * p.in.size() + 8, '\0');
      memcpy(buf.data() + offset, p.in.data(), p.in.size());
      uint64_t written = 0;
      TKStatus rc = tp->transcode(tp, buf.data() + offset, p.in.size(), buf.data(), buf.size(), &written, 0);
      EXPECT_EQ(rc, separate.rc);
      EXPECT_EQ(hex(buf.substr(0, written)), hex(separate.out)) << p.from << "->" << p.to << " at " << offset;
    }
    NLSTPDestroy(tp);
  }
}

TEST_F(Converters, InstanceUtfOperations) {
  std::string utf16 = be16(u"A\u00E9\U0001F600");
  uint8_t out[64];
  uint64_t written = 0;
  EXPECT_EQ(NLSUtf16ToUtf32(nls, utf16.data(), utf16.size(), out, sizeof out, &written), TK_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), written), kernel_bytes(U"A\u00E9\U0001F600"));
  std::u32string kernel = U"A\u00E9\U0001F600";
  EXPECT_EQ(NLSUtf32ToUtf16(nls, kernel.data(), kernel.size() * 4, out, sizeof out, &written), TK_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), written), utf16);
  EXPECT_EQ(NLSUtf16ToUtf8(nls, utf16.data(), utf16.size(), out, sizeof out, &written), TK_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), written), "A\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(NLSUtf8ToUtf16(nls, "A\xC3\xA9", 3, out, sizeof out, &written), TK_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), written), be16(u"A\u00E9"));
  EXPECT_EQ(NLSUtf16ToUtfe(nls, "\x00\xE9", 2, out, sizeof out, &written), TK_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), written), utfe({0xC7, 0xA9}));
  EXPECT_EQ(NLSUtfeToUtf16(nls, out, written, out + 32, 32, &written), TK_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out + 32), written), std::string("\x00\xE9", 2));
  TranscodeStreamState st{};
  EXPECT_EQ(NLSUtf8ToUtf16Stream(nls, "\xC3", 1, out, sizeof out, &written, &st), NLS_S_CARRIED);
  EXPECT_EQ(NLSUtf8ToUtf16Stream(nls, "\xA9", 1, out, sizeof out, &written, &st), TK_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), written), std::string("\x00\xE9", 2));
}

}  // namespace
}  // namespace nlstest

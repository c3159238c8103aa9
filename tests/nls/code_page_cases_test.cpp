// The transcoder stand-ins' pages against what glibc's iconv, ICU and
// Python's codecs make of random and ill-formed input (cases read natively
// by tools/gen_nls_code_page_cases.py and committed, so both targets compare
// with them), and streams of the stateful pages cut at every byte: a shift
// or an escape sequence cut between two calls holds for the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mbcs_codes.h"
#include "real_kernel.h"

namespace nlstest {
namespace {

struct PageCase {
  int id;
  int direction;  // 0: the page to UTF-16BE, 1: UTF-16BE to the page
  const char *input;
  const char *output;
  int end;        // 0 converted whole, 1 whole with substitutions, 2 the reference stopped at an error
};

const PageCase kCases[] = {
#include "generated/code_page_cases.inc"
};

std::string unhex(const char *hex) {
  std::string out;
  for (const char *p = hex; p[0] && p[1]; p += 2) out += char(std::stoi(std::string(p, 2), nullptr, 16));
  return out;
}

std::string hex_of(const std::string &s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

using CodePageCases = RealKernel;

TEST_F(CodePageCases, EveryCaseAsTheLibrariesConvertIt) {
  int checked = 0;
  for (const PageCase &c : kCases) {
    TranscodePipeline *tp = NLSTPCreate(nls, c.direction ? 24 : c.id, c.direction ? c.id : 24, 0, nullptr);
    ASSERT_NE(tp, nullptr) << c.id;
    const std::string input = unhex(c.input), output = unhex(c.output);
    Result r = transcode(tp, input);
    NLSTPDestroy(tp);
    switch (c.end) {
      case 0: EXPECT_EQ(r, (Result{TK_OK, output})) << c.id << " direction " << c.direction << " " << c.input; break;
      case 1:
        EXPECT_EQ(r, (Result{NLS_S_SUBSTITUTED, output})) << c.id << " direction " << c.direction << " " << c.input;
        break;
      default:
        // The reference stopped at an error: the same up to there, then
        // substitution and the rest of the input.
        EXPECT_EQ(r.rc, NLS_S_SUBSTITUTED) << c.id << " " << c.input;
        EXPECT_EQ(r.out.compare(0, output.size(), output), 0) << c.id << " " << c.input;
        break;
    }
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

// JIS-7's half-width katakana, read and written by hand-made cases: behind
// shift-out or ESC ( I when read, behind shift-out when written, with the
// shift-in before any other character and at the end. ISO-2022-JP has no
// such set: ESC ( I is a control there.
TEST_F(CodePageCases, JisSevenKatakana) {
  constexpr int kJis7 = 158, kIso2022Jp = 167;
  const struct {
    int from, to;
    std::string in, out;
    TKStatus rc;
  } cases[] = {
      {kJis7, 24, "A\x0E\x31\x5F\x0F" "B", std::string("\x00\x41\xFF\x71\xFF\x9F\x00\x42", 8), TK_OK},
      {kJis7, 24, "\x1B(I\x31\x1B(BA", std::string("\xFF\x71\x00\x41", 4), TK_OK},
      {kJis7, 24, "\x1B$B0!\x0E\x31\x0F\x30\x21", std::string("\x4E\x9C\xFF\x71\x4E\x9C", 6), TK_OK},
      {kJis7, 24, "\x0E\x60\x0F", std::string("\xFF\xFD", 2), NLS_S_SUBSTITUTED},  // past the 63 katakana
      {24, kJis7, std::string("\xFF\x71\x00\x41", 4), "\x0E\x31\x0F" "A", TK_OK},
      {24, kJis7, std::string("\x4E\x9C\xFF\x71", 4), "\x1B$B0!\x0E\x31\x0F\x1B(B", TK_OK},
      {24, kJis7, std::string("\x00\xA5\xFF\x9F", 4), "\x1B(J\\\x0E\x5F\x0F\x1B(B", TK_OK},
      {kIso2022Jp, 24, "\x1B(I1", std::string("\x00\x1B\x00\x28\x00\x49\x00\x31", 8), TK_OK},
      {24, kIso2022Jp, std::string("\xFF\x71", 2), "\x1A", NLS_S_SUBSTITUTED},
  };
  for (const auto &c : cases) {
    TranscodePipeline *tp = NLSTPCreate(nls, c.from, c.to, 0, nullptr);
    ASSERT_NE(tp, nullptr) << c.from << " to " << c.to;
    EXPECT_EQ(transcode(tp, c.in), (Result{c.rc, c.out})) << c.from << " to " << c.to << ": " << hex_of(c.in);
    NLSTPDestroy(tp);
  }
}

class CodePageStreams : public RealKernel {
 protected:
  // Converts `input` in two calls of one stream, cut after `cut` bytes.
  Result in_two_pieces(TranscodePipeline *tp, const std::string &input, size_t cut) {
    TranscodeStreamState st{};
    Result first = stream(tp, input.substr(0, cut), &st);
    if (first.rc != TK_OK && first.rc != NLS_S_CARRIED && first.rc != NLS_S_SUBSTITUTED) return first;
    // A call that carried a character's start reports the carry, and says
    // in the state whether it substituted too.
    bool substituted = st.status & NLS_STREAM_SUBSTITUTED;
    Result second = stream(tp, input.substr(cut), &st);
    substituted |= second.rc == NLS_S_SUBSTITUTED;
    return {substituted && second.rc == TK_OK ? NLS_S_SUBSTITUTED : second.rc, first.out + second.out};
  }
  // Converts `input` in calls of `piece` bytes (the last shorter) of one
  // stream; the status is the last call's, substitution anywhere kept.
  Result in_pieces(TranscodePipeline *tp, const std::string &input, size_t piece) {
    TranscodeStreamState st{};
    Result all{TK_OK, ""};
    bool substituted = false;
    for (size_t at = 0; at < input.size(); at += piece) {
      Result r = stream(tp, input.substr(at, piece), &st);
      if (r.rc != TK_OK && r.rc != NLS_S_CARRIED && r.rc != NLS_S_SUBSTITUTED) return r;
      substituted |= (st.status & NLS_STREAM_SUBSTITUTED) != 0;
      all.out += r.out;
      all.rc = r.rc;
    }
    if (substituted && all.rc == TK_OK) all.rc = NLS_S_SUBSTITUTED;
    return all;
  }
};

// The EBCDIC pages with shift-out and shift-in.
bool shift_page(int id) {
  for (int shift : {129, 130, 139, 124, 117, 206})
    if (id == shift) return true;
  return false;
}

// Long texts are read 64 bytes at a time where a page allows it: whatever
// lies around the blocks' edges (a code cut by one, a run of bytes that
// could lead, bytes no code has, a text that ends with a block) reads as
// when every piece is too short for a block, into either byte order of
// UTF-16 and into UTF-8; UTF-16 of either order is written back to the
// page alike whole and in pieces.
TEST_F(CodePageStreams, LongTextsReadAsInShortPieces) {
  const std::string strays[] = {"", "\xFF", "\x80", "\xA0", std::string("\x81\x20"), std::string("\xE0\x7F"),
                                std::string("\x00", 1)};
  for (int id : table_ids()) {
    const PageCase *text = nullptr;
    for (const PageCase &c : kCases)
      if (c.id == id && c.direction == 0 && c.end == 0) {
        text = &c;
        break;
      }
    ASSERT_NE(text, nullptr) << id;
    std::string base;
    while (base.size() < 200) base += unhex(text->input);
    for (int to : {24, 25, 20}) {
      TranscodePipeline *tp = NLSTPCreate(nls, id, to, 0, nullptr);
      ASSERT_NE(tp, nullptr) << id;
      for (const std::string &stray : strays)
        for (size_t at : {size_t(0), size_t(1), size_t(62), size_t(63), size_t(64), size_t(65), size_t(127),
                          size_t(128), size_t(129)}) {
          for (size_t length : {size_t(64), size_t(65), size_t(66), size_t(129), size_t(130), base.size()}) {
            std::string input = base.substr(0, length);
            if (!stray.empty()) input.insert(std::min(at, input.size()), stray);
            Result whole = in_pieces(tp, input, input.size());
            Result pieces = in_pieces(tp, input, 13);
            ASSERT_TRUE(whole.out == pieces.out && whole.rc == pieces.rc)
                << id << " -> " << to << ", stray " << hex_of(stray) << " at " << at << ", " << input.size()
                << " bytes: " << hex_of(whole.out) << " (" << whole.rc << ") vs " << hex_of(pieces.out) << " ("
                << pieces.rc << ") from " << hex_of(input);
            // A shift page's writer closes every call in the initial state:
            // its pieces are not the whole.
            if (to == 20 || shift_page(id)) continue;
            TranscodePipeline *back = NLSTPCreate(nls, to, id, 0, nullptr);
            ASSERT_NE(back, nullptr) << to << " -> " << id;
            const Result back_whole = in_pieces(back, whole.out, whole.out.size());
            const Result back_pieces = in_pieces(back, whole.out, 13);
            EXPECT_TRUE(back_whole.out == back_pieces.out && back_whole.rc == back_pieces.rc)
                << to << " -> " << id << " from " << hex_of(whole.out);
            NLSTPDestroy(back);
          }
          if (stray.empty()) break;
        }
      NLSTPDestroy(tp);
    }
  }
}

// Read in two pieces cut at every byte, a text of a stateful or multi-byte
// page gives what it gives in one piece: a double-byte code, a shift-out or
// an escape sequence cut between the pieces is carried or holds over.
TEST_F(CodePageStreams, TextCutAtEveryByteReadsAsInOnePiece) {
  std::vector<int> ids = table_ids();
  for (int id : converter_ids()) ids.push_back(id);
  for (int id : ids) {
    const PageCase *text = nullptr;
    for (const PageCase &c : kCases)
      if (c.id == id && c.direction == 0 && c.end == 0) {
        text = &c;
        break;
      }
    ASSERT_NE(text, nullptr) << id;
    const std::string input = unhex(text->input), output = unhex(text->output);
    for (int to : {24, 134}) {
      if (to == 134 && !NLSNeedsTranscoding(nls, id, to)) continue;
      TranscodePipeline *tp = NLSTPCreate(nls, id, to, 0, nullptr);
      ASSERT_NE(tp, nullptr) << id;
      Result whole = transcode(tp, input);
      ASSERT_TRUE(whole.rc == TK_OK || whole.rc == NLS_S_SUBSTITUTED) << id << " -> " << to;
      if (to == 24) { EXPECT_TRUE(whole.out == output) << id; }
      for (size_t cut = 1; cut < input.size(); ++cut) {
        Result r = in_two_pieces(tp, input, cut);
        ASSERT_TRUE(r.out == whole.out) << id << " -> " << to << " cut at " << cut << ": " << hex_of(r.out) << " vs "
                                        << hex_of(whole.out) << " from " << hex_of(input);
        ASSERT_TRUE(r.rc == whole.rc) << id << " -> " << to << " cut at " << cut;
      }
      NLSTPDestroy(tp);
    }
  }
}

// The compression scheme's eight windows, defined beyond the BMP by the
// extended tags of both modes and used through quotes and changes of the
// active window, hold from piece to piece: a stream read a byte at a time,
// or cut in two anywhere, gives what the whole gives, directly and through
// a second page.
TEST_F(CodePageStreams, EveryWindowOfTheCompressionSchemeHoldsAcrossPieces) {
  std::string every_window;
  for (int n = 0; n < 8; ++n) every_window += {'\x0B', char(n << 5 | n), char(3 * n)};  // SDX window n
  for (int n = 0; n < 8; ++n) every_window += {char(0x01 + n), char(0x80 + n)};         // quoted from window n
  for (int n = 0; n < 8; ++n) every_window += {char(0x10 + n), '\x81'};                // SCn, then a character
  every_window += "\x0F\xF1\xE0\x05\x90";  // Unicode mode, UDX window 7, a character in single-byte mode
  const struct {
    std::string input, utf16;
  } cases[] = {
      {std::string("\x0B\x00\x00\x80\x0B\x20\x01\x11\x80\x10\x80", 11),
       std::string("\xD8\x00\xDC\x00\xD8\x00\xDC\x80\xD8\x00\xDC\x00", 12)},
      {every_window, ""},
  };
  for (const auto &c : cases) {
    for (int to : {24, 205}) {
      SCOPED_TRACE(hex_of(c.input) + " to " + std::to_string(to));
      TranscodePipeline *tp = NLSTPCreate(nls, NLS_CEI_SCSU, to, 0, nullptr);
      ASSERT_NE(tp, nullptr);
      const Result whole = transcode(tp, c.input);
      ASSERT_EQ(whole.rc, TK_OK) << hex_of(whole.out);
      if (to == 24 && !c.utf16.empty()) { EXPECT_EQ(hex_of(c.utf16), hex_of(whole.out)); }
      TranscodeStreamState st{};
      std::string bytewise;
      for (char b : c.input) {
        const Result r = stream(tp, std::string(1, b), &st);
        ASSERT_TRUE(r.rc == TK_OK || r.rc == NLS_S_CARRIED) << r.rc;
        bytewise += r.out;
      }
      EXPECT_EQ(0u, st.carry_length);
      EXPECT_EQ(hex_of(whole.out), hex_of(bytewise));
      for (size_t cut = 1; cut < c.input.size(); ++cut) EXPECT_EQ(whole, in_two_pieces(tp, c.input, cut)) << cut;
      NLSTPDestroy(tp);
    }
  }
}

// Written in pieces, each piece of a stateful page's output stands alone:
// it ends in the initial state, so the pieces read back as the whole text.
TEST_F(CodePageStreams, EveryPieceOfWrittenTextEndsInTheInitialState) {
  for (int id : {129, 130, 139, 124, 117, 206, 167, 168, 169, 172, 162}) {
    const PageCase *text = nullptr;
    for (const PageCase &c : kCases)
      if (c.id == id && c.direction == 0 && c.end == 0) {
        text = &c;
        break;
      }
    ASSERT_NE(text, nullptr) << id;
    const std::string utf16 = unhex(text->output);
    TranscodePipeline *enc = NLSTPCreate(nls, 24, id, 0, nullptr);
    TranscodePipeline *dec = NLSTPCreate(nls, id, 24, 0, nullptr);
    ASSERT_TRUE(enc && dec) << id;
    for (size_t cut = 2; cut < utf16.size(); cut += 2) {
      TranscodeStreamState st{};
      Result first = stream(enc, utf16.substr(0, cut), &st);
      Result second = stream(enc, utf16.substr(cut), &st);
      // A cut inside a surrogate pair carries its first half.
      ASSERT_TRUE(first.rc == TK_OK || first.rc == NLS_S_CARRIED) << id << " cut at " << cut;
      ASSERT_EQ(second.rc, TK_OK) << id << " cut at " << cut;
      // Each piece read alone gives its own characters.
      Result a = transcode(dec, first.out), b = transcode(dec, second.out);
      ASSERT_TRUE(a.out + b.out == utf16) << id << " cut at " << cut;
    }
    NLSTPDestroy(enc);
    NLSTPDestroy(dec);
  }
}

// A target too small for the next character: what fits is written, closed
// in the initial state, and the count stops before that character, so the
// caller can go on from there.
TEST_F(CodePageStreams, AShortTargetStopsBeforeACharacterAndClosesTheShift) {
  for (int id : {129, 167, 168, 169, 162}) {
    const PageCase *text = nullptr;
    for (const PageCase &c : kCases)
      if (c.id == id && c.direction == 0 && c.end == 0) {
        text = &c;
        break;
      }
    ASSERT_NE(text, nullptr) << id;
    const std::string utf16 = unhex(text->output);
    TranscodePipeline *enc = NLSTPCreate(nls, 24, id, 0, nullptr);
    TranscodePipeline *dec = NLSTPCreate(nls, id, 24, 0, nullptr);
    ASSERT_TRUE(enc && dec);
    const std::string whole = transcode(enc, utf16).out;
    for (size_t room = 1; room < whole.size() + 4; room += 3) {
      std::string read;
      std::string rest = utf16;
      TranscodeStreamState st{};
      for (int guard = 0; !rest.empty() && guard < 10000; ++guard) {
        Result r = stream(enc, rest, &st, room);
        ASSERT_LE(r.out.size(), room) << id;
        ASSERT_TRUE(r.rc == TK_OK || r.rc == NLS_E_TARGET_FULL) << id << " room " << room;
        if (r.rc == NLS_E_TARGET_FULL && st.consumed == 0 && r.out.empty()) break;  // no character fits at all
        read += transcode(dec, r.out).out;
        rest = rest.substr(st.consumed);
      }
      if (rest.empty()) { EXPECT_TRUE(read == utf16) << id << " room " << room; }
    }
    NLSTPDestroy(enc);
    NLSTPDestroy(dec);
  }
}


}  // namespace
}  // namespace nlstest

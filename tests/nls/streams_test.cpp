// Conversions checked against outside references, and streams: the Unicode
// forms against Python's codecs (run as a host program), and every pipeline
// fed in pieces of 1 to 7 bytes giving what the whole buffer gives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "process.h"
#include "real_kernel.h"

namespace nlstest {
namespace {

// The oracle's fields are split on white space, so an empty byte string has to be written as "-".
// Otherwise digits are taken in pairs: "C3A9" gives the two bytes C3 A9, and an odd last digit is
// ignored.
std::string unhex(const std::string &h) {
  std::string out;
  if (h == "-") return out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

using Oracle = RealKernel;

TEST_F(Oracle, UnicodeFormsAgreeWithPythonCodecs) {
  zyntest::ProcessOptions host;
  // Python runs as a program of the host even when the tests themselves are built for an emulated
  // target.
  host.emulate = false;
  zyntest::ProcessResult r =
      zyntest::run_program("/usr/bin/env", {"python3", zyntest::source_dir() + "/tests/nls/unicode_oracle.py"}, host);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  int cases = 0, mismatches = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    int32_t from, to;
    std::string in, expected;
    // Each line holds the two encoding ids, then the input and the expected output in hex.
    f >> from >> to >> in >> expected;
    TranscodePipeline *tp = NLSTPCreate(nls, from, to, 0, nullptr);
    ASSERT_NE(tp, nullptr);
    Result got = transcode(tp, unhex(in));
    NLSTPDestroy(tp);
    ++cases;
    // Only the bytes are compared, not the status. The increment sits in the condition, after the
    // comparison, so every mismatch is counted but only the first five are printed.
    if (got.out != unhex(expected) && ++mismatches <= 5)
      ADD_FAILURE() << from << " -> " << to << " input " << in << "\n expected " << expected;
  }
  // An oracle that printed little or nothing would otherwise pass, since the loop would find no
  // mismatch.
  EXPECT_GT(cases, 1000);
  EXPECT_EQ(mismatches, 0);
}

enum Kernel { kNone, kTarget, kSource };  // which side, if any, is kernel text

struct StreamCase {
  const char *name;
  int32_t from, to;
  Kernel kernel;
  std::string text;  // in the source encoding
};

// For kTarget the case's `to` is not read, and for kSource its `from` is not, so the 26 in those
// cases has no effect here. Kernel text is in host order, while encoding 26 is big-endian. The
// caller destroys the pipeline.
TranscodePipeline *make(NLSExtension *nls, const StreamCase &c) {
  switch (c.kernel) {
    case kTarget: return NLSTPCreateToTKChar(nls, c.from, 0, nullptr);
    case kSource: return NLSTPCreateFromTKChar(nls, c.to, 0, nullptr);
    default: return NLSTPCreate(nls, c.from, c.to, 0, nullptr);
  }
}

class StreamPieces : public RealKernel, public ::testing::WithParamInterface<StreamCase> {};

// A stream given its input in pieces of 1, 2, ... 7 bytes in turn (and a
// target just large enough for each piece) produces what one call on the
// whole input produces.
TEST_P(StreamPieces, SameAsTheWhole) {
  const StreamCase &c = GetParam();
  TranscodePipeline *tp = make(nls, c);
  ASSERT_NE(tp, nullptr);
  TranscodeStreamState whole_state{};
  Result whole = stream(tp, c.text, &whole_state);
  // NLS_S_CARRIED is not accepted, so a case's text must end on a complete character.
  ASSERT_TRUE(whole.rc == TK_OK || whole.rc == NLS_S_SUBSTITUTED) << whole.rc;
  // The size cycles from a different start in each run: from 6 the pieces are 6, 7, 1, 2 and so
  // on. Characters are thus cut at different places.
  for (size_t first = 1; first <= 7; ++first) {
    TranscodeStreamState st{};
    std::string out;
    size_t pos = 0, piece = first;
    while (pos < c.text.size()) {
      size_t n = std::min(piece, c.text.size() - pos);
      // The room allows for output from bytes carried over as well as from this piece: 144 bytes
      // for a one-byte piece. A full target is therefore a failure here.
      Result r = stream(tp, c.text.substr(pos, n), &st, 16 * (n + 8));
      ASSERT_TRUE(r.rc == TK_OK || r.rc == NLS_S_CARRIED || r.rc == NLS_S_SUBSTITUTED) << r.rc << " at " << pos;
      // A piece that ends inside a character still counts as wholly consumed, because its tail is
      // kept in `st`. The same state must go to every call of a run.
      ASSERT_EQ(st.consumed, n) << "at " << pos;
      out += r.out;
      pos += n;
      piece = piece % 7 + 1;
    }
    EXPECT_EQ(st.carry_pending, 0) << "pieces from " << first;
    EXPECT_EQ(out, whole.out) << "pieces from " << first;
  }
  NLSTPDestroy(tp);
}

// A target that fills up again and again: each call gets the rest of the
// source from where the last one stopped, and the pieces of output add up
// to the whole.
TEST_P(StreamPieces, ResumesAfterEachFullTarget) {
  const StreamCase &c = GetParam();
  TranscodePipeline *tp = make(nls, c);
  ASSERT_NE(tp, nullptr);
  TranscodeStreamState whole_state{};
  Result whole = stream(tp, c.text, &whole_state);
  // No size may be 0, which stream() replaces with its roomy default. With four-byte units, 5 and
  // 13 leave a byte over that cannot hold a whole unit.
  for (size_t cap : {size_t(5), size_t(8), size_t(13)}) {
    TranscodeStreamState st{};
    std::string out;
    size_t pos = 0;
    int calls = 0;
    while (pos < c.text.size()) {
      ASSERT_LT(++calls, 1000) << "no progress with a target of " << cap;
      Result r = stream(tp, c.text.substr(pos), &st, cap);
      // Each call gets the whole rest of the text, so NLS_S_CARRIED is not expected as it is with
      // pieces.
      ASSERT_TRUE(r.rc == TK_OK || r.rc == NLS_E_TARGET_FULL || r.rc == NLS_S_SUBSTITUTED) << r.rc;
      ASSERT_LE(r.out.size(), cap);
      out += r.out;
      pos += st.consumed;
      if (r.rc == NLS_E_TARGET_FULL) {
        // A call may stop on a full target without consuming input only if it wrote something;
        // otherwise the loop would repeat the same call.
        ASSERT_TRUE(st.consumed > 0 || !r.out.empty()) << "stuck at " << pos;
      }
    }
    EXPECT_EQ(out, whole.out) << "target of " << cap;
  }
  NLSTPDestroy(tp);
}

// Characters of one, two, three and four bytes, so that pieces cut sequences of each length. The
// euro sign and the kanji have no place in Latin-1, which makes utf8_latin1 substitute.
const std::string kMixedUtf8 = "Hello \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 end";

// Texts with zero bytes need an explicit length, or the string would end at the first one. In
// utf16le_utf8 the bytes 3D D8 00 DE are a surrogate pair, which pieces can split between or
// inside its halves. In utf8_substitutions, FF can never occur in UTF-8 and F0 9F 98 is a
// four-byte sequence broken off by the z.
INSTANTIATE_TEST_SUITE_P(
    Pipelines, StreamPieces,
    ::testing::Values(
        StreamCase{"utf8_kernel", 20, 26, kTarget, kMixedUtf8},
        StreamCase{"kernel_utf8", 26, 20, kSource, kernel_bytes(U"a\u00E9\u65E5\U0001F600z")},
        StreamCase{"kernel_sjis", 26, 138, kSource, kernel_bytes(U"A\u65E5\u672C\uFF71 z")},
        StreamCase{"utf16le_sjis", 25, 138, kNone, std::string("\x41\x00\xE5\x65\x2C\x67\x71\xFF", 8)},
        StreamCase{"utf8_utf16le", 20, 25, kNone, kMixedUtf8},
        StreamCase{"utf16le_utf8", 25, 20, kNone, std::string("\x41\x00\x3D\xD8\x00\xDE\xE9\x00\xE5\x65", 10)},
        StreamCase{"utf32_utfe", 26, 161, kNone, be32(U"a\u00E9\u65E5\U0001F600z")},
        StreamCase{"utfe_utf8", 161, 20, kNone, "\xC1\x8A\xA8\x72\x41"},
        StreamCase{"utf16_copy", 19, 24, kNone, be16(u"ab\U0001F600cd")},
        StreamCase{"utf8_substitutions", 20, 24, kNone, "a\xFF\xF0\x9F\x98z\xE2\x82\xAC"},
        StreamCase{"latin1_utf8", 29, 20, kNone, "caf\xE9 na\xEFve \xA9 2024"},
        StreamCase{"utf8_latin1", 20, 29, kNone, kMixedUtf8},
        StreamCase{"ebcdic_kernel", 97, 26, kTarget, "\xC8\x85\x93\x93\x96"},
        StreamCase{"sjis_utf16", 138, 24, kNone, "A\x93\xFA\x96\x7B\x8C\xEA\xB1\xB2 end"},
        StreamCase{"eucjp_kernel", 134, 26, kTarget, "A\xC6\xFC\xCB\xDC\x8E\xB1\x8F\xB0\xA1 z"},
        StreamCase{"utf32_sjis", 26, 138, kNone, be32(U"A\u65E5\u672C\uFF71 z")},
        StreamCase{"gbk_euccn", 126, 125, kNone, "A\xC4\xE3\xBA\xC3 \xCA\xC0\xBD\xE7"},
        StreamCase{"big5_euckr", 123, 140, kNone, "A\xA4\xA4\xA4\xE5 z"},
        StreamCase{"utf8_sjis", 20, 138, kNone, "x\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1y"},
        StreamCase{"sjis_cp932", 138, 136, kNone, "A\x93\xFA\x96\x7B"}),
    [](const ::testing::TestParamInfo<StreamCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace nlstest

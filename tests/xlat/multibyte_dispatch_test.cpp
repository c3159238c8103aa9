// The multi-byte converter of slot 14 on a booted stand-in kernel with the
// national-language extension, which loads the multi-byte transcoder from
// the installation root: double-byte pairs, the transcoder protocol's
// codes, short targets with the needed length in the transcoder, and
// overlapping buffers.
#include <gtest/gtest.h>
#include <nls.h>
#include <qkrn.h>

#include <string>

#include "kernel_loader.h"
#include "kernelhelp.h"
#include "rc_common.h"
#include "rc_util.h"
#include "recording_journal.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

using xlattest::bytes;

// The fields of the supervisor's transcoder that slot 14 reads and writes.
struct TranscoderRecord {
  void *routine = nullptr;
  int32_t options = 0;
  int32_t substitution = 0;
  int32_t length = 0;
  int32_t from = 0;
  int32_t to = 0;
  void *owner = nullptr;
  void *reserved = nullptr;
  uint8_t table[256] = {};
};
static_assert(sizeof(TranscoderRecord) == 304);

constexpr int32_t kShiftJis = 138, kEucJp = 134, kEucKr = 140, kBig5 = 123;

class MultibyteDispatch : public xlattest::ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    std::string message;
    h_ = zyntest::boot_kernel({}, &message);
    ASSERT_NE(h_, nullptr) << message;
    tkextent(h_);
    nls_ = lxloc(h_, journal_.journal());
    ASSERT_NE(nls_, nullptr);
    saved_nls_ = h_->nls;
    h_->nls = nls_;
    gcb_.tk_handle = h_;
  }
  void TearDown() override {
    if (h_) h_->nls = saved_nls_;
    if (nls_) NLSDestroy(nls_);
    if (h_) h_->destroy(h_);
    ConverterTest::TearDown();
  }

  struct Outcome {
    rc_t rc;
    std::string out;
    int64_t room;
    int32_t needed;
  };
  Outcome convert(int32_t from, int32_t to, const std::string &in, int64_t room = 64) {
    TranscoderRecord t;
    t.from = from;
    t.to = to;
    t.length = -1;
    std::string target(static_cast<size_t>(room), '\0');
    Outcome o{0, {}, room, 0};
    o.rc = vztxcvt(&t, in.data(), static_cast<int64_t>(in.size()), target.data(), &o.room, 0);
    o.out = target.substr(0, static_cast<size_t>(o.room));
    o.needed = t.length;
    return o;
  }

  TKHandle *h_ = nullptr;
  NLSExtension *nls_ = nullptr;
  void *saved_nls_ = nullptr;
  zyntest::RecordingJournal journal_;
};

TEST_F(MultibyteDispatch, ConvertsDoubleBytePairs) {
  const struct {
    int32_t from, to;
    std::string in, out;
  } cases[] = {
      {kShiftJis, kEucJp, bytes({0x41, 0x82, 0xA0, 0x88, 0x9F}), bytes({0x41, 0xA4, 0xA2, 0xB0, 0xA1})},
      {kEucJp, kShiftJis, bytes({0xA4, 0xA2, 0x42}), bytes({0x82, 0xA0, 0x42})},
      {kEucKr, kEucKr, bytes({0xB0, 0xA1, 0x43}), bytes({0xB0, 0xA1, 0x43})},
      {kBig5, kBig5, bytes({0xA4, 0x40}), bytes({0xA4, 0x40})},
  };
  for (const auto &c : cases) {
    auto o = convert(c.from, c.to, c.in);
    EXPECT_EQ(o.rc, 0) << c.from << " to " << c.to;
    EXPECT_EQ(o.out, c.out) << c.from << " to " << c.to;
  }
  auto empty = convert(kShiftJis, kEucJp, "");
  EXPECT_EQ(empty.rc, 0);
  EXPECT_EQ(empty.room, 0);
}

TEST_F(MultibyteDispatch, UnmappableCharactersAreSubstitutedWithAWarning) {
  // Half-width katakana has no place in EUC-KR.
  auto o = convert(kShiftJis, kEucKr, bytes({0x41, 0xB1, 0x42}));
  EXPECT_EQ(o.rc, WZ_SUBSTITUTED);
  ASSERT_GE(o.out.size(), 3u);
  EXPECT_EQ(o.out.front(), 'A');
  EXPECT_EQ(o.out.back(), 'B');
}

// Every route that can substitute answers the warning, complete output: a
// single stage from or to UCS-2 (the pivot's two halves), two stages through
// UCS-2, a stateful form on either side, and ill-formed source bytes.
TEST_F(MultibyteDispatch, EverySubstitutingRouteAnswersTheWarning) {
  constexpr int32_t kUcs2 = 24, kIso2022Jp = 167, kGb18030 = 205, kEucTw = 119;
  const struct {
    int32_t from, to;
    std::string in;
  } cases[] = {
      {kUcs2, kShiftJis, bytes({0x00, 0x41, 0x0E, 0x01, 0x00, 0x42})},  // Thai
      {kUcs2, kIso2022Jp, bytes({0x00, 0x41, 0x0E, 0x01, 0x00, 0x42})},
      {kShiftJis, kUcs2, bytes({0x41, 0x85, 0x42})},                    // 0x85 begins no code
      {kEucJp, kEucKr, bytes({0x41, 0x8E, 0xB1, 0x42})},                // half-width katakana
      {kIso2022Jp, kEucKr, bytes({0x41, 0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42, 0x42})},  // U+4E9C
      {kGb18030, kShiftJis, bytes({0x41, 0x81, 0x30, 0x81, 0x30, 0x42})},  // U+0080
      {kEucTw, kBig5, bytes({0x41, 0xFF, 0x42})},
  };
  for (const auto &c : cases) {
    auto o = convert(c.from, c.to, c.in);
    EXPECT_EQ(o.rc, WZ_SUBSTITUTED) << c.from << " to " << c.to;
    ASSERT_GE(o.out.size(), 3u) << c.from << " to " << c.to;
  }
}

TEST_F(MultibyteDispatch, ShortTargetReportsTheNeededLengthInTheTranscoder) {
  auto o = convert(kShiftJis, kEucJp, bytes({0x41, 0x82, 0xA0, 0x88, 0x9F}), 2);
  EXPECT_EQ(o.rc, WZ_TARGET_TOO_SMALL);
  EXPECT_EQ(o.needed, 5);
  EXPECT_LE(o.room, 2);
  EXPECT_EQ(o.out, std::string("A").substr(0, static_cast<size_t>(o.room)));
}

TEST_F(MultibyteDispatch, PairsNotConvertedAndBadArguments) {
  EXPECT_EQ(convert(9999, kEucJp, "A").rc, WZ_NO_TABLES);
  EXPECT_EQ(convert(kShiftJis, -5, "A").rc, WZ_NO_TABLES);
  TranscoderRecord t;
  t.from = kShiftJis;
  t.to = kEucJp;
  char target[8];
  int64_t room = 8;
  EXPECT_EQ(vztxcvt(&t, "A", -1, target, &room, 0), WZ_INVALID_CHARACTER);
  room = -8;
  EXPECT_EQ(vztxcvt(&t, "A", 1, target, &room, 0), WZ_INVALID_CHARACTER);
  EXPECT_EQ(vztxcvt(nullptr, "A", 1, target, &room, 0), WZ_INVALID_CHARACTER);
  // Without the national-language service nothing is converted.
  gcb_.tk_handle = nullptr;
  EXPECT_EQ(convert(kShiftJis, kEucJp, "A").rc, WZ_NO_TABLES);
}

TEST_F(MultibyteDispatch, ConvertsInPlace) {
  std::string buffer = bytes({0x82, 0xA0, 0x82, 0xA2, 0x41}) + std::string(8, '\0');
  TranscoderRecord t;
  t.from = kShiftJis;
  t.to = kEucJp;
  int64_t room = static_cast<int64_t>(buffer.size());
  ASSERT_EQ(vztxcvt(&t, buffer.data(), 5, buffer.data(), &room, 0), 0);
  EXPECT_EQ(buffer.substr(0, static_cast<size_t>(room)), bytes({0xA4, 0xA2, 0xA4, 0xA4, 0x41}));
  EXPECT_EQ(counting_.taken, 1);
  counting_.fail = true;
  room = static_cast<int64_t>(buffer.size());
  EXPECT_EQ(vztxcvt(&t, buffer.data(), 5, buffer.data(), &room, 0), RC_NOMEM);
}

}  // namespace

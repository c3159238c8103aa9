// The SCSU converter against ICU's: what this module compresses, ICU
// decompresses to the same text, and what ICU compresses, this module
// decompresses. Both start from the standard initial windows, so random BMP
// text of every range, the Latin-1 and Latin Extended-A letters of window 1
// included, reads back the same either way.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <random>
#include <string>
#include <vector>

#include "rc_util.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

using xlattest::be16;
using xlattest::from_be16;

class ScsuAgainstIcu : public xlattest::ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    UErrorCode e = U_ZERO_ERROR;
    icu_ = ucnv_open("SCSU", &e);
    ASSERT_TRUE(U_SUCCESS(e)) << u_errorName(e);
  }
  void TearDown() override {
    if (icu_) ucnv_close(icu_);
    ConverterTest::TearDown();
  }

  std::string icu_compress(const std::u16string &text) {
    // SCSU is stateful: windows and mode can change within a text, and each text has to start from
    // the initial ones.
    ucnv_reset(icu_);
    std::string out(text.size() * 4 + 16, '\0');
    UErrorCode e = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(icu_, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), &e);
    EXPECT_TRUE(U_SUCCESS(e)) << u_errorName(e);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  std::u16string icu_decompress(const std::string &scsu) {
    ucnv_reset(icu_);
    // One SCSU byte yields at most two UTF-16 units, a surrogate pair from an extended window, so
    // twice the input is enough.
    std::u16string out(scsu.size() * 2 + 16, u'\0');
    UErrorCode e = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(icu_, out.data(), static_cast<int32_t>(out.size()), scsu.data(),
                              static_cast<int32_t>(scsu.size()), &e);
    EXPECT_TRUE(U_SUCCESS(e)) << u_errorName(e);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  std::string ours_compress(const std::u16string &text) {
    // The module takes UTF-16 as big-endian bytes, whatever the host's byte order, so its lengths
    // count bytes where ICU's count units.
    const std::string in = be16(text);
    std::string out(in.size() * 2 + 8, '\0');
    int64_t room = static_cast<int64_t>(out.size());
    int32_t needed = 0;
    EXPECT_EQ(vztxucs(0, in.data(), static_cast<int64_t>(in.size()), out.data(), &room, &needed), 0);
    out.resize(static_cast<size_t>(room));
    return out;
  }
  std::u16string ours_decompress(const std::string &scsu) {
    // A byte that yields one BMP character becomes two bytes of output, hence twice the input and
    // some slack.
    std::string out(scsu.size() * 2 + 8, '\0');
    int64_t room = static_cast<int64_t>(out.size());
    int32_t needed = 0;
    EXPECT_EQ(vztxucs(1, scsu.data(), static_cast<int64_t>(scsu.size()), out.data(), &room, &needed), 0);
    out.resize(static_cast<size_t>(room));
    return from_be16(out);
  }

  UConverter *icu_ = nullptr;
};

std::vector<std::u16string> texts() {
  std::vector<std::u16string> all = {
      u"Hello, world",
      u"caf\u00E9 cr\u00E8me br\u00FBl\u00E9e \u00A9 \u00AE",
      u"\u041C\u043E\u0441\u043A\u0432\u0430 \u2014 \u0391\u03B8\u03AE\u03BD\u03B1",
      u"\u05E9\u05DC\u05D5\u05DD / \u0645\u0631\u062D\u0628\u0627 / \u0928\u092E\u0938\u094D\u0924\u0947",
      u"\u3053\u3093\u306B\u3061\u306F \u30AB\u30BF\u30AB\u30CA \u6F22\u5B57\u4EEE\u540D\u4EA4\u3058\u308A",
      u"\uAC00\uAC01\uD55C\uAD6D\uC5B4 \uFF21\uFF22\uFF61\uFF62\uFF9F",
      u"\uE000\uE001\uF8FF\uFFFD\uFEFF\uFFFC",
      u"\xD83D\xDE00 \xD83C\xDF89 \xD840\xDC00",
      u"\u2000\u2013\u2014\u20AC\u2122\u2190\u3000\u3001\u0007\u001B",
  };
  // The fixed seed gives both tests the same texts and makes a failure repeatable.
  std::mt19937 random(4242);
  const char16_t bases[] = {0x0020, 0x0080, 0x0300, 0x0400, 0x0590, 0x0900, 0x2000, 0x3040,
                            0x4E00, 0x9F00, 0xAC00, 0xE000, 0xF900, 0xFF00};
  // The upper bound 13 must follow the 14 entries of bases. An offset up to 0x17F spans three
  // 128-character windows, so a text moves between windows as well as inside one.
  std::uniform_int_distribution<int> block(0, 13), offset(0, 0x17F), any(0, 0xFFFD);
  for (int t = 0; t < 300; ++t) {
    std::u16string s;
    for (int i = 0; i < 1 + t % 50; ++i) {
      // One text in three draws from the whole range; the others stay near the bases. The cast
      // wraps past 0xFFFF: 0xFF00 + 0x120 becomes 0x0020.
      char16_t u = t % 3 == 2 ? static_cast<char16_t>(any(random))
                              : static_cast<char16_t>(bases[block(random)] + offset(random));
      // A lone surrogate is not valid UTF-16 and could not be expected to survive the round trip.
      // Only the whole-range draw can produce one.
      if (u >= 0xD800 && u <= 0xDFFF) u = 0x3000;
      s.push_back(u);
    }
    all.push_back(s);
  }
  return all;
}

// Texts are compared, never compressed bytes, because SCSU allows many encodings of one text and
// two correct compressors may choose differently.
TEST_F(ScsuAgainstIcu, IcuReadsWhatThisModuleCompresses) {
  for (const std::u16string &text : texts()) EXPECT_EQ(icu_decompress(ours_compress(text)), text);
}

TEST_F(ScsuAgainstIcu, ThisModuleReadsWhatIcuCompresses) {
  for (const std::u16string &text : texts()) {
    const std::string scsu = icu_compress(text);
    // The compressed bytes are printed because the text alone would not show which windows and
    // modes ICU chose.
    EXPECT_EQ(ours_decompress(scsu), text) << testing::PrintToString(scsu);
  }
}

}  // namespace

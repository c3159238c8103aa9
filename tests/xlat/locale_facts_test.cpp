// Locale and platform facts over the session's real locale and platform
// tables: a locale's default encodings by platform kind and their names,
// its date style and print units (the session's own for -2), the session's
// settings, and a platform's encoding for a script family.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rc_common.h"
#include "rc_util.h"
#include "util_services.h"
#include "util_transcoding.h"
#include "xlat_converters.h"
#include "xlat_fixture.h"

namespace {

// Locale numbers start at -1, the default row, so a locale's row in block_->locales is its number
// plus one: en_US, 34, sits in row 35.
constexpr int32_t kLocaleEnUs = 34, kLocaleDeDe = 43, kLocaleJaJp = 53;
constexpr int32_t kFamilyWestern = 1;

class LocaleFacts : public xlattest::SessionTableTest {};

TEST_F(LocaleFacts, DefaultEncodingsByPlatformKind) {
  const struct {
    int32_t locale, kind;
    rc_t rc;
    int32_t id;
  } cases[] = {
      {kLocaleEnUs, 6, 0, 62},           // Windows
      {kLocaleEnUs, 0, 0, 29},           // ISO
      {-1, 1, 0, 97},                    // the default row's EBCDIC
      {kLocaleEnUs, 14, WZ_NO_SUCH_NAME, 0},
      {kLocaleEnUs, -1, WZ_NO_SUCH_NAME, 0},
      {92, 0, WZ_NO_SUCH_NAME, 0},
      {-3, 0, WZ_NO_SUCH_NAME, 0},
  };
  for (const auto &c : cases) {
    // A failed lookup must store 0, not leave the caller's value: kind 14 of en_US turns -77 into
    // 0. The same start value shows that a successful call really stored its id.
    int32_t out = -77;
    EXPECT_EQ(wztxl2c(c.locale, c.kind, &out), c.rc) << c.locale << " " << c.kind;
    EXPECT_EQ(out, c.id) << c.locale << " " << c.kind;
  }
  // Kind 8 of the Chinese, Japanese and Korean locales is built in: it
  // answers with the locale table gone.
  memset(block_->locales, 0, sizeof block_->locales);
  // The clearing above has to stay after the first loop, whose ids 62, 29 and 97 come from the
  // table it wipes. From here on an id can only come from the routine itself.
  const struct {
    int32_t locale, id;
  } euc[] = {{14, 125}, {17, 125}, {18, 119}, {kLocaleJaJp, 134}, {54, 140}};
  for (const auto &c : euc) {
    int32_t out = -77;
    EXPECT_EQ(wztxl2c(c.locale, 8, &out), 0) << c.locale;
    EXPECT_EQ(out, c.id) << c.locale;
  }
  int32_t out = -77;
  EXPECT_EQ(wztxl2c(kLocaleEnUs, 8, &out), WZ_NO_SUCH_NAME) << "other locales read the table";
}

TEST_F(LocaleFacts, NamesOfAnEntry) {
  const char *names = nullptr;
  ASSERT_EQ(wztxl2e(kLocaleEnUs, 6, 1, &names), 0);
  EXPECT_EQ(std::string(names, 4), "p850");
  // The pointers are compared, not the characters: the caller gets the table's own storage, so the
  // name lives no longer than the table and is not the caller's to free.
  EXPECT_EQ(names, block_->locales[kLocaleEnUs + 1].entries[6].names[1]) << "the text inside the session's table";
  EXPECT_EQ(wztxl2e(kLocaleEnUs, 6, 3, &names), WZ_NO_SUCH_NAME);
  // The variable still held the pointer of the successful call, so null here proves that a refused
  // name index clears it.
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(wztxl2e(kLocaleEnUs, 14, 0, &names), WZ_NO_SUCH_NAME);
  EXPECT_EQ(wztxl2e(92, 0, 0, &names), WZ_NO_SUCH_NAME);
}

TEST_F(LocaleFacts, DateStyleAndPrintUnits) {
  // The session's values differ from en_US's MDY and In, so the -2 case cannot pass by reading the
  // en_US row.
  memcpy(block_->date_style, "YMD", 3);
  memcpy(block_->print_units, "Pt", 2);
  const struct {
    int32_t locale;
    rc_t rc;
    std::string date, units;
  } cases[] = {
      {kLocaleEnUs, 0, "MDY", "In"},
      {-2, 0, "YMD", "Pt"},  // the session's own
      {92, WZ_NO_DIGITS, "###", "##"},
      {-3, WZ_NO_DIGITS, "###", "##"},
  };
  for (const auto &c : cases) {
    // Each buffer is one byte longer than its field. A good call fills exactly 3 and 2 bytes and
    // adds no terminator, so en_US gives "MDY#" and "In#"; a refused locale leaves every # in
    // place.
    std::string date(4, '#'), units(3, '#');
    EXPECT_EQ(wztxdsty(c.locale, date.data()), c.rc) << c.locale;
    EXPECT_EQ(wztxprtu(c.locale, units.data()), c.rc) << c.locale;
    EXPECT_EQ(date, c.date + "#") << c.locale;
    EXPECT_EQ(units, c.units + "#") << c.locale;
  }
}

TEST_F(LocaleFacts, TheSessionsSettings) {
  block_->locale_id = kLocaleEnUs;
  block_->platform_kind = 6;
  memcpy(block_->session_short, "lat1", 4);
  memcpy(block_->date_style, "DMY", 3);
  memcpy(block_->print_units, "Cm", 2);
  int32_t locale = 0, second = 0;
  // The initializer puts a zero in host[4], so host reads as a string once its 4 characters are
  // replaced. In settings the date style is expected at offsets 13 to 15 and the print units at 16
  // and 17.
  char host[5] = "####", settings[21] = {};
  memset(settings, '#', 20);
  ASSERT_EQ(wztxlocl(nullptr, &locale, &second, host, settings), 0);
  EXPECT_EQ(locale, kLocaleEnUs);
  EXPECT_EQ(second, 6);
  EXPECT_EQ(std::string(host), "lat1");
  EXPECT_EQ(std::string(settings + 13, 3), "DMY");
  EXPECT_EQ(std::string(settings + 16, 2), "Cm");
}

TEST_F(LocaleFacts, PlatformEncodingsByFamily) {
  int32_t id = -77;
  EXPECT_EQ(wztxw2c(kFamilyWestern, 6, &id), 0);
  EXPECT_EQ(id, 62);
  char name[8];
  memset(name, '#', sizeof name);
  EXPECT_EQ(wztxw2s4(kFamilyWestern, 0, name), 0);
  EXPECT_EQ(std::string(name, 5), "lat1#") << "the stored length, no terminator";
  // Family and kind are refused independently: kinds 14 and -1 fail with a good family, and family
  // 9999 fails with a good kind.
  EXPECT_EQ(wztxw2c(kFamilyWestern, 14, &id), WZ_NO_SUCH_NAME);
  EXPECT_EQ(wztxw2c(9999, 0, &id), WZ_NO_SUCH_NAME);
  EXPECT_EQ(wztxw2s4(9999, 0, name), WZ_NO_SUCH_NAME);
  EXPECT_EQ(wztxw2s4(kFamilyWestern, -1, name), WZ_NO_SUCH_NAME);
}

TEST_F(LocaleFacts, LocaleNames) {
  const struct {
    int32_t number, kind;
    std::string name;
  } cases[] = {
      {34, 1, "English_UnitedStates"}, {34, 0, "en_US"}, {34, 7, "en_US"}, {0, 1, "Arabic_Algeria"},
      {91, 0, "pl_XX"},
  };
  for (const auto &c : cases) {
    // The name area is 32 bytes and the last 4 are a guard. The length leaves out the terminator:
    // en_US reports 5 and has its zero in byte 5.
    std::string buffer(36, '#');
    int32_t length = -77;
    EXPECT_EQ(wztxgln(c.number, c.kind, buffer.data(), &length), 0);
    EXPECT_EQ(length, static_cast<int32_t>(c.name.size()));
    EXPECT_EQ(buffer.substr(0, c.name.size() + 1), c.name + std::string(1, '\0')) << c.number;
    EXPECT_EQ(buffer.substr(32), "####") << "nothing past the 32 bytes";
  }
  // A number outside the list still answers 0, so the return code does not tell a caller that no
  // name came back; only the untouched length and buffer do. 91 still has a name, 92 does not.
  for (int32_t number : {92, 99, -1}) {
    std::string buffer(36, '#');
    int32_t length = -77;
    EXPECT_EQ(wztxgln(number, 1, buffer.data(), &length), 0);
    EXPECT_EQ(buffer, std::string(36, '#')) << number << ": nothing written";
    EXPECT_EQ(length, -77);
  }
}

TEST_F(LocaleFacts, WindowsTermsOfAnEncodingInTheSessionLocale) {
  // No expected answer uses these negative values, so a record that still holds them was not
  // written.
  const WindowsTerms caller{-5, -6, -7};
  const struct {
    const char *what;
    int32_t locale, id;
    bool double_byte;
    rc_t rc;
    WindowsTerms terms;
  } cases[] = {
      {"Latin-1 in en_US", kLocaleEnUs, 29, false, 0, {1033, 1252, 0}},
      {"Latin-1 in de_DE", kLocaleDeDe, 29, false, 0, {1031, 1252, 0}},
      {"Shift_JIS in ja_JP", kLocaleJaJp, 138, false, 0, {1041, 932, 128}},
      {"UTF-8 in ja_JP takes the locale's", kLocaleJaJp, 20, false, 0, {1041, 932, 128}},
      {"UTF-8 in the default locale leaves the record", -1, 20, false, 0, caller},
      {"Latin-1 in the default locale", -1, 29, false, 0, {1033, 1252, 0}},
      {"the session encoding", kLocaleDeDe, 0, false, 0, {1031, 1252, 0}},
      {"Greek in ja_JP, double-byte: the locale's character set", kLocaleJaJp, 35, true, 0, {1041, 1253, 128}},
      {"Greek in ja_JP", kLocaleJaJp, 35, false, 0, {1041, 1253, 161}},
      {"an unknown locale keeps the defaults", 92, 29, false, RC_NOT_AVAILABLE, {1033, 1252, 0}},
      {"a locale below -1", -3, 20, false, RC_NOT_AVAILABLE, caller},
  };
  DoubleByteSession session{1, 138, 0, 0};
  for (const auto &c : cases) {
    block_->locale_id = c.locale;
    // The two Greek cases differ only in this word: with the double-byte session attached the
    // character set is ja_JP's 128, without it Greek's 161, and the code page is 1253 in both.
    extensions_.word[kExtensionWordDoubleByte] = c.double_byte ? &session : nullptr;
    WindowsTerms t = caller;
    // An error does not imply an untouched record: locale 92 with Latin-1 fails yet leaves 1033,
    // 1252 and 0, while locale -3 with UTF-8 fails and keeps the caller's values.
    EXPECT_EQ(wztxgmsc(nullptr, c.id, &t), c.rc) << c.what;
    EXPECT_EQ(t.language, c.terms.language) << c.what;
    EXPECT_EQ(t.code_page, c.terms.code_page) << c.what;
    EXPECT_EQ(t.character_set, c.terms.character_set) << c.what;
  }
  // The session object lives on this test's stack, so no pointer to it may remain in the extension
  // words once the body returns.
  extensions_.word[kExtensionWordDoubleByte] = nullptr;
  EXPECT_EQ(wztxgmsc(nullptr, 29, nullptr), RC_NOT_AVAILABLE);
}

}  // namespace

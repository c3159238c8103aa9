// Locale-name validation, code-point comparison and the collation
// placeholders: the rules of each as tables of names and texts.
#include <gtest/gtest.h>
#include <nls_locale.h>

#include <set>
#include <string>

#include "locale_tables.h"

namespace nlstest {
namespace {

using zyn::nls::kAliasLocales;
using zyn::nls::kSupportedLocales;

std::string row_name(const NLSLocaleRow *row) {
  std::string s;
  for (int64_t i = 0; i < row->name_length; ++i) s += static_cast<char>(row->name[i]);
  return s;
}

const void *const kUntouched = reinterpret_cast<const void *>(0x1234);

struct NameCase {
  std::u32string name;
  uint32_t flags;
  TKStatus status;
  const char *row;  // the row's name; "-" when the out row must stay unwritten
  const char *language = nullptr;  // the row's language field when it is not the name's
};

TEST(ValidLocName, NamesAndIdentifiers) {
  const NameCase cases[] = {
      {U"en_US", 0, TK_OK, "en_US"},
      {U"en-us", 0, TK_OK, "en_US"},
      {U"EN_US", 0, TK_OK, "en_US"},
      {U"en_US.ISO8859-1", 0, TK_OK, "en_US"},
      {U"en_USxyz", 0, TK_OK, "en_US"},            // nothing after the fifth character is examined
      {U"zh_TW", 4, TK_OK, "zh_TW"},
      {U"pl_XX", 0, TK_OK, "pl_XX"},
      {U"en_XY", 0, NLS_S_LANGUAGE_ONLY, "en_US"},
      {U"de", 0, NLS_S_LANGUAGE_ONLY, "de_DE"},
      {U"DE", 0, NLS_S_LANGUAGE_ONLY, "de_DE"},
      {U"iw", 0, NLS_S_LANGUAGE_ONLY, "he_IL", "iw"},
      {U"he", 0, NLS_S_LANGUAGE_ONLY, "he_IL"},
      {U"sk", 0, NLS_S_LANGUAGE_ONLY, "sk_SK"},
      {U"pt.UTF-8", 0, NLS_S_LANGUAGE_ONLY, "pt_PT"},
      {U"fr@euro", 0, NLS_S_LANGUAGE_ONLY, "fr_FR"},
      {U"es-", 0, NLS_S_LANGUAGE_ONLY, "es_ES"},
      {U"ca_ES", 0, NLS_S_DEFAULT_LOCALE, "en_US"},
      {U"cu", 0, NLS_S_DEFAULT_LOCALE, "en_US"},
      {U"zu_ZA", 1, NLS_S_DEFAULT_LOCALE, "en_US"},
      {U"xx_YY", 0, NLS_E_LOCALE_NAME, "-"},
      {U"xx_YY", 1, NLS_E_LOCALE_NAME, "en_US"},
      {U"xx", 0, NLS_E_LOCALE_NAME, "-"},
      {U"enUS", 0, NLS_E_LOCALE_NAME, "en_US"},    // malformed: the default row whatever flag 0x1 says
      {U"e", 0, NLS_E_LOCALE_NAME, "en_US"},
      {U"de", 4, NLS_E_LOCALE_NAME, "-"},
      {U"de", 5, NLS_E_LOCALE_NAME, "-"},          // strict failures never write the row
      {U"en_XY", 4, NLS_E_LOCALE_NAME, "-"},
      {U"enUS", 4, NLS_E_LOCALE_NAME, "-"},
      {U"en_US", 0xFFFFFFF2u, TK_OK, "en_US"},      // other flag bits are ignored
      // Windows locale identifiers.
      {U"WLCID:1033", 0, TK_OK, "en_US"},
      {U"WLCID: 1033", 0, TK_OK, "en_US"},
      {U"WLCID:  1031xyz", 0, TK_OK, "de_DE"},
      {U"WLCID:66569", 0, TK_OK, "en_US"},          // only the low 16 bits count: 0x10409
      {U"WLCID:9", 0, NLS_S_LANGUAGE_ONLY, "en_US"},
      {U"WLCID:9", 4, NLS_S_LANGUAGE_ONLY, "en_US"},
      {U"WLCID:13321", 0, NLS_S_LANGUAGE_ONLY, "en_US"},  // 0x3409: no row, English by its language
      {U"WLCID:13321", 4, NLS_E_LOCALE_NAME, "-"},
      {U"WLCID:1027", 0, NLS_S_DEFAULT_LOCALE, "en_US"},   // Catalan: a language without a locale
      {U"WLCID:1024", 0, NLS_S_DEFAULT_LOCALE, "en_US"},   // primary language 0, "Neutral"
      {U"WLCID:1047", 0, NLS_E_LOCALE_NAME, "-"},          // 0x417: no such language
      {U"WLCID:0", 0, NLS_E_LOCALE_NAME, "-"},
      {U"WLCID:0", 1, NLS_E_LOCALE_NAME, "en_US"},
      {U"WLCID:", 0, NLS_E_LOCALE_NAME, "-"},
      {U"WLCID:x9", 0, NLS_E_LOCALE_NAME, "-"},
      {U"wlcid:1033", 0, NLS_E_LOCALE_NAME, "en_US"},     // not the prefix: a malformed name
  };
  for (const NameCase &c : cases) {
    const void *row = kUntouched;
    TKStatus rc = NLSValidLocName(nullptr, c.name.data(), c.name.size(), c.flags, &row);
    std::string shown(c.name.begin(), c.name.end());
    SCOPED_TRACE(shown + " flags " + std::to_string(c.flags));
    EXPECT_EQ(rc, c.status);
    if (std::string(c.row) == "-") {
      EXPECT_EQ(row, kUntouched);
      continue;
    }
    ASSERT_NE(row, kUntouched);
    auto *r = static_cast<const NLSLocaleRow *>(row);
    EXPECT_EQ(row_name(r), c.row);
    std::string language = c.language ? c.language : std::string(c.row, 2);
    EXPECT_EQ(r->language[0], static_cast<char32_t>(language[0]));
    EXPECT_EQ(r->language[1], static_cast<char32_t>(language[1]));
  }
}

TEST(ValidLocName, EmptyAndNullNames) {
  const void *row = kUntouched;
  EXPECT_EQ(NLSValidLocName(nullptr, nullptr, 5, 0, &row), NLS_E_LOCALE_NAME);
  EXPECT_EQ(row, kUntouched);
  EXPECT_EQ(NLSValidLocName(nullptr, U"en_US", 0, 0, &row), NLS_E_LOCALE_NAME);
  EXPECT_EQ(row, kUntouched);
  EXPECT_EQ(NLSValidLocName(nullptr, nullptr, 0, 1, &row), NLS_E_LOCALE_NAME);
  EXPECT_EQ(row, &kAliasLocales[zyn::nls::kDefaultAliasRow]);
  // A null out row is never written, whatever the answer.
  EXPECT_EQ(NLSValidLocName(nullptr, U"en_US", 5, 1, nullptr), TK_OK);
  EXPECT_EQ(NLSValidLocName(nullptr, U"enUS", 4, 1, nullptr), NLS_E_LOCALE_NAME);
}

// The rows are what the names say: each supported name is found as itself,
// language and territory are its halves, and each alias key leads to its row.
TEST(ValidLocName, TablesAreConsistent) {
  std::set<std::string> names;
  for (const NLSLocaleRow &row : kSupportedLocales) {
    std::string name = row_name(&row);
    EXPECT_TRUE(names.insert(name).second) << name;
    ASSERT_EQ(row.name_length, 5);
    EXPECT_EQ(row.language_length, 2);
    EXPECT_EQ(row.territory_length, 2);
    EXPECT_EQ(row.language[0], row.name[0]);
    EXPECT_EQ(row.territory[1], row.name[4]);
    const void *out = nullptr;
    EXPECT_EQ(NLSValidLocName(nullptr, row.name, 5, 4, &out), TK_OK) << name;
    EXPECT_EQ(out, &row) << name;
  }
  for (const NLSLocaleRow &row : kAliasLocales) {
    const void *out = nullptr;
    EXPECT_EQ(NLSValidLocName(nullptr, row.language, 2, 0, &out), NLS_S_LANGUAGE_ONLY);
    EXPECT_EQ(static_cast<const NLSLocaleRow *>(out)->lcid, row.lcid);
  }
  int codes = 0;
  for (const NLSLangCode &code : zyn::nls::kLangCodes) codes += code.code_length == 2;
  EXPECT_EQ(codes, zyn::nls::kLangCodeCount);
}

struct CompareCase {
  std::u32string a, b;
  int32_t mode;
  int32_t expected;
};

TEST(SSOrderCompare, PlainAndBlankPadded) {
  const CompareCase cases[] = {
      {U"ab", U"ab  ", 0, -1},  {U"ab", U"ab  ", 1, 0},    {U"ab  ", U"ab", 1, 0},  {U"abc", U"abd", 0, -1},
      {U"abd", U"abc", 1, 1},   {U"ab", U"ab\t", 1, 1},    {U"ab\t", U"ab", 1, -1}, {U"ab", U"ab x", 1, -1},
      {U"ab x", U"ab", 1, 1},   {U"ab", U"ab", 0, 0},      {U"", U"", 1, 0},        {U"abc", U"ab", 0, 1},
      {U"ab", U"ab  ", 7, -1},  // any mode other than 1 is plain
      // Characters compare as signed values: U+80000000 sorts before "a".
      {U"\x80000000", U"a", 0, -1},
      {U"a", U"\x80000000", 0, 1},
      {U"ab", U"ab \x80000000", 1, 1},
  };
  for (const CompareCase &c : cases)
    EXPECT_EQ(NLSSSOrderCompare(nullptr, c.a.data(), c.a.size(), c.b.data(), c.b.size(), c.mode), c.expected)
        << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end()) << " mode " << c.mode;
}

TEST(SSOrderCompare, NullAndNegativeLengthsAreEmpty) {
  EXPECT_EQ(NLSSSOrderCompare(nullptr, nullptr, 0, U"", 0, 0), 0);
  EXPECT_EQ(NLSSSOrderCompare(nullptr, nullptr, 5, U"", 0, 0), 0);
  EXPECT_EQ(NLSSSOrderCompare(nullptr, U"a", -1, nullptr, 3, 0), 0);
  EXPECT_EQ(NLSSSOrderCompare(nullptr, nullptr, 0, U"a", 1, 0), -1);
  EXPECT_EQ(NLSSSOrderCompare(nullptr, nullptr, 0, U"  ", 2, 1), 0);
  EXPECT_EQ(NLSSSOrderCompare(nullptr, U"a", INT64_MIN, U"a", 1, 0), -1);
}

// No collation exists: the key operations say so instead of answering
// "equal", and write nothing.
TEST(Collation, KeyOperationsAreNotSupported) {
  uint8_t key[16];
  memset(key, 0x5A, sizeof key);
  uint64_t key_length = 77;
  int32_t order = 77;
  EXPECT_EQ(NLSKeyCreate(nullptr, U"abc", 3, key, sizeof key, &key_length), TK_E_UNSUPPORTED);
  EXPECT_EQ(NLSKKOrderCompare(nullptr, key, 4, key, 4, &order), TK_E_UNSUPPORTED);
  EXPECT_EQ(NLSKSOrderCompare(nullptr, key, 4, U"abc", 3, &order), TK_E_UNSUPPORTED);
  EXPECT_EQ(key_length, 77u);
  EXPECT_EQ(order, 77);
  for (uint8_t b : key) EXPECT_EQ(b, 0x5A);
}

}  // namespace
}  // namespace nlstest

// Encoding ids and (DBCS language, DBCS type) pairs, with the session
// settings taken from the kernel registry.
#include <gtest/gtest.h>

#include "fake_kernel.h"
#include "nls.h"
#include "nls_internal.h"

namespace {

using zyntest::FakeKernel;

// An instance good enough for the registry reads: only the handle is used.
struct Session {
  FakeKernel kernel;
  NLSExtension nls{};
  Session() { nls.header.handle = kernel.handle(); }
  void session_encoding(int64_t id) { kernel.integers[U"LXLOC.QRA_SESSION_CEI"] = id; }
  void dbcs_language(const std::u32string &name) { kernel.texts[U"LXLOC.DBCSLANG"] = name; }
};

struct ToPair {
  int32_t id, language, type;
};

class DBCSCompatible : public ::testing::TestWithParam<ToPair> {};

TEST_P(DBCSCompatible, Pair) {
  Session s;
  int32_t language = -1, type = -1;
  EXPECT_EQ(NLSGetDBCSCompatible(&s.nls, GetParam().id, &language, &type), TK_OK);
  EXPECT_EQ(language, GetParam().language);
  EXPECT_EQ(type, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Ids, DBCSCompatible,
                         ::testing::Values(ToPair{20, 5, 20}, ToPair{25, 5, 25}, ToPair{24, 5, 19}, ToPair{26, 5, 26},
                                           ToPair{27, 5, 27}, ToPair{7, 5, 7}, ToPair{-4, 0, 0}, ToPair{139, 2, 1},
                                           ToPair{130, 257, 1}, ToPair{165, 257, 2}, ToPair{166, 257, 3},
                                           ToPair{154, 257, 4}, ToPair{207, 0, 0}, ToPair{136, 1, 16},
                                           ToPair{121, 4, 16}, ToPair{159, 4, 10}, ToPair{126, 3, 16},
                                           ToPair{143, 2, 16}, ToPair{129, 1, 1}, ToPair{142, 2, 7},
                                           ToPair{169, 3, 12}, ToPair{206, 1, 17}, ToPair{29, 0, 0},
                                           ToPair{0, 0, 0}));  // no session in the registry

TEST(DBCSCompatible, IdZeroIsTheSessionEncoding) {
  Session s;
  s.session_encoding(134);
  int32_t language = 0, type = 0;
  NLSGetDBCSCompatible(&s.nls, 0, &language, &type);
  EXPECT_EQ(language, 1);
  EXPECT_EQ(type, 10);
}

struct ToId {
  int32_t language, type, id;
};

class CeiDBCSCompatible : public ::testing::TestWithParam<ToId> {};

TEST_P(CeiDBCSCompatible, Id) {
  Session s;
  EXPECT_EQ(NLSGetCeiDBCSCompatible(&s.nls, GetParam().language, GetParam().type), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Pairs, CeiDBCSCompatible,
                         ::testing::Values(ToId{257, 1, 130}, ToId{1, 10, 134}, ToId{3, 11, 11}, ToId{2, 19, 24},
                                           ToId{257, 2, 165}, ToId{257, 3, 166}, ToId{257, 4, 154},
                                           ToId{258, 1, 139}, ToId{257, 6, 138},  // no Katakana variant
                                           ToId{4, 12, 169}, ToId{5, 20, 20}, ToId{6, 1, 0}, ToId{1, 24, 0},
                                           ToId{2, 0, 0},                         // session unreadable
                                           ToId{0, 6, 138}, ToId{0, 5, 5}, ToId{0, 8, 157}, ToId{0, 18, 158},
                                           ToId{0, 1, 0}, ToId{-1, 1, 0}));

TEST(CeiDBCSCompatible, LanguageZeroIsTheRegistryLanguage) {
  Session s;
  s.dbcs_language(U"kanji");
  EXPECT_EQ(NLSGetCeiDBCSCompatible(&s.nls, 0, 10), 134);
  s.dbcs_language(U"Hangul");  // row 8: no encodings of its own
  EXPECT_EQ(NLSGetCeiDBCSCompatible(&s.nls, 0, 10), 0);
  s.dbcs_language(U"TCHINESE");
  EXPECT_EQ(NLSGetCeiDBCSCompatible(&s.nls, 0, 16), 118);
}

TEST(CeiDBCSCompatible, TypeZeroIsTheSessionEncoding) {
  Session s;
  s.session_encoding(0x100000000LL + 138);  // only the low 32 bits count
  EXPECT_EQ(NLSGetCeiDBCSCompatible(&s.nls, 1, 0), 138);
}

// For every encoding with a DBCS pair of a known type, the pair leads back
// to the encoding's alias group.
TEST(DBCSRoundTrip, PairLeadsBackToTheGroup) {
  Session s;
  for (int32_t id = 1; id <= NLS_CEI_MAX; ++id) {
    int32_t language = 0, type = 0;
    NLSGetDBCSCompatible(&s.nls, id, &language, &type);
    if (language == 0 || type >= 24) continue;
    int32_t l = 0, t = 0;
    int32_t group = id == 19 ? 24 : resolveAlias(id, &l, &t);  // type 19 is UTF-16, answered as 24
    EXPECT_EQ(NLSGetCeiDBCSCompatible(&s.nls, language, type), group) << "id " << id;
  }
}

struct LanguageCase {
  const char32_t *text;
  int32_t index;
};

class DBCSLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(DBCSLanguage, FromTheRegistry) {
  Session s;
  if (GetParam().text) s.dbcs_language(GetParam().text);
  EXPECT_EQ(getDBCSLang(&s.nls), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Names, DBCSLanguage,
                         ::testing::Values(LanguageCase{nullptr, 0}, LanguageCase{U"", 0}, LanguageCase{U"NONE", 0},
                                           LanguageCase{U"japanese", 1}, LanguageCase{U"Hanja", 2},
                                           LanguageCase{U"hanzi", 3}, LanguageCase{U"TAIWANESE", 4},
                                           LanguageCase{U"unknown", 5}, LanguageCase{U"KANA942", 7},
                                           LanguageCase{U"hangul", 8}, LanguageCase{U"KLINGON", 9},
                                           LanguageCase{U"JAPANESE ", 9}));

TEST(SessionRegistry, SessionEncodingReads) {
  Session s;
  EXPECT_EQ(getQRASession(&s.nls), 0);
  s.session_encoding(20);
  EXPECT_EQ(getQRASession(&s.nls), 20);
}

}  // namespace

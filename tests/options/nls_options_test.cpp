// The national-language options: LOCALE values to locale numbers, the
// double-byte options to an encoding and back, the DBCSTYPE check, the
// ENCODING and LOCALE callbacks, and the session's establishment at the end
// of start-up.
#include <gtest/gtest.h>

#include "nls_fixture.h"
#include "rc_common.h"
#include "recording_journal.h"
#include "rc_nls.h"
#include "util_services.h"

namespace zyntest {
namespace {

using NlsOptions = NlsFixture;

// Uses the row's stored length, and does not check e, so callers pass only numbers that have a row
// in wztx_einfo.
std::string name_of(int32_t e) { return std::string(wztx_einfo[e].name, wztx_einfo[e].name_length); }
// The sizes are compared first because the engine's routine takes one length for both texts.
bool same_caseless(const std::string &a, const std::string &b) {
  return a.size() == b.size() && zyn::options::same_caseless(a.data(), b.data(), static_cast<int32_t>(a.size()));
}

// A match needs the whole value: "en" is only part of a short code, "en_us " has a trailing blank
// and "English_UnitedStatesX" one letter too many, so all three give -1. The alias "English" and
// the code "en_us" both reach 34.
TEST(LocaleValues, ResolveByLongNameShortCodeOrAliasCaseless) {
  struct Case {
    const char *value;
    int32_t locale;
  } cases[] = {
      {"en_us", 34},          {"ENGLISH_UNITEDSTATES", 34}, {"English", 34},      {"en", -1},
      {"German", 43},         {"de_DE", 43},                {"Slovakian", 64},    {"slovak", 64},
      {"ar_DZ", 0},           {"pl_xx", 91},                {"Polish", 58},       {"vietnamese_vietnam", 90},
      {"English_US", -1},     {"en_US ", -1},               {"", -1},             {"xx_YY", -1},
      {"English_UnitedStatesX", -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(wyrlocale(c.value, static_cast<int32_t>(strlen(c.value))), c.locale) << c.value;
  // A null value is refused even with a positive length, and a negative length even with good
  // text.
  EXPECT_EQ(wyrlocale(nullptr, 5), -1);
  EXPECT_EQ(wyrlocale("English", -7), -1);
}

TEST(LocaleValues, TablesAreClosedAndAliasesNameListedLocales) {
  // Each count constant is also the index of the row that closes its table, so adding a row means
  // moving both together.
  EXPECT_EQ(db_lang[kDbLanguageRows - 1].name[0], 0);
  EXPECT_EQ(dbcstype_vals[kDbcsTypeValues].text, nullptr);
  EXPECT_EQ(AliasToLocale[kLocaleAliases].alias, nullptr);
  EXPECT_EQ(localelist[kLocaleListRows].long_length, 0);
  // Each alias must lead to a long name that wyrlocale itself resolves; a misspelt one would give
  // -1 here.
  for (int i = 0; i < kLocaleAliases; ++i)
    EXPECT_GE(wyrlocale(AliasToLocale[i].long_name, static_cast<int32_t>(strlen(AliasToLocale[i].long_name))), 0)
        << AliasToLocale[i].alias;
  for (int i = 0; i < kLocaleListRows; ++i) {
    const LocaleListRow &r = localelist[i];
    // The kernel code must be the short code's five characters widened one by one, so the two
    // columns have to be edited together.
    EXPECT_EQ(std::u32string(r.kernel_code, 5), std::u32string(r.short_code, r.short_code + 5)) << i;
    EXPECT_EQ(r.long_length, static_cast<int32_t>(strlen(r.long_name))) << i;
  }
  // Shift data the outside string services read.
  EXPECT_EQ(db_type[3].shift_length, 2);
  // These bytes and the numbers below are pinned by row position, so inserting a row in db_type
  // ahead of them shifts what is compared.
  EXPECT_EQ(db_type[3].enter[0], 0x0A);
  EXPECT_EQ(db_type[3].enter[1], 0x42);
  EXPECT_EQ(db_type[18].leave[1], '(');
  EXPECT_EQ(db_type[4].flags, 0x2051);
  EXPECT_EQ(db_type[12].languages[4].encoding, 169);
  EXPECT_EQ(db_type[12].languages[5].definition, -1);
}

TEST(LocaleHelpers, EnglishFamilyAndDefaultEncoding) {
  struct English {
    int32_t locale;
    int32_t answer;
  } english[] = {{34, 0}, {33, 0}, {26, 0}, {43, 1}, {53, 1}, {-1, 1}, {92, 1}, {INT32_MIN, 1}};
  // The answer runs opposite to the name: zero for English locales such as 34, non-zero for German
  // (43) and for numbers such as -1. Only zero against non-zero is compared.
  for (const English &c : english) EXPECT_EQ(wyrIsEnglish(c.locale) != 0, c.answer != 0) << c.locale;

  // Matching is wider than equality: 29 goes with 40 and 62 but not with 33 or 138. The last pairs
  // fix the answers for unusual numbers, where 500 with 600 gives 1 and -5 with 29 gives 0.
  struct Match {
    int32_t a, b, answer;
  } matches[] = {{29, 29, 1}, {29, 40, 1}, {29, 62, 1}, {29, 138, 0}, {134, 138, 1},
                 {29, 33, 0}, {500, 600, 1}, {-5, 29, 0}, {207, 0, 0}, {207, -1, 1}};
  for (const Match &c : matches) EXPECT_EQ(wyrceiMatch(c.a, c.b), c.answer) << c.a << " " << c.b;

  EXPECT_EQ(wyrGetLocCei(43, 8), 40);
  // The row lies one past the locale number, so locale 53 reads row 54.
  EXPECT_EQ(wyrGetLocCei(53, 8), wztx_loc2encode[54].entries[8].default_encoding);
  // A locale or a second argument out of range gives 0 rather than an encoding.
  EXPECT_EQ(wyrGetLocCei(999, 8), 0);
  EXPECT_EQ(wyrGetLocCei(43, 14), 0);
  EXPECT_EQ(wyrGetLocCei(43, -1), 0);
}

TEST(DbcsType, OnlyTheTenValuesExactly) {
  struct Case {
    const char *value;
    bool valid;
  } cases[] = {{"EUC", true},  {"euc", false},  {"HP", true},    {"HP1", false},   {"", false},
               {"PCMS ", false}, {"WINDOWS", true}, {"UTF8", true}, {"IBM", false}, {"NONE", true}};
  // The comparison is exact, so "euc" and "PCMS " are refused although EUC and PCMS are accepted.
  // The value is copied to a string because the callback block takes a writable pointer.
  for (const Case &c : cases) {
    std::string v = c.value;
    WYR_CALLBACK r{};
    r.value.text = v.data();
    r.value_length = static_cast<int32_t>(v.size());
    EXPECT_EQ(hyr_dbcstype(&r), c.valid ? 0 : RC_OPTION_REFUSED_VALUE) << c.value;
  }
  // A zeroed block has a null text and length 0, and is refused like the empty string.
  WYR_CALLBACK none{};
  EXPECT_EQ(hyr_dbcstype(&none), RC_OPTION_REFUSED_VALUE);
  char text[8];
  // room carries the buffer size in and the text's length out: 8 becomes 3 for "EUC". That is why
  // it is set again before the next call.
  int32_t room = sizeof text;
  ASSERT_EQ(hyr_get_dbcstype_default(text, &room), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(room)), "EUC");
  // Two bytes cannot hold the three characters of "EUC", so the call has to fail.
  room = 2;
  EXPECT_NE(hyr_get_dbcstype_default(text, &room), 0) << "no room for the default";
}

// With 0 as its second argument wyrdbcs works from the options to an encoding. It returns the
// encoding it was given when DBCS is off, when the language and type have no encoding, or when
// they already give that one.
TEST_F(NlsOptions, DoubleByteOptionsGiveTheEncoding) {
  struct Case {
    const char *options;
    int32_t given, expected;
    bool encoding_set;
  } cases[] = {
      {"-DBCS -DBCSLANG JAPANESE -DBCSTYPE FUJITSU", 29, 131, true},  // stored though ENCODING's check refuses it
      {"-DBCS -DBCSLANG KATAKANA -DBCSTYPE IBM", 29, 130, true},
      {"-DBCS -DBCSLANG KATAKANA -DBCSTYPE PCIBM", 29, 138, true},
      {"-DBCS -DBCSLANG KATAKANA -DBCSTYPE FACOM", 29, 165, true},
      {"-DBCS -DBCSLANG KATAKANA -DBCSTYPE HITACHI", 29, 166, true},
      {"-DBCS -DBCSLANG KATAKANA -DBCSTYPE XHITAC", 29, 154, true},
      {"-DBCS -DBCSLANG HANGUL -DBCSTYPE IBM", 29, 139, true},
      {"-DBCS -DBCSLANG TAIWANESE -DBCSTYPE ISO2022", 29, 169, true},
      {"-DBCS -DBCSLANG KOREAN -DBCSTYPE EUC", 29, 140, true},
      {"-DBCS -DBCSLANG CHINESE -DBCSTYPE JIS", 29, 29, false},       // no encoding for the pair
      {"-DBCS -DBCSLANG UNKNOWN -DBCSTYPE EUC", 29, 29, false},       // language number 5
      {"-NODBCS -DBCSLANG JAPANESE -DBCSTYPE PCMS", 29, 29, false},
      {"-DBCS -DBCSLANG JAPANESE -DBCSTYPE NONE", 29, 29, false},
      {"-DBCS -DBCSLANG JAPANESE -DBCSTYPE PCMS", 138, 138, false},  // already the encoding
  };
  for (const Case &c : cases) {
    // Options persist between cases, so each starts from LATIN1 with the double-byte options off.
    parse("-ENCODING LATIN1 -NODBCS -DBCSLANG NONE -DBCSTYPE NONE");
    // Removes the key an earlier case may have published; without this the JIS case would still
    // find KOREAN where it expects "<absent>". The 14 is the key's length in characters.
    kernel.get()->registry_delete(kernel.get(), U"LXLOC.DBCSLANG", 14);
    parse(c.options);
    EXPECT_EQ(wyrdbcs(nullptr, 0, c.given), c.expected) << c.options;
    const std::string encoding = get("ENCODING");
    // When nothing is set, ENCODING must still be the LATIN1 of the reset, even in the last case,
    // where the given encoding is 138.
    EXPECT_TRUE(c.encoding_set ? same_caseless(encoding, name_of(c.expected)) : encoding == "LATIN1")
        << c.options << ": " << encoding;
    const std::string language = get("DBCSLANG");
    // DBCSLANG reaches the registry only together with a new encoding. Its letters are plain
    // ASCII, so widening each char is enough for the comparison.
    EXPECT_EQ(registry_text(U"LXLOC.DBCSLANG"),
              c.encoding_set ? std::u32string(language.begin(), language.end()) : U"<absent>")
        << c.options;
  }
}

// With 1 as its second argument wyrdbcs works the other way: it sets DBCS, DBCSLANG and DBCSTYPE
// from the encoding and returns that encoding unchanged.
TEST_F(NlsOptions, EncodingGivesTheDoubleByteOptions) {
  struct Case {
    int32_t encoding;
    const char *before;
    const char *dbcs, *language, *type;
  } cases[] = {
      {125, "-NODBCS", "ON", "CHINESE", "PCMS"},  {20, "-NODBCS", "ON", "UNKNOWN", "UTF8"},
      {130, "-NODBCS", "ON", "KATAKANA", "IBM"},  {140, "-NODBCS", "ON", "KOREAN", "PCMS"},
      {119, "-NODBCS", "ON", "TAIWANESE", "EUC"}, {134, "-NODBCS", "ON", "JAPANESE", "EUC"},
      {169, "-NODBCS", "ON", "CHINESE", "ISO2022"},
      // A single-byte encoding switches valid options off, and only those.
      {29, "-DBCS -DBCSLANG JAPANESE -DBCSTYPE SJIS", "OFF", "NONE", "NONE"},
      {29, "-DBCS -DBCSLANG NONE -DBCSTYPE SJIS", "ON", "NONE", "SJIS"},
      {29, "-NODBCS -DBCSLANG JAPANESE -DBCSTYPE SJIS", "OFF", "JAPANESE", "SJIS"},
  };
  for (const Case &c : cases) {
    parse("-NODBCS -DBCSLANG NONE -DBCSTYPE NONE");
    // Applied on top of the reset, so a row such as "-NODBCS" leaves language and type at NONE.
    parse(c.before);
    EXPECT_EQ(wyrdbcs(nullptr, 1, c.encoding), c.encoding);
    EXPECT_EQ(get("DBCS"), c.dbcs) << c.encoding << " after " << c.before;
    EXPECT_EQ(get("DBCSLANG"), c.language) << c.encoding << " after " << c.before;
    EXPECT_EQ(get("DBCSTYPE"), c.type) << c.encoding << " after " << c.before;
  }
  // Read once after the loop: the key holds NONE from the first row for 29, although the last row
  // ends with DBCSLANG at JAPANESE.
  EXPECT_EQ(registry_text(U"LXLOC.DBCSLANG"), U"NONE") << "the switch-off is published";
}

// The value comes back upper-cased even when it is refused, as "latin" becomes "LATIN". Bit 1 of
// the flags marks an accepted encoding, but BINARY and UNKNOWN are accepted without it.
TEST_F(NlsOptions, EncodingValidation) {
  struct Case {
    const char *value;
    int32_t rc;
    const char *stored;
    bool flagged;
  } cases[] = {
      {"latin1", 0, "LATIN1", true},         {"utf8", 0, "UTF8", true},
      {"asciiany", 0, "ASCIIANY", true},     {"Western (ISO)", 0, "WESTERN (ISO)", true},
      {"shift-jis", 0, "SHIFT-JIS", true},   {"open_ed-1047", RC_OPTION_REFUSED_VALUE, "OPEN_ED-1047", false},
      {"fujitsu-jp", RC_OPTION_REFUSED_VALUE, "FUJITSU-JP", false},
      {"binary", 0, "BINARY", false},        {"UNKNOWN", 0, "UNKNOWN", false},
      {"", RC_OPTION_REFUSED_VALUE, "", false}, {"latin", RC_OPTION_REFUSED_VALUE, "LATIN", false},
  };
  for (const Case &c : cases) {
    // Cleared for each case, since a bit set by an earlier value would hide one that is not set
    // now.
    tb().nls_option_flags = 0;
    Called got = call_routine(wyrencodingvalidate, c.value);
    EXPECT_EQ(got.rc, c.rc) << c.value;
    EXPECT_EQ(got.value, c.stored) << c.value;
    EXPECT_EQ((tb().nls_option_flags & 1) != 0, c.flagged) << c.value;
  }
}

// Unlike ENCODING, a refused LOCALE keeps its case: "xx_YY" stays as typed. An alias is replaced
// by its long name with RC_OPTION_REPLACED, while a short code is only upper-cased, so "de_DE"
// becomes "DE_DE" and not GERMAN_GERMANY.
TEST_F(NlsOptions, LocaleValidation) {
  struct Case {
    const char *value;
    uint32_t source;
    int32_t rc;
    const char *stored;
  } cases[] = {
      {"German", kSourceConfigFile, RC_OPTION_REPLACED, "GERMAN_GERMANY"},
      {"de", kSourceConfigFile, RC_OPTION_REFUSED_VALUE, "de"},
      {"de_DE", kSourceCommandLine, 0, "DE_DE"},
      {"english_unitedstates", kSourceRunTime, 0, "ENGLISH_UNITEDSTATES"},
      {"xx_YY", kSourceCommandLine, RC_OPTION_REFUSED_VALUE, "xx_YY"},
      {"xx_YY", kSourceRunTime, RC_OPTION_REFUSED_VALUE, "xx_YY"},
      {"Slovakian", kSourceRunTime, RC_OPTION_REPLACED, "SLOVAK_SLOVAKIA"},
  };
  for (const Case &c : cases) {
    tb().nls_option_flags = 0;
    Called got = call_routine(wyrlocalevalidate, c.value, c.source);
    EXPECT_EQ(got.rc, c.rc) << c.value;
    EXPECT_EQ(got.value, c.stored) << c.value;
    // Bit 2 is set for a replaced value as well as for a plain success; only refusal leaves it
    // clear.
    EXPECT_EQ((tb().nls_option_flags & 2) != 0, c.rc != RC_OPTION_REFUSED_VALUE) << c.value;
  }
  // Through the engine: the replaced, upper-cased long name is stored.
  EXPECT_EQ(parse("-LOCALE German", kSourceConfigFile), 0);
  EXPECT_EQ(get("LOCALE"), "GERMAN_GERMANY");
}

TEST_F(NlsOptions, RunTimeLocaleChangeWarnsWhenTheEncodingDoesNotSuit) {
  struct Case {
    const char *locale;
    uint32_t source;
    const char *before;
    int32_t rc;
    int32_t locale_id;
  } cases[] = {
      {"Russian_Russia", kSourceRunTime, "-NODBCS", RC_OPTION_LOCALE_ENCODING, 62},
      {"Japanese_Japan", kSourceRunTime, "-NODBCS", RC_OPTION_LOCALE_ENCODING, 53},
      {"Japanese_Japan", kSourceRunTime, "-DBCS", 0, 53},
      {"German_Germany", kSourceRunTime, "-NODBCS", 0, 43},   // one family with Latin-1
      {"English_India", kSourceRunTime, "-NODBCS", 0, 27},
      {"Russian_Russia", kSourceCommandLine, "-NODBCS", 0, 34},  // left to the establishment
  };
  for (const Case &c : cases) {
    // Each case starts from a Latin-1 session and locale 34, because the notify routine changes
    // the locale.
    wztxsss(nullptr, kEncLatin1);
    wztxssl(nullptr, 34);
    parse(c.before);
    // The code is a warning, not a refusal: Russian_Russia at run time still moves locale_id to
    // 62. From the command line the same value changes nothing and the id stays 34.
    EXPECT_EQ(call_routine(wyrlocalenotify, c.locale, c.source).rc, c.rc) << c.locale << " " << c.before;
    EXPECT_EQ(tb().locale_id, c.locale_id) << c.locale;
  }
  wztxsss(nullptr, kEncUtf8);
  EXPECT_EQ(call_routine(wyrlocalenotify, "Russian_Russia", kSourceRunTime).rc, 0) << "UTF-8 suits every locale";
}

TEST_F(NlsOptions, RunTimeLocaleSetWithAWarningLeavesTheProcessRunning) {
  // Latin-1 is set so that the Russian locale brings the warning, which parse must then turn into
  // 0.
  wztxsss(nullptr, kEncLatin1);
  EXPECT_EQ(parse("-LOCALE Russian", kSourceRunTime), 0);
  EXPECT_EQ(tb().locale_id, 62);
  EXPECT_EQ(get("LOCALE"), "RUSSIAN_RUSSIA");
}

TEST_F(NlsOptions, EncodingOfATypeOutsideTheDbcstypeValuesIsKept) {
  // The fixture registers no check for DBCSTYPE. Without this line the test would not show that
  // ISO2022 is stored past a check that refuses it.
  register_routines("DBCSTYPE", nullptr, &hyr_dbcstype, nullptr);
  parse("-ENCODING iso2022cngb", kSourceCommandLine);
  wyrnel();
  EXPECT_EQ(tb().session_encoding, 169);
  EXPECT_EQ(get("DBCS"), "ON");
  EXPECT_EQ(get("DBCSLANG"), "CHINESE");
  EXPECT_EQ(get("DBCSTYPE"), "ISO2022") << "stored, though DBCSTYPE's check accepts only ten values";
}

TEST_F(NlsOptions, EstablishmentFromTheOptions) {
  struct Case {
    const char *options;
    uint32_t source;
    int32_t encoding;
    // Compared only for single-byte sessions; the double-byte branch checks the LOCALE text or the
    // session state instead, so the 34 in the UTF-8 and SHIFT-JIS rows is not used.
    int32_t locale;
    const char *encoding_option;
    uint32_t encoding_source;
  } cases[] = {
      // Shipped defaults: nothing changes.
      {"", kSourceConfigFile, kEncLatin1, 34, "LATIN1", kSourceDefaults},
      {"-ENCODING latin1", kSourceCommandLine, kEncLatin1, 34, "LATIN1", kSourceCommandLine},
      // The locale's Unix default becomes the encoding, as a system set.
      {"-LOCALE German", kSourceConfigFile, 40, 43, "LATIN9", kSourceSystem},
      {"-LOCALE German -ENCODING wlatin1", kSourceConfigFile, 62, 43, "WLATIN1", kSourceConfigFile},
      {"-ENCODING binary", kSourceCommandLine, kEncLatin1, 34, "BINARY", kSourceCommandLine},
      {"-ENCODING utf8", kSourceCommandLine, kEncUtf8, 34, "UTF8", kSourceCommandLine},
      {"-ENCODING asciiany", kSourceCommandLine, kEncAscii, 34, "ASCIIANY", kSourceCommandLine},
      // The double-byte options give the encoding and the locale.
      {"-DBCS -DBCSLANG JAPANESE -DBCSTYPE PCMS", kSourceConfigFile, 138, 34, "SHIFT-JIS", kSourceRunTime},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    // Renews the option engine's set-up for each case within one test. The kernel and the block
    // are members and are not rebuilt, so registry values can last from one case to the next.
    TearDown();
    SetUp();
    parse(c.options, c.source);
    wyrnel();
    // The session's encoding can differ from the option's text: with BINARY the option stays as
    // set while the session runs in Latin-1.
    EXPECT_EQ(tb().session_encoding, c.encoding);
    EXPECT_EQ(registry_integer(U"LXLOC.QRA_SESSION_CEI"), c.encoding);
    uint32_t source = 0;
    EXPECT_EQ(get("ENCODING", 0, nullptr, &source), c.encoding_option);
    // The source sits in the top byte, so the mask drops the lower 24 bits before comparing.
    EXPECT_EQ(source & 0xFF000000u, c.encoding_source);
    if (c.encoding == 138 || c.encoding == kEncUtf8) {
      // UTF-8 turns DBCS on (DBCSLANG UNKNOWN), and the session is double-byte.
      if (c.encoding == 138) { EXPECT_EQ(get("LOCALE"), "JAPANESE_JAPAN"); }
      // This state exists only for double-byte sessions; its utf8 field tells the UTF-8 case (1)
      // from SHIFT-JIS (0).
      const DoubleByteSession *state = vz_double_byte_session();
      ASSERT_NE(state, nullptr);
      EXPECT_EQ(state->encoding, c.encoding);
      EXPECT_EQ(state->utf8, c.encoding == kEncUtf8 ? 1 : 0);
    } else {
      EXPECT_EQ(tb().locale_id, c.locale);
      EXPECT_EQ(vz_double_byte_session(), nullptr);
    }
  }
}

TEST_F(NlsOptions, CompatibilityModeKeepsTheSupervisorsTextAscii) {
  parse("-NLSCOMPATMODE -LOCALE German");
  wyrnel();
  EXPECT_EQ(tb().ascii_mode, 1);
  EXPECT_EQ(tb().registry_option, 1);
  // The text encoding and the session encoding part here: German still brings the session to 40
  // while the supervisor's text stays ASCII.
  EXPECT_EQ(tb().text_encoding, kEncAscii);
  EXPECT_EQ(tb().session_encoding, 40);
}

TEST_F(NlsOptions, UnsuitedEncodingIsJournalledAtLevelThree) {
  RecordingJournal journal;
  TKHandle *h = kernel.get();
  TKJournal *saved = h->journal;
  // The recorder takes the kernel's journal slot before wyrnel, so reports made during
  // establishment are caught.
  h->journal = journal.journal();
  parse("-LOCALE Russian -ENCODING latin1", kSourceConfigFile);
  wyrnel();
  // Put back before the first assertion: a failed ASSERT leaves the test at once, and the kernel
  // outlives the local recorder.
  h->journal = saved;
  ASSERT_TRUE(journal.has_status(NLS_S_ENCODING_MISMATCH));
  for (const Report &r : journal.reports)
    if (r.status == NLS_S_ENCODING_MISMATCH) { EXPECT_EQ(r.level, 3); }
  // The mismatch is only reported; both the encoding and the locale stay as the options asked.
  EXPECT_EQ(tb().session_encoding, kEncLatin1);
  EXPECT_EQ(tb().locale_id, 62);
}

// Suited does not mean equal to the locale's default: German alone would give 40, LATIN9, yet an
// explicit WLATIN1 raises no mismatch.
TEST_F(NlsOptions, SuitedEncodingIsNotJournalled) {
  RecordingJournal journal;
  TKHandle *h = kernel.get();
  TKJournal *saved = h->journal;
  h->journal = journal.journal();
  parse("-LOCALE German -ENCODING wlatin1", kSourceConfigFile);
  wyrnel();
  h->journal = saved;
  EXPECT_FALSE(journal.has_status(NLS_S_ENCODING_MISMATCH));
}

}  // namespace
}  // namespace zyntest

// The constant tables of locale-name validation. Every row is built at
// compile time from its ASCII text; the counts are fixed.
#include "locale_tables.h"

namespace zyn::nls {

namespace {

// A locale row from its five-character name: language and territory are
// the two halves.
constexpr NLSLocaleRow locale(const char (&name)[6], uint16_t lcid, const char *language = nullptr) {
  // The braces zero the whole row first, so character slots that the lines below do not fill hold
  // zero. Before C++20 a constexpr function also may not leave a local uninitialised, so dropping
  // them can stop the build.
  NLSLocaleRow r{};
  // The parameter is a reference to an array of six chars, so only a literal of five characters
  // plus its terminator compiles, and the fixed bound of 5 cannot read past it. Going through
  // unsigned char keeps a char above 0x7F from being sign-extended when it is widened.
  for (int i = 0; i < 5; ++i) r.name[i] = static_cast<unsigned char>(name[i]);
  // The length counts the underscore but not the terminator. by_name compares exactly these five
  // characters, after turning a hyphen at index 2 into an underscore, so row names must be written
  // with the underscore.
  r.name_length = 5;
  // The optional argument replaces only the lookup language, never the name. The row made with
  // "iw" keeps the name he_IL and the territory IL but has the language iw, so by_name given "iw"
  // ends at he_IL. The pointer carries no size, so it must point to at least two characters.
  r.language[0] = static_cast<unsigned char>(language ? language[0] : name[0]);
  r.language[1] = static_cast<unsigned char>(language ? language[1] : name[1]);
  r.language_length = 2;
  // Index 2 is the separator, so the territory starts at index 3: "pt_BR" gives the language pt
  // and the territory BR.
  r.territory[0] = static_cast<unsigned char>(name[3]);
  r.territory[1] = static_cast<unsigned char>(name[4]);
  r.territory_length = 2;
  // The low ten bits are the primary language and the bits above them the variant.
  // by_windows_identifier compares the whole value against the supported rows and only the low ten
  // bits against the alias rows: 0x0416 has the primary language 0x16, which also matches the
  // alias row pt_PT with 0x0816.
  r.lcid = lcid;
  return r;
}

// The array of three chars admits only a two-letter literal; any other length fails to compile.
// Case does not affect matching, as same_language folds ASCII letters on both sides.
constexpr NLSLangCode code(const char (&c)[3]) {
  NLSLangCode r{};
  r.code[0] = static_cast<unsigned char>(c[0]);
  r.code[1] = static_cast<unsigned char>(c[1]);
  r.code_length = 2;
  return r;
}

// N is deduced from the literal and includes its terminator, so "Thai" gives N = 5 and a name
// length of 4.
template <size_t N>
constexpr NLSLcidLang language(uint16_t id, const char (&name)[N]) {
  // A name of more than 61 characters stops the build here. A string literal always has N of at
  // least 1, so the subtraction cannot wrap.
  static_assert(N - 1 <= 61);
  NLSLcidLang r{};
  r.id = id;
  // Writing the test as i + 1 < N leaves the terminator out of the copy; the character after the
  // name is already zero from the initialisation above.
  for (size_t i = 0; i + 1 < N; ++i) r.name[i] = static_cast<unsigned char>(name[i]);
  r.name_length = N - 1;
  return r;
}

}  // namespace

// Lookups return the address of a row, which has static storage, so callers must not free it. The
// scans take the first match. The identifier scan runs only for values of 1024 and up, so the rows
// with 0x0009 or 0x000A are reached by name alone: "WLCID:9" skips this table and gives the alias
// row en_US, while "WLCID:2057" is 0x0809 and gives en_GB.
extern const NLSLocaleRow kSupportedLocales[kSupportedLocaleCount] = {
    locale("ar_AE", 0x3801), locale("ar_BH", 0x3C01), locale("ar_DZ", 0x1401), locale("ar_EG", 0x0C01),
    locale("ar_JO", 0x2C01), locale("ar_KW", 0x3401), locale("ar_LB", 0x3001), locale("ar_MA", 0x1801),
    locale("ar_OM", 0x2001), locale("ar_QA", 0x4001), locale("ar_SA", 0x0401), locale("ar_TN", 0x1C01),
    locale("be_BY", 0x0423), locale("bg_BG", 0x0402), locale("cs_CZ", 0x0405), locale("da_DK", 0x0406),
    locale("de_AT", 0x0C07), locale("de_CH", 0x0807), locale("de_DE", 0x0407), locale("de_LI", 0x1407),
    locale("de_LU", 0x1007), locale("el_GR", 0x0408), locale("en_AU", 0x0C09), locale("en_CA", 0x1009),
    locale("en_GB", 0x0809), locale("en_HK", 0x0009), locale("en_IE", 0x1809), locale("en_IN", 0x0009),
    locale("en_JM", 0x2009), locale("en_NZ", 0x1409), locale("en_SG", 0x0009), locale("en_US", 0x0409),
    locale("en_ZA", 0x1C09), locale("es_AR", 0x2C0A), locale("es_BO", 0x400A), locale("es_CL", 0x340A),
    locale("es_CO", 0x240A), locale("es_CR", 0x140A), locale("es_DO", 0x1C0A), locale("es_EC", 0x300A),
    locale("es_ES", 0x040A), locale("es_GT", 0x100A), locale("es_HN", 0x480A), locale("es_MX", 0x080A),
    locale("es_NI", 0x4C0A), locale("es_PA", 0x180A), locale("es_PE", 0x280A), locale("es_PR", 0x500A),
    locale("es_PY", 0x3C0A), locale("es_SV", 0x440A), locale("es_US", 0x000A), locale("es_UY", 0x380A),
    locale("es_VE", 0x200A), locale("et_EE", 0x0425), locale("fi_FI", 0x040B), locale("fr_BE", 0x080C),
    locale("fr_CA", 0x0C0C), locale("fr_CH", 0x100C), locale("fr_FR", 0x040C), locale("fr_LU", 0x140C),
    locale("he_IL", 0x040D), locale("hr_HR", 0x041A), locale("hu_HU", 0x040E), locale("is_IS", 0x040F),
    locale("it_CH", 0x0810), locale("it_IT", 0x0410), locale("ja_JP", 0x0411), locale("ko_KR", 0x0412),
    locale("lt_LT", 0x0427), locale("lv_LV", 0x0426), locale("nl_BE", 0x0813), locale("nl_NL", 0x0413),
    locale("no_NO", 0x0414), locale("pl_PL", 0x0415), locale("pl_XX", 0x8015), locale("pt_BR", 0x0416),
    locale("pt_PT", 0x0816), locale("ro_RO", 0x0418), locale("ru_RU", 0x0419), locale("sk_SK", 0x041B),
    locale("sl_SI", 0x0424), locale("sr_YU", 0x081A), locale("sv_SE", 0x041D), locale("th_TH", 0x041E),
    locale("tr_TR", 0x041F), locale("uk_UA", 0x0422), locale("vi_VN", 0x042A), locale("zh_CN", 0x0804),
    locale("zh_HK", 0x0C04), locale("zh_MO", 0x1404), locale("zh_SG", 0x1004), locale("zh_TW", 0x0404),
};

// Keyed by the language field, in this order; row 7 (en_US) is the default row.
extern const NLSLocaleRow kAliasLocales[kAliasLocaleCount] = {
    locale("ar_AE", 0x3801), locale("be_BY", 0x0423), locale("bg_BG", 0x0402), locale("cs_CZ", 0x0405),
    locale("da_DK", 0x0406), locale("de_DE", 0x0407), locale("el_GR", 0x0408), locale("en_US", 0x0409),
    locale("es_ES", 0x040A), locale("et_EE", 0x0425), locale("fi_FI", 0x040B), locale("fr_FR", 0x040C),
    locale("he_IL", 0x040D), locale("he_IL", 0x040D, "iw"), locale("hr_HR", 0x041A), locale("hu_HU", 0x040E),
    locale("is_IS", 0x040F), locale("it_IT", 0x0410), locale("ja_JP", 0x0411), locale("ko_KR", 0x0412),
    locale("lt_LT", 0x0427), locale("lv_LV", 0x0426), locale("nl_NL", 0x0413), locale("no_NO", 0x0414),
    locale("pl_PL", 0x0415), locale("pt_PT", 0x0816), locale("ro_RO", 0x0418), locale("ru_RU", 0x0419),
    locale("sk_SK", 0x041B), locale("sk_SK", 0x041B), locale("sl_SI", 0x0424), locale("sr_YU", 0x081A),
    locale("sv_SE", 0x041D), locale("th_TH", 0x041E), locale("tr_TR", 0x041F), locale("uk_UA", 0x0422),
    locale("vi_VN", 0x042A), locale("zh_CN", 0x0804),
};

// ISO 639-1 codes; some stand more than once, as rows of the same code under
// different names (which are not kept).
extern const NLSLangCode kLangCodes[kLangCodeCount] = {
    code("aa"), code("ab"), code("ae"), code("af"), code("ak"), code("am"), code("an"), code("ar"), code("as"), code("av"),
    code("ay"), code("az"), code("ba"), code("be"), code("bg"), code("bh"), code("bi"), code("bm"), code("bn"), code("bo"),
    code("br"), code("ca"), code("ce"), code("ch"), code("co"), code("cr"), code("cs"), code("cu"), code("cu"), code("cu"),
    code("cu"), code("cu"), code("cv"), code("cy"), code("da"), code("de"), code("dv"), code("dz"), code("ee"), code("el"),
    code("en"), code("eo"), code("es"), code("es"), code("et"), code("eu"), code("fa"), code("ff"), code("fi"), code("fj"),
    code("fo"), code("fr"), code("fy"), code("ga"), code("gd"), code("gd"), code("gl"), code("gn"), code("gu"), code("gv"),
    code("ha"), code("he"), code("hi"), code("ho"), code("hr"), code("hu"), code("hy"), code("hz"), code("ia"), code("id"),
    code("ie"), code("ig"), code("ii"), code("ik"), code("io"), code("is"), code("it"), code("iu"), code("ja"), code("jv"),
    code("ka"), code("kg"), code("ki"), code("ki"), code("kj"), code("kj"), code("kk"), code("kl"), code("kl"), code("km"),
    code("kn"), code("ko"), code("kr"), code("ks"), code("ku"), code("kv"), code("kw"), code("ky"), code("la"), code("lb"),
    code("lb"), code("lg"), code("li"), code("li"), code("li"), code("ln"), code("lo"), code("lt"), code("lu"), code("lv"),
    code("mg"), code("mh"), code("mi"), code("mk"), code("ml"), code("mn"), code("mo"), code("mr"), code("ms"), code("mt"),
    code("my"), code("na"), code("nb"), code("nb"), code("nd"), code("nd"), code("ne"), code("ng"), code("nl"), code("nl"),
    code("nn"), code("nn"), code("no"), code("nr"), code("nr"), code("nv"), code("nv"), code("ny"), code("ny"), code("ny"),
    code("oc"), code("oc"), code("oj"), code("om"), code("or"), code("os"), code("os"), code("pa"), code("pi"), code("pl"),
    code("ps"), code("pt"), code("qu"), code("rm"), code("rn"), code("ro"), code("ru"), code("rw"), code("sa"), code("sc"),
    code("sd"), code("se"), code("sg"), code("si"), code("sk"), code("sl"), code("sm"), code("sn"), code("so"), code("sq"),
    code("sr"), code("ss"), code("st"), code("su"), code("sv"), code("sw"), code("ta"), code("te"), code("tg"), code("th"),
    code("ti"), code("tk"), code("tl"), code("tn"), code("to"), code("tr"), code("ts"), code("tt"), code("tw"), code("ty"),
    code("ug"), code("uk"), code("ur"), code("uz"), code("ve"), code("vi"), code("vo"), code("wa"), code("wo"), code("xh"),
    code("yi"), code("yo"), code("za"), code("za"), code("zh"), code("zu"),
};

// The last resort of by_windows_identifier, searched by id after the alias rows; a hit reports the
// default row with NLS_S_DEFAULT_LOCALE. Without the strict flag, "WLCID:1027" is 0x0403: no
// supported row has it, no alias row has the primary language 3, and Catalan matches here. The two
// rows with 0x1A do no harm, since either gives the same outcome. Id 0 is reached by "WLCID:1024",
// whose low ten bits are zero, but not by "WLCID:0", which is rejected earlier.
extern const NLSLcidLang kLcidLangs[kLcidLangCount] = {
    language(0x00, "Neutral"), language(0x01, "Arabic"), language(0x02, "Bulgarian"), language(0x03, "Catalan"),
    language(0x04, "Chinese"), language(0x05, "Czech"), language(0x06, "Danish"), language(0x07, "German"),
    language(0x08, "Greek"), language(0x09, "English"), language(0x0A, "Spanish"), language(0x0B, "Finnish"),
    language(0x0C, "French"), language(0x0D, "Hebrew"), language(0x0E, "Hungarian"), language(0x0F, "Icelandic"),
    language(0x10, "Italian"), language(0x11, "Japanese"), language(0x12, "Korean"), language(0x13, "Dutch"),
    language(0x14, "Norwegian"), language(0x15, "Polish"), language(0x16, "Portuguese"), language(0x18, "Romanian"),
    language(0x19, "Russian"), language(0x1A, "Croatian"), language(0x1A, "Serbian"), language(0x1B, "Slovak"),
    language(0x1C, "Albanian"), language(0x1D, "Swedish"), language(0x1E, "Thai"), language(0x1F, "Turkish"),
    language(0x20, "Urdu"), language(0x21, "Indonesian"), language(0x22, "Ukrainian"), language(0x23, "Belarusian"),
    language(0x24, "Slovenian"), language(0x25, "Estonian"), language(0x26, "Latvian"), language(0x27, "Lithuanian"),
    language(0x29, "Farsi"), language(0x2A, "Vietnamese"), language(0x2B, "Armenian"), language(0x2C, "Azeri"),
    language(0x2D, "Basque"), language(0x2F, "FYRO"), language(0x36, "Afrikaans"), language(0x37, "Georgian"),
    language(0x38, "Faeroese"), language(0x39, "Hindi"), language(0x3E, "Malay"), language(0x3F, "Kazak"),
    language(0x40, "Kyrgyz"), language(0x41, "Swahili"), language(0x43, "Uzbek"), language(0x44, "Tatar"),
    language(0x46, "Punjabi"), language(0x47, "Gujarati"), language(0x49, "Tamil"), language(0x4A, "Telugu"),
    language(0x4B, "Kannada"), language(0x4E, "Marathi"), language(0x4F, "Sanskrit"), language(0x50, "Mongolian"),
    language(0x56, "Galician"), language(0x57, "Konkani"), language(0x5A, "Syriac"), language(0x65, "Divehi"),
};

}  // namespace zyn::nls

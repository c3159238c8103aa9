// The fixed table of the system's locale ids with their Windows locale ids
// and kernel locale names, and the four lookups over it. Every lookup scans
// from row 0 and takes the first match, so ids shared by several rows (the
// neutral English 0x9 of en_HK, en_IN and en_SG) resolve to the first.
#include "kernelhelp.h"

namespace {

constexpr TKZLocaleRow row(int32_t id, const char (&shortName)[6], const char *longName, int32_t windowsId) {
  TKZLocaleRow r{};
  r.id = id;
  for (int i = 0; i < 5; ++i) {
    r.short_name[i] = shortName[i];
    r.kernel_name[i] = static_cast<unsigned char>(shortName[i]);
  }
  r.short_length = 5;
  int n = 0;
  while (longName[n] != '\0') {
    r.long_name[n] = longName[n];
    ++n;
  }
  r.long_length = n;
  r.kernel_length = 5;
  r.windows_id = windowsId;
  return r;
}

}  // namespace

extern "C" {

// Rows in id order; the id of each row is its index (checked below).
constexpr TKZLocaleRow tkzlLocaleTable[TKZL_LOCALE_ROWS] = {
    row(0, "ar_DZ", "Arabic_Algeria", 0x1401),
    row(1, "ar_BH", "Arabic_Bahrain", 0x3C01),
    row(2, "ar_EG", "Arabic_Egypt", 0x0C01),
    row(3, "ar_JO", "Arabic_Jordan", 0x2C01),
    row(4, "ar_KW", "Arabic_Kuwait", 0x3401),
    row(5, "ar_LB", "Arabic_Lebanon", 0x3001),
    row(6, "ar_MA", "Arabic_Morocco", 0x1801),
    row(7, "ar_OM", "Arabic_Oman", 0x2001),
    row(8, "ar_QA", "Arabic_Qatar", 0x4001),
    row(9, "ar_SA", "Arabic_SaudiArabia", 0x0401),
    row(10, "ar_TN", "Arabic_Tunisia", 0x1C01),
    row(11, "ar_AE", "Arabic_UnitedArabEmirates", 0x3801),
    row(12, "bg_BG", "Bulgarian_Bulgaria", 0x0402),
    row(13, "be_BY", "Byelorussian_Belarus", 0x0423),
    row(14, "zh_CN", "Chinese_China", 0x0804),
    row(15, "zh_HK", "Chinese_HongKong", 0x0C04),
    row(16, "zh_MO", "Chinese_Macau", 0x1404),
    row(17, "zh_SG", "Chinese_Singapore", 0x1004),
    row(18, "zh_TW", "Chinese_Taiwan", 0x0404),
    row(19, "hr_HR", "Croatian_Croatia", 0x041A),
    row(20, "cs_CZ", "Czech_CzechRepublic", 0x0405),
    row(21, "da_DK", "Danish_Denmark", 0x0406),
    row(22, "nl_BE", "Dutch_Belgium", 0x0813),
    row(23, "nl_NL", "Dutch_Netherlands", 0x0413),
    row(24, "en_AU", "English_Australia", 0x0C09),
    row(25, "en_CA", "English_Canada", 0x1009),
    row(26, "en_HK", "English_HongKong", 0x0009),
    row(27, "en_IN", "English_India", 0x0009),
    row(28, "en_IE", "English_Ireland", 0x1809),
    row(29, "en_JM", "English_Jamaica", 0x2009),
    row(30, "en_NZ", "English_NewZealand", 0x1409),
    row(31, "en_SG", "English_Singapore", 0x0009),
    row(32, "en_ZA", "English_SouthAfrica", 0x1C09),
    row(33, "en_GB", "English_UnitedKingdom", 0x0809),
    row(34, "en_US", "English_UnitedStates", 0x0409),
    row(35, "et_EE", "Estonian_Estonia", 0x0425),
    row(36, "fi_FI", "Finnish_Finland", 0x040B),
    row(37, "fr_BE", "French_Belgium", 0x080C),
    row(38, "fr_CA", "French_Canada", 0x0C0C),
    row(39, "fr_FR", "French_France", 0x040C),
    row(40, "fr_LU", "French_Luxembourg", 0x140C),
    row(41, "fr_CH", "French_Switzerland", 0x100C),
    row(42, "de_AT", "German_Austria", 0x0C07),
    row(43, "de_DE", "German_Germany", 0x0407),
    row(44, "de_LI", "German_Liechtenstein", 0x1407),
    row(45, "de_LU", "German_Luxembourg", 0x1007),
    row(46, "de_CH", "German_Switzerland", 0x0807),
    row(47, "el_GR", "Greek_Greece", 0x0408),
    row(48, "he_IL", "Hebrew_Israel", 0x040D),
    row(49, "hu_HU", "Hungarian_Hungary", 0x040E),
    row(50, "is_IS", "Icelandic_Iceland", 0x040F),
    row(51, "it_IT", "Italian_Italy", 0x0410),
    row(52, "it_CH", "Italian_Switzerland", 0x0810),
    row(53, "ja_JP", "Japanese_Japan", 0x0411),
    row(54, "ko_KR", "Korean_Korea", 0x0412),
    row(55, "lv_LV", "Latvian_Latvia", 0x0426),
    row(56, "lt_LT", "Lithuanian_Lithuania", 0x0427),
    row(57, "no_NO", "Norwegian_Norway", 0x0414),
    row(58, "pl_PL", "Polish_Poland", 0x0415),
    row(59, "pt_BR", "Portuguese_Brazil", 0x0416),
    row(60, "pt_PT", "Portuguese_Portugal", 0x0816),
    row(61, "ro_RO", "Romanian_Romania", 0x0418),
    row(62, "ru_RU", "Russian_Russia", 0x0419),
    row(63, "sr_YU", "Serbian_Yugoslavia", 0x081A),
    row(64, "sk_SK", "Slovak_Slovakia", 0x041B),
    row(65, "sl_SI", "Slovenian_Slovenia", 0x0424),
    row(66, "es_AR", "Spanish_Argentina", 0x2C0A),
    row(67, "es_BO", "Spanish_Bolivia", 0x400A),
    row(68, "es_CL", "Spanish_Chile", 0x340A),
    row(69, "es_CO", "Spanish_Colombia", 0x240A),
    row(70, "es_CR", "Spanish_CostaRica", 0x140A),
    row(71, "es_DO", "Spanish_DominicanRepublic", 0x1C0A),
    row(72, "es_EC", "Spanish_Ecuador", 0x300A),
    row(73, "es_SV", "Spanish_ElSalvador", 0x440A),
    row(74, "es_GT", "Spanish_Guatemala", 0x100A),
    row(75, "es_HN", "Spanish_Honduras", 0x480A),
    row(76, "es_MX", "Spanish_Mexico", 0x080A),
    row(77, "es_NI", "Spanish_Nicaragua", 0x4C0A),
    row(78, "es_PA", "Spanish_Panama", 0x180A),
    row(79, "es_PY", "Spanish_Paraguay", 0x3C0A),
    row(80, "es_PE", "Spanish_Peru", 0x280A),
    row(81, "es_PR", "Spanish_PuertoRico", 0x500A),
    row(82, "es_ES", "Spanish_Spain", 0x0C0A),
    row(83, "es_US", "Spanish_UnitedStates", 0x000A),
    row(84, "es_UY", "Spanish_Uruguay", 0x380A),
    row(85, "es_VE", "Spanish_Venezuela", 0x200A),
    row(86, "sv_SE", "Swedish_Sweden", 0x041D),
    row(87, "th_TH", "Thai_Thailand", 0x041E),
    row(88, "tr_TR", "Turkish_Turkey", 0x041F),
    row(89, "uk_UA", "Ukrainian_Ukraine", 0x0422),
    row(90, "vi_VN", "Vietnamese_Vietnam", 0x042A),
    row(91, "pl_XX", "Polish_XX", 0x8015),
};

}  // extern "C"

namespace {

constexpr bool ids_are_row_numbers() {
  for (int i = 0; i < TKZL_LOCALE_ROWS; ++i)
    if (tkzlLocaleTable[i].id != i || tkzlLocaleTable[i].long_length >= 32) return false;
  return true;
}
static_assert(ids_are_row_numbers(), "row n carries id n and a long name that leaves room for its NUL");

TKStatus name_of(const TKZLocaleRow *r, const char32_t **name, int64_t *length) {
  if (!r) return TK_E_LOCALEID;
  if (name) *name = r->kernel_name;
  if (length) *length = r->kernel_length;
  return TK_OK;
}

const TKZLocaleRow *row_named(const char32_t *name, int64_t length) {
  if (!name) return nullptr;
  for (const TKZLocaleRow &r : tkzlLocaleTable)
    if (tkzsCompare(r.kernel_name, r.kernel_length, name, length)) return &r;
  return nullptr;
}

template <typename Key>
const TKZLocaleRow *row_where(Key key) {
  for (const TKZLocaleRow &r : tkzlLocaleTable)
    if (key(r)) return &r;
  return nullptr;
}

}  // namespace

extern "C" {

TKStatus tkzlZYNLCIDToTK(int32_t id, const char32_t **name, int64_t *length) {
  return name_of(row_where([id](const TKZLocaleRow &r) { return r.id == id; }), name, length);
}

TKStatus tkzlWinLCIDToTK(int32_t windowsId, const char32_t **name, int64_t *length) {
  return name_of(row_where([windowsId](const TKZLocaleRow &r) { return r.windows_id == windowsId; }), name,
                 length);
}

TKStatus tkzlTKToZYNLCID(const char32_t *name, int64_t length, int32_t *id) {
  const TKZLocaleRow *r = row_named(name, length);
  if (!r) return TK_E_LOCALENAME;
  if (id) *id = r->id;
  return TK_OK;
}

TKStatus tkzlTKToWinLCID(const char32_t *name, int64_t length, int32_t *windowsId) {
  const TKZLocaleRow *r = row_named(name, length);
  if (!r) return TK_E_LOCALENAME;
  if (windowsId) *windowsId = r->windows_id;
  return TK_OK;
}

}  // extern "C"

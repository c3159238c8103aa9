// The tables of the national-language options: the double-byte languages
// and types, the DBCSTYPE values, the locale list and the locale aliases.
// Outside modules read them by position, so they are fixed records, built
// at compile time.
#include "options_nls.h"

namespace {

// Small constexpr builders copy string literals into the character arrays of zeroed records, so
// the language, type and locale rows hold their text themselves instead of pointing to it. The
// zeroing also ends any text shorter than its field, and text that overran its array would fail
// the build, as constant evaluation rejects the write. The keyword and alias lists need no builder
// and keep pointers to literals. Language numbers and mask bits tie the language rows to the type
// rows, and a closing static_assert checks the locale rows that come from an include.
constexpr DbLanguage language(const char *name, const char *alias, int32_t value, int32_t mask) {
  DbLanguage r{};
  for (int i = 0; name[i]; ++i) r.name[i] = name[i];
  for (int i = 0; alias[i]; ++i) r.alias[i] = alias[i];
  r.value = value;
  r.mask = mask;
  return r;
}

// `length` tells how many of the three bytes in each sequence count; the rest are zero. Length 0
// means the type has no shift sequences.
struct Shift {
  int32_t length;
  uint8_t enter[3], leave[3];
};
constexpr Shift kNoShift{0, {}, {}};
constexpr Shift kSoSi{1, {0x0E}, {0x0F}};
constexpr Shift kFacom{1, {0x28}, {0x29}};
constexpr Shift kHitac{2, {0x0A, 0x42}, {0x0A, 0x41}};
constexpr Shift kJis7{3, {0x1B, '$', 'B'}, {0x1B, '(', 'J'}};

// `encodings` are the type's encodings for language numbers 1 to 4.
constexpr DbType type(int index, const char *name, const char *alias, int32_t flags, int32_t mask, Shift shift,
                      int32_t j, int32_t k, int32_t c, int32_t t) {
  DbType r{};
  for (int i = 0; name[i]; ++i) r.name[i] = name[i];
  for (int i = 0; alias[i]; ++i) r.alias[i] = alias[i];
  // The bit follows the hand-written index, so the index must equal the row's position: row 3 gets
  // 1u << 3 = 8.
  r.type_bit = 1u << index;
  r.language_mask = mask;
  r.flags = flags;
  r.shift_length = shift.length;
  for (int i = 0; i < 3; ++i) {
    r.enter[i] = shift.enter[i];
    r.leave[i] = shift.leave[i];
  }
  // Slot 0 stands for no language, so a language number indexes the array directly: for IBM, slot
  // 1 holds 129 and slot 4 holds 117.
  const int32_t encodings[5] = {0, j, k, c, t};
  for (int i = 0; i < 5; ++i) {
    r.languages[i].definition = i;
    r.languages[i].encoding = encodings[i];
  }
  // Definition -1 marks the end of the list, since 0 is already a real entry.
  r.languages[5].definition = -1;
  return r;
}

// The array reference accepts only a literal of five characters plus its terminator, so a short
// code of another length does not compile.
constexpr LocaleListRow locale_row(int32_t number, const char (&code)[6], const char *long_name, int32_t windows) {
  LocaleListRow r{};
  r.number = number;
  for (int i = 0; i < 5; ++i) {
    r.short_code[i] = code[i];
    // Going through unsigned char keeps a byte above 127 from being sign-extended when it is
    // widened.
    r.kernel_code[i] = static_cast<unsigned char>(code[i]);
  }
  r.short_length = r.kernel_length = 5;
  int n = 0;
  while (long_name[n]) {
    r.long_name[n] = long_name[n];
    ++n;
  }
  r.long_length = n;
  r.windows_id = windows;
  return r;
}

}  // namespace

extern "C" {

// For languages 1 to 4 the mask is 1 << (value - 1), and UNKNOWN has all four bits, 15. An empty
// row ends the table.
constexpr DbLanguage db_lang[kDbLanguageRows] = {
    language("NONE", "", 0, 0),          language("JAPANESE", "KANJI", 1, 1), language("KOREAN", "HANJA", 2, 2),
    language("CHINESE", "HANZI", 3, 4),  language("TAIWANESE", "TCHINESE", 4, 8), language("UNKNOWN", "", 5, 15),
    language("KATAKANA", "", 257, 0),    language("KANA942", "", 513, 0),     language("HANGUL", "", 258, 0),
    language("", "", 0, 0),
};

// The fifth argument uses the mask bits of db_lang: 15 admits all four languages, 2 only KOREAN.
// An encoding of 0 means none is given.
constexpr DbType db_type[kDbTypeRows] = {
    type(0, "NONE", "", 0, 15, kNoShift, 0, 0, 0, 0),
    type(1, "IBM", "", 0x2041, 15, kSoSi, 129, 139, 124, 117),
    type(2, "FACOM", "FUJITSU", 0x2041, 15, kFacom, 131, 146, 145, 144),
    type(3, "HITAC", "HITACHI", 0x2043, 15, kHitac, 132, 149, 148, 147),
    type(4, "XHITAC", "", 0x2051, 15, kSoSi, 152, 153, 151, 150),
    type(5, "JIS", "", 0x51, 1, kSoSi, 0, 0, 0, 0),
    type(6, "SJIS", "", 0x20A4, 1, kNoShift, 138, 0, 0, 0),
    type(7, "PCIBM", "", 0x20A4, 15, kNoShift, 138, 142, 128, 122),
    type(8, "PCJIS", "", 0x31, 1, kSoSi, 157, 0, 0, 0),
    type(9, "DEC", "", 0x3028, 15, kNoShift, 133, 140, 125, 119),
    type(10, "EUC", "", 0x3028, 15, kNoShift, 134, 140, 125, 119),
    type(11, "DG", "", 0x28, 15, kNoShift, 0, 0, 0, 0),
    type(12, "ISO2022", "", 0x31, 15, kSoSi, 167, 168, 169, 169),
    type(13, "HP15", "HP", 0x20A4, 15, kNoShift, 138, 140, 125, 120),
    type(14, "PCFCM", "", 0xA4, 15, kNoShift, 0, 0, 0, 0),
    type(15, "PCHTC", "", 0xA4, 15, kNoShift, 0, 0, 0, 0),
    type(16, "PCMS", "WINDOWS", 0x20A4, 15, kNoShift, 138, 140, 125, 118),
    type(17, "IBME", "", 0x2041, 15, kSoSi, 206, 0, 0, 0),
    type(18, "JIS7", "", 0, 1, kJis7, 158, 0, 0, 0),
    type(19, "UCS2", "", 0x110, 15, kNoShift, 24, 24, 24, 24),
    type(20, "UTF8", "", 0xB0, 15, kNoShift, 20, 20, 20, 20),
    type(21, "GB7", "", 0x20, 4, kNoShift, 0, 0, 0, 0),
    type(22, "KS7", "", 0x20, 2, kNoShift, 0, 0, 0, 0),
    type(23, "EUCT7", "", 0x20, 8, kNoShift, 0, 0, 0, 0),
};

// The number is the length of the word. in_enumeration compares it before the text, so a wrong
// length would keep the word from ever matching.
constexpr OptionEnum dbcstype_vals[kDbcsTypeValues + 1] = {
    {3, "EUC"}, {3, "DEC"}, {7, "WINDOWS"}, {4, "SJIS"}, {4, "HP15"}, {2, "HP"},
    {5, "PCIBM"}, {4, "PCMS"}, {4, "UTF8"}, {4, "NONE"}, {0, nullptr},
};

// Each ZYN_LOCALE line of the include becomes one row, and an empty row follows the last.
constexpr LocaleListRow localelist[kLocaleListRows + 1] = {
#define ZYN_LOCALE(id, short_code, long_name, windows_id) locale_row(id, short_code, long_name, windows_id),
#include "locale_rows.inc"
#undef ZYN_LOCALE
    LocaleListRow{},
};

constexpr LocaleAlias AliasToLocale[kLocaleAliases + 1] = {
    {"Arabic", "Arabic_UnitedArabEmirates"},
    {"Bulgarian", "Bulgarian_Bulgaria"},
    {"Byelorussian", "Byelorussian_Belarus"},
    {"Chinese", "Chinese_China"},
    {"Croatian", "Croatian_Croatia"},
    {"Czech", "Czech_CzechRepublic"},
    {"Danish", "Danish_Denmark"},
    {"Dutch", "Dutch_Netherlands"},
    {"English", "English_UnitedStates"},
    {"Estonian", "Estonian_Estonia"},
    {"Finnish", "Finnish_Finland"},
    {"French", "French_France"},
    {"German", "German_Germany"},
    {"Greek", "Greek_Greece"},
    {"Hebrew", "Hebrew_Israel"},
    {"Hungarian", "Hungarian_Hungary"},
    {"Icelandic", "Icelandic_Iceland"},
    {"Italian", "Italian_Italy"},
    {"Japanese", "Japanese_Japan"},
    {"Korean", "Korean_Korea"},
    {"Latvian", "Latvian_Latvia"},
    {"Lithuanian", "Lithuanian_Lithuania"},
    {"Norwegian", "Norwegian_Norway"},
    {"Polish", "Polish_Poland"},
    {"Portuguese", "Portuguese_Portugal"},
    {"Romanian", "Romanian_Romania"},
    {"Russian", "Russian_Russia"},
    {"Serbian", "Serbian_Yugoslavia"},
    {"Slovak", "Slovak_Slovakia"},
    {"Slovakian", "Slovak_Slovakia"},
    {"Slovenian", "Slovenian_Slovenia"},
    {"Spanish", "Spanish_Spain"},
    {"Swedish", "Swedish_Sweden"},
    {"Thai", "Thai_Thailand"},
    {"Turkish", "Turkish_Turkey"},
    {"Ukrainian", "Ukrainian_Ukraine"},
    {"Vietnamese", "Vietnamese_Vietnam"},
    {nullptr, nullptr},
};

}  // extern "C"

namespace {

// Row n must carry number n, because readers index by position. The empty last row has number 0
// and is left out; were the include short of rows, it would fall inside the loop and fail the
// check.
constexpr bool locale_numbers_are_rows() {
  for (int i = 0; i < kLocaleListRows; ++i)
    if (localelist[i].number != i || localelist[i].long_length >= 32) return false;
  return true;
}
static_assert(locale_numbers_are_rows());

}  // namespace

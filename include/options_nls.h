// The national-language options (DBCS, DBCSLANG, DBCSTYPE, LOCALE, ENCODING,
// NLSCOMPATMODE): the tables that give them meaning, the resolution of a
// LOCALE value to a locale number, the two-way resolution between the
// double-byte options and the session encoding, and the establishment of the
// session's encoding and locale at the end of start-up.
//
// The tables are read by position by outside modules, so each row is a
// binary record checked below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "options_services.h"

extern "C" {

// Language table row (`db_lang`): 9 rows and an empty closing row.
struct DbLanguage {
  char name[12];
  char alias[12];
  int32_t value;  // low 4 bits: the language number; above 255: a kana variant
  int32_t mask;
};
static_assert(sizeof(DbLanguage) == 32 && offsetof(DbLanguage, value) == 24);
constexpr int kDbLanguageRows = 10;

// One language's part of a double-byte type row.
struct DbTypeLanguage {
  int32_t definition;  // the language number; -1 in the closing record
  int32_t encoding;    // the type's encoding for that language, 0 when none
  uint8_t ranges[32];  // character-range data, not read by the system
};
static_assert(sizeof(DbTypeLanguage) == 40);

// Double-byte type row (`db_type`), 24 rows.
struct DbType {
  char name[8];
  char alias[12];
  int32_t reserved20[2];
  uint32_t type_bit;
  int32_t language_mask;
  int32_t flags;           // kDbTypeMainframe: kana variants use their own encodings
  int32_t shift_length;
  uint8_t enter[4];        // enter double-byte
  uint8_t leave[4];        // return to single-byte
  DbTypeLanguage languages[6];  // language numbers 0 to 4, then the closing record
  uint8_t reserved292[4];
};
static_assert(sizeof(DbType) == 296 && offsetof(DbType, flags) == 36 && offsetof(DbType, languages) == 52);
constexpr int kDbTypeRows = 24;
constexpr int32_t kDbTypeMainframe = 0x40;

// DBCSTYPE values (`dbcstype_vals`): 10 entries and a null one; the first is
// the default.
constexpr int kDbcsTypeValues = 10;

// Locale list row (`localelist`): 92 rows and a zero closing row.
struct LocaleListRow {
  int32_t number;
  char short_code[8];
  int32_t short_length;
  char long_name[32];
  int32_t long_length;
  char32_t kernel_code[6];
  int32_t kernel_length;
  int32_t windows_id;
  int32_t reserved;
};
static_assert(sizeof(LocaleListRow) == 88 && offsetof(LocaleListRow, kernel_code) == 52 &&
              offsetof(LocaleListRow, windows_id) == 80);
constexpr int kLocaleListRows = 92;

// Locale aliases (`AliasToLocale`): 37 entries and a null one.
struct LocaleAlias {
  const char *alias;
  const char *long_name;
};
constexpr int kLocaleAliases = 37;

extern const DbLanguage db_lang[kDbLanguageRows];
extern const DbType db_type[kDbTypeRows];
extern const OptionEnum dbcstype_vals[kDbcsTypeValues + 1];
extern const LocaleListRow localelist[kLocaleListRows + 1];
extern const LocaleAlias AliasToLocale[kLocaleAliases + 1];

// The locale number (0 to 91) of a LOCALE value (long name, short code or
// alias, caseless), or -1.
int32_t wyrlocale(const char *text, int32_t length);
// Mode 0: the encoding the double-byte options give (ENCODING and the
// registry key "LXLOC.DBCSLANG" follow it); otherwise the double-byte
// options follow `encoding`. Answers the resulting encoding, `encoding`
// when nothing changes.
int32_t wyrdbcs(void *context, int32_t mode, int32_t encoding);
int32_t hyr_dbcstype(WYR_CALLBACK *record);
// 1 when the two encodings are equal or of one family, else 0.
int32_t wyrceiMatch(int32_t a, int32_t b);
// The default encoding of platform kind `kind` in the locale's row, 0 when
// no row has that locale.
int32_t wyrGetLocCei(int32_t locale, int32_t kind);
// 0 for an English locale, non-zero otherwise.
int32_t wyrIsEnglish(int32_t locale);

int32_t wyrencodingvalidate(WYR_CALLBACK *record);
int32_t wyrlocalevalidate(WYR_CALLBACK *record);
int32_t wyrlocalenotify(WYR_CALLBACK *record);
int32_t wyrnlscomnotify(WYR_CALLBACK *record);
// Settles the session's encoding and locale once the start-up
// configuration is complete, and the session's double-byte state
// (vz_double_byte_session) with them.
int32_t wyrnel(void);
// Makes a kernel locale object for `locale`, keeps it in the transcoding
// block and gives it to the kernel's journal. 0.
int32_t wyrloc2jnl(int32_t locale);


}  // extern "C"

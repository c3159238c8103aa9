// Locale objects of the national-language extension lxloc as kernel
// clients see them: the locale object `TKLocale` and its operation words,
// the byte offsets of the locale data record that the locale database
// (qelvarin) fills, the locale rows NLSValidLocName hands back, and the
// request record a kernel message module fills for NLSGetTKMsg.
//
// Records are native (kernel text in host byte order); 32-bit fields that
// share a word sit at its lower byte offset.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nls.h"

// Status codes: include/rc_nls.h (NLS_S_LANGUAGE_ONLY, NLS_S_DEFAULT_LOCALE,
// NLS_E_LOCALE_DATA, NLS_E_LOCALE_NAME) and include/rc_kernel.h (the kernel
// message statuses TK_E_NOCODE, TK_E_NOMESSAGE, TK_E_NOMSGMODULE,
// TK_E_TRACKADD).

// ---- Locale data record --------------------------------------------------------

// A text of the locale data record: a count, then up to 60 kernel
// characters. Invariant: 0 <= count <= 60.
struct NLSLocaleText {
  int64_t count;
  char32_t text[60];
};
static_assert(sizeof(NLSLocaleText) == 248);

// The locale data record is 34592 bytes in a format shared with the
// locale database; these are the fields this system reads.
#define NLS_LOCALE_RECORD_BYTES 34592
#define NLS_REC_WEEKDAY 440          // 7 full weekday names, Sunday first
#define NLS_REC_ABWEEKDAY 2176       // 7 abbreviated weekday names
#define NLS_REC_MONTH 3912           // 12 full month names, January first
#define NLS_REC_ABMONTH 6888         // 12 abbreviated month names
#define NLS_REC_DATE_STYLE0 9864     // date patterns of styles 0, 1 and 2
#define NLS_REC_DATE_STYLE1 10112
#define NLS_REC_DATE_STYLE2 10360
#define NLS_REC_DATETIME 10608       // date-time pattern
#define NLS_REC_TIME_STYLE1 10856    // time pattern of style 1
#define NLS_REC_TIME_STYLE0 11104    // time pattern of style 0
#define NLS_REC_AM 11352
#define NLS_REC_PM 11600
#define NLS_REC_GROUPING 12104       // group sizes of numbers as text ("3;3")
#define NLS_REC_DECIMAL_POINT 12352  // one kernel character
#define NLS_REC_SEPARATOR 12356      // grouping separator, one kernel character
#define NLS_REC_CURRENCY 13112       // currency symbol
#define NLS_REC_MSG_LANGUAGE 14384   // two kernel characters ("en")

// The text entry at a byte offset of a record.
inline const NLSLocaleText *nls_record_text(const void *record, size_t offset) {
  return reinterpret_cast<const NLSLocaleText *>(static_cast<const uint8_t *>(record) + offset);
}

// ---- Locale rows ----------------------------------------------------------------

// A supported or alias locale (NLSValidLocName hands back a pointer to
// one). Language and territory are the two halves of the name.
struct NLSLocaleRow {
  char32_t name[6];           // five used (en_US), zero-padded
  int64_t name_length;
  char32_t language[2];
  int64_t language_length;
  char32_t territory[2];
  int64_t territory_length;
  uint16_t lcid;              // Windows locale identifier
  uint8_t reserved66[6];
};

// A language code (ISO 639-1). Only the code is read; the name is not kept.
struct NLSLangCode {
  char32_t code[2];
  int64_t code_length;
  char32_t name[60];
  int64_t name_length;
};

// A Windows primary language identifier with its English name.
struct NLSLcidLang {
  uint16_t id;
  uint16_t reserved2;
  char32_t name[61];
  int64_t name_length;
};

// ---- Kernel message modules ---------------------------------------------------

// What a kernel message module's message operation (instance word 10,
// called as (message number, request)) fills: the message's text in
// kernel characters, cut to the capacity. The module answers 0, or a
// status when it has no such message (TK_E_NOMESSAGE) or the request is
// null (TK_E_INVALID).
struct NLSMessageRequest {
  char32_t *text;       // where the text goes
  uint64_t capacity;    // characters `text` holds
  uint64_t length;      // out: characters written
  uint64_t needed;      // out: characters of the whole text
};
typedef TKStatus (*NLSMessageOp)(int32_t number, void *argument);
#define NLS_MESSAGE_OP_WORD 10

// The fill operation of the locale database (instance word 10): fills a
// locale data record for a locale name (null and 0 for the database's
// locale of the empty name). 0, or a status when the name is unknown.
typedef TKStatus (*NLSLocaleFillOp)(void *record, const char32_t *name, uint64_t length);
#define NLS_LOCALE_FILL_WORD 10

// ---- The locale object -----------------------------------------------------------

typedef TKStatus (*NLSLocaleDestroyOp)(TKLocale *locale);
typedef TKStatus (*NLSMsgLocateOp)(TKLocale *locale, char32_t *destination, uint64_t *length);
typedef TKStatus (*NLSDateFormatOp)(TKLocale *locale, uint32_t month, uint32_t day, uint32_t year, int32_t style,
                                    char32_t *destination, uint64_t capacity, uint64_t *length);
typedef TKStatus (*NLSTimeFormatOp)(TKLocale *locale, double time, int32_t style, char32_t *destination,
                                    uint64_t capacity, uint64_t *length);
typedef TKStatus (*NLSDatetimeFormatOp)(TKLocale *locale, double datetime, int64_t unused, char32_t *destination,
                                        uint64_t capacity, uint64_t *length);
typedef TKStatus (*NLSDoubleFormatOp)(TKLocale *locale, double value, int32_t width, int32_t decimals,
                                      uint32_t flags, char32_t *destination, uint64_t capacity, uint64_t *length);
typedef TKStatus (*NLSIntfastFormatOp)(TKLocale *locale, int32_t value, int32_t width, int32_t digits,
                                       uint32_t flags, char32_t *destination, uint64_t capacity, uint64_t *length);
typedef TKStatus (*NLSIntmaxFormatOp)(TKLocale *locale, int64_t value, int32_t width, int32_t digits,
                                      uint32_t flags, char32_t *destination, uint64_t capacity, uint64_t *length);
typedef TKStatus (*NLSUintfastFormatOp)(TKLocale *locale, uint32_t value, int32_t width, int32_t digits,
                                        uint32_t flags, char32_t *destination, uint64_t capacity, uint64_t *length);
typedef TKStatus (*NLSUintmaxFormatOp)(TKLocale *locale, uint64_t value, int32_t width, int32_t digits,
                                       uint32_t flags, char32_t *destination, uint64_t capacity, uint64_t *length);
typedef TKStatus (*NLSPointerFormatOp)(TKLocale *locale, const void *value, int32_t width, uint32_t flags,
                                       char32_t *destination, uint64_t capacity, uint64_t *length);
typedef TKStatus (*NLSBufToDatetimeOp)(TKLocale *locale, const char32_t *text, int64_t length, int64_t unused,
                                       double *value, int64_t *used);
typedef TKStatus (*NLSBufToDateOp)(TKLocale *locale, const char32_t *text, int64_t length, int32_t style,
                                   int32_t *month, int32_t *day, int32_t *year, int64_t *used);
typedef TKStatus (*NLSBufToTimeOp)(TKLocale *locale, const char32_t *text, int64_t length, int32_t style,
                                   double *value, int64_t *used);
typedef TKStatus (*NLSBufToDoubleOp)(TKLocale *locale, const char32_t *text, int64_t length, double *value,
                                     int64_t *used);
typedef TKStatus (*NLSBufToIntfastOp)(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags,
                                      int32_t *value, int64_t *used);
typedef TKStatus (*NLSBufToIntmaxOp)(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags,
                                     int64_t *value, int64_t *used);
typedef TKStatus (*NLSBufToUintfastOp)(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags,
                                       uint32_t *value, int64_t *used);
typedef TKStatus (*NLSBufToUintmaxOp)(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags,
                                      uint64_t *value, int64_t *used);
// Collation keys: no collation is supported; each answers TK_E_UNSUPPORTED.
typedef TKStatus (*NLSKeyCreateOp)(TKLocale *locale, const char32_t *text, int64_t length, void *key,
                                   uint64_t capacity, uint64_t *key_length);
typedef TKStatus (*NLSKKOrderCompareOp)(TKLocale *locale, const void *key_a, uint64_t length_a, const void *key_b,
                                        uint64_t length_b, int32_t *order);
typedef TKStatus (*NLSKSOrderCompareOp)(TKLocale *locale, const void *key, uint64_t key_length,
                                        const char32_t *text, int64_t length, int32_t *order);
typedef int32_t (*NLSSSOrderCompareOp)(TKLocale *locale, const char32_t *a, int64_t length_a, const char32_t *b,
                                       int64_t length_b, int32_t mode);
typedef TKStatus (*NLSGetLocaleDataOp)(TKLocale *locale, int32_t kind, void **pointer);
typedef TKStatus (*NLSGetTKMsgOp)(TKLocale *locale, int32_t code, void *argument);

#define NLS_LOCALE_NAME_MAX 62
#define NLS_COMPARE_BLANK_PADDED 1   // NLSSSOrderCompare mode

// A locale: 66 words from the extension's pool. Words 0-35 and 62-65 are
// set by creation and never change; the record is filled once. The message
// track gains entries (under the message lock) as message modules load.
struct TKLocale {
  uint32_t tag;                       // "oven"
  uint32_t reserved4;
  const char *type;                   // "TKLocale handle"
  NLSLocaleDestroyOp release;         // NLSLocaleDestroy
  NLSExtension *nls;                  // the extension that created it
  int64_t name_length;                // 0-62
  char32_t name[NLS_LOCALE_NAME_MAX]; // words 5-35
  NLSMsgLocateOp NLSMsgLocate;        // word 36
  NLSDateFormatOp NLSDateFormat;
  NLSTimeFormatOp NLSTimeFormat;
  NLSDoubleFormatOp NLSDoubleFormat;
  NLSIntfastFormatOp NLSIntfastFormat; // word 40
  NLSIntmaxFormatOp NLSIntmaxFormat;
  NLSUintfastFormatOp NLSUintfastFormat;
  NLSUintmaxFormatOp NLSUintmaxFormat;
  NLSPointerFormatOp NLSPointerFormat;
  NLSDoubleFormatOp NLSCurrencyFormat; // word 45
  NLSDoubleFormatOp NLSPercentFormat;
  NLSBufToDatetimeOp NLSBufToDatetime;
  NLSBufToDateOp NLSBufToDate;
  NLSBufToTimeOp NLSBufToTime;
  NLSBufToDoubleOp NLSBufToDouble;    // word 50
  NLSBufToIntfastOp NLSBufToIntfast;
  NLSBufToIntmaxOp NLSBufToIntmax;
  NLSBufToUintfastOp NLSBufToUintfast;
  NLSBufToUintmaxOp NLSBufToUintmax;
  NLSKeyCreateOp NLSKeyCreate;        // word 55
  NLSKKOrderCompareOp NLSKKOrderCompare;
  NLSKSOrderCompareOp NLSKSOrderCompare;
  NLSSSOrderCompareOp NLSSSOrderCompare;
  NLSDatetimeFormatOp NLSDatetimeFormat;
  NLSGetLocaleDataOp NLSGetLocaleData; // word 60
  NLSGetTKMsgOp NLSGetTKMsg;
  uint8_t *record;                    // word 62: the locale data record
  uint64_t reserved63;
  TKMutex *msg_lock;                  // "lxloc Locale TKMSG lock"
  TKList *msg_track;                  // "lxloc Locale TKMSG track": message modules by name
};

extern "C" {

TKStatus NLSLocaleDestroy(TKLocale *locale);
TKStatus NLSMsgLocate(TKLocale *locale, char32_t *destination, uint64_t *length);
TKStatus NLSGetLocaleData(TKLocale *locale, int32_t kind, void **pointer);
int32_t NLSSSOrderCompare(TKLocale *locale, const char32_t *a, int64_t length_a, const char32_t *b,
                          int64_t length_b, int32_t mode);
TKStatus NLSKeyCreate(TKLocale *locale, const char32_t *text, int64_t length, void *key, uint64_t capacity,
                      uint64_t *key_length);
TKStatus NLSKKOrderCompare(TKLocale *locale, const void *key_a, uint64_t length_a, const void *key_b,
                           uint64_t length_b, int32_t *order);
TKStatus NLSKSOrderCompare(TKLocale *locale, const void *key, uint64_t key_length, const char32_t *text,
                           int64_t length, int32_t *order);
TKStatus NLSGetTKMsg(TKLocale *locale, int32_t code, void *argument);

// Formatting and parsing operations of the locale object.
TKStatus NLSDateFormat(TKLocale *locale, uint32_t month, uint32_t day, uint32_t year, int32_t style,
                       char32_t *destination, uint64_t capacity, uint64_t *length);
TKStatus NLSTimeFormat(TKLocale *locale, double time, int32_t style, char32_t *destination, uint64_t capacity,
                       uint64_t *length);
TKStatus NLSDatetimeFormat(TKLocale *locale, double datetime, int64_t unused, char32_t *destination,
                           uint64_t capacity, uint64_t *length);
TKStatus NLSDoubleFormat(TKLocale *locale, double value, int32_t width, int32_t decimals, uint32_t flags,
                         char32_t *destination, uint64_t capacity, uint64_t *length);
TKStatus NLSCurrencyFormat(TKLocale *locale, double value, int32_t width, int32_t decimals, uint32_t flags,
                           char32_t *destination, uint64_t capacity, uint64_t *length);
TKStatus NLSPercentFormat(TKLocale *locale, double value, int32_t width, int32_t decimals, uint32_t flags,
                          char32_t *destination, uint64_t capacity, uint64_t *length);
TKStatus NLSIntfastFormat(TKLocale *locale, int32_t value, int32_t width, int32_t digits, uint32_t flags,
                          char32_t *destination, uint64_t capacity, uint64_t *length);
TKStatus NLSIntmaxFormat(TKLocale *locale, int64_t value, int32_t width, int32_t digits, uint32_t flags,
                         char32_t *destination, uint64_t capacity, uint64_t *length);
TKStatus NLSUintfastFormat(TKLocale *locale, uint32_t value, int32_t width, int32_t digits, uint32_t flags,
                           char32_t *destination, uint64_t capacity, uint64_t *length);
TKStatus NLSUintmaxFormat(TKLocale *locale, uint64_t value, int32_t width, int32_t digits, uint32_t flags,
                          char32_t *destination, uint64_t capacity, uint64_t *length);
TKStatus NLSPointerFormat(TKLocale *locale, const void *value, int32_t width, uint32_t flags,
                          char32_t *destination, uint64_t capacity, uint64_t *length);
TKStatus NLSBufToDatetime(TKLocale *locale, const char32_t *text, int64_t length, int64_t unused, double *value,
                          int64_t *used);
TKStatus NLSBufToDate(TKLocale *locale, const char32_t *text, int64_t length, int32_t style, int32_t *month,
                      int32_t *day, int32_t *year, int64_t *used);
TKStatus NLSBufToTime(TKLocale *locale, const char32_t *text, int64_t length, int32_t style, double *value,
                      int64_t *used);
TKStatus NLSBufToDouble(TKLocale *locale, const char32_t *text, int64_t length, double *value, int64_t *used);
TKStatus NLSBufToIntfast(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags, int32_t *value,
                         int64_t *used);
TKStatus NLSBufToIntmax(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags, int64_t *value,
                        int64_t *used);
TKStatus NLSBufToUintfast(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags, uint32_t *value,
                          int64_t *used);
TKStatus NLSBufToUintmax(TKLocale *locale, const char32_t *text, int64_t length, uint32_t flags, uint64_t *value,
                         int64_t *used);

}  // extern "C"

// ---- Layout ------------------------------------------------------------------------
static_assert(offsetof(NLSLocaleRow, name_length) == 24);
static_assert(offsetof(NLSLocaleRow, language) == 32);
static_assert(offsetof(NLSLocaleRow, language_length) == 40);
static_assert(offsetof(NLSLocaleRow, territory) == 48);
static_assert(offsetof(NLSLocaleRow, territory_length) == 56);
static_assert(offsetof(NLSLocaleRow, lcid) == 64);
static_assert(sizeof(NLSLocaleRow) == 72);
static_assert(offsetof(NLSLangCode, code_length) == 8);
static_assert(offsetof(NLSLangCode, name) == 16);
static_assert(offsetof(NLSLangCode, name_length) == 256);
static_assert(sizeof(NLSLangCode) == 264);
static_assert(offsetof(NLSLcidLang, name) == 4);
static_assert(offsetof(NLSLcidLang, name_length) == 248);
static_assert(sizeof(NLSLcidLang) == 256);
static_assert(offsetof(TKLocale, type) == 1 * 8);
static_assert(offsetof(TKLocale, release) == 2 * 8);
static_assert(offsetof(TKLocale, nls) == 3 * 8);
static_assert(offsetof(TKLocale, name_length) == 4 * 8);
static_assert(offsetof(TKLocale, name) == 5 * 8);
static_assert(offsetof(TKLocale, NLSMsgLocate) == 36 * 8);
static_assert(offsetof(TKLocale, NLSIntfastFormat) == 40 * 8);
static_assert(offsetof(TKLocale, NLSCurrencyFormat) == 45 * 8);
static_assert(offsetof(TKLocale, NLSBufToDouble) == 50 * 8);
static_assert(offsetof(TKLocale, NLSKeyCreate) == 55 * 8);
static_assert(offsetof(TKLocale, NLSSSOrderCompare) == 58 * 8);
static_assert(offsetof(TKLocale, NLSDatetimeFormat) == 59 * 8);
static_assert(offsetof(TKLocale, NLSGetLocaleData) == 60 * 8);
static_assert(offsetof(TKLocale, NLSGetTKMsg) == 61 * 8);
static_assert(offsetof(TKLocale, record) == 62 * 8);
static_assert(offsetof(TKLocale, msg_lock) == 64 * 8);
static_assert(offsetof(TKLocale, msg_track) == 65 * 8);
static_assert(sizeof(TKLocale) == 66 * 8);
static_assert(NLS_REC_MSG_LANGUAGE + 8 <= NLS_LOCALE_RECORD_BYTES);

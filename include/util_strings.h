// Counted strings, decimal integer text and byte helpers: the small routines
// every component uses on (address, length) strings.
//
// Conventions of the family:
// - lengths are int32; a length of 0 is an empty string;
// - comparisons answer 0 when equal, else +/-p with p the 1-based position of
//   the first difference (negative when the first string is the smaller),
//   the shorter string extended with blanks, bytes compared unsigned;
// - a target length written as ~capacity (a negative number) asks for at
//   most `capacity` bytes followed by a NUL, so the area holds capacity + 1;
//   a non-negative target length asks for a blank-padded field;
// - search positions are 0-based, -1 when not found;
// - caseless routines fold through the upper-case table of the global
//   control block; in a double-byte session `wzstcmn` and `wzsteqn` hand
//   their arguments to the string services of destination 4.
// None allocates, blocks or keeps state. None tests for a length of -1: the
// components that must refuse it call `vvztrbk`.
#pragma once
#include <cstdint>
#include "rc_util.h"

extern "C" {

// Service-vector slots of the family (`wtbl` word = slot + 3).
constexpr int kWtblSlotWzrlchr = 320;
constexpr int kWtblSlotWzrmchr = 338;
constexpr int kVtblSlotVvztrbk = 36;
// Slots of the string services (destination 4) the caseless routines use.
constexpr int kStringServicesDestination = 4;
constexpr int kDest4SlotWzsxcmn = 65;
constexpr int kDest4SlotWzsxeqn = 66;

// Status codes of the decimal routines.

// Comparison and search.
int32_t wzstcom(const char *a, int32_t alen, const char *b, int32_t blen);
int32_t wzbcomp(const char *a, int32_t alen, const char *b, int32_t blen, int32_t pad);
int32_t wzstcmn(const char *a, int32_t alen, const char *b, int32_t blen);
int32_t wzsteqn(const char *a, int32_t alen, const char *b, int32_t blen);
int32_t wzbcup(const char *a, const char *b, int32_t length);
int32_t wzstpos(const char *s, int32_t length, int32_t byte);
int32_t wzbpos(const char *s, int32_t length, int32_t byte);
int32_t vzsetl(const char *s, int32_t length, int32_t byte);
int32_t wzstnot(const char *s, int32_t length, int32_t byte);
int32_t vzsntl(const char *s, int32_t length, int32_t byte);
int32_t wzstcsp(const char *s, int32_t length, const char *set, int32_t setlen);
int32_t wzstndx(const char *s, int32_t length, const char *pattern, int32_t patlen);
int32_t vzatl(int32_t byte, const char *s, int32_t length);

// Moves, edits and lengths.
int32_t wzstmov(const char *source, int32_t slen, char *target, int32_t tlen);
int32_t vzmp(const char *source, int32_t slen, char *target, int32_t tlen);
// Pieces follow `count` as (const char *address, int32_t length) pairs.
int32_t wzstcat(char *target, int32_t tlen, int32_t separator, int32_t count, ...);
int32_t wzbcat(char *target, int32_t capacity, int32_t separator, int32_t count, ...);
int32_t wzstdel(char *s, int32_t length, const char *set, int32_t setlen);
int32_t wzstjls(char *s, int32_t length, int32_t mode, int32_t *textlen, int32_t *offset);
void wzstrnc(char *s, int32_t length, int32_t newbyte, int32_t oldbyte);
void vzttl(char *s, int32_t length, int32_t newbyte, int32_t oldbyte);
int32_t wzstrpq(char *s, int32_t length);
int32_t wzstrip(const char *s, int32_t length);
int32_t wzbstrp(const char *s, int32_t length, int32_t byte);
int32_t wzstlen(const char *s);
int32_t wzblen(const char *s);
void vzfdl(double value, double *array, int32_t count);
void wzbmdi(const char *source, char *target, int32_t length);
void wzbzeri(char *target, int32_t length);
void vzM8(const void *source, void *target);
void vzbytrv(char *s, int32_t length);
void vzhex(const char *s, int32_t length, char *target);

// Decimal integer text.
int32_t wzrlchr(const char *text, int32_t length, int32_t sign_allowed, int32_t *used, int64_t *value);
int32_t wzrmchr(const char *text, int32_t length, int32_t sign_allowed, int32_t *used, int64_t *value);
int32_t wzcichr(int32_t value, char *target);
int32_t vzcuchr(uint32_t value, char *target);
int32_t vvzitos(uint32_t value, char *target);
int32_t vzculchr(uint64_t value, char *target);
int32_t wzclchr(int64_t value, char *field, int32_t length);
int32_t wzcmchr(int64_t value, char *field, int32_t length);
int32_t wzbltob(int64_t value, char *target, int32_t *length, const char *set);
int64_t vvzstol(const char *text);

// Fatal stop for a string routine called with the length -1; does not return.
[[noreturn]] void vvztrbk(void);

}  // extern "C"

namespace zyn {
// The larger and the smaller of two int32 values (C++ linkage: the names
// would collide with common macros and library names at global scope).
constexpr int32_t max(int32_t a, int32_t b) { return a > b ? a : b; }
constexpr int32_t min(int32_t a, int32_t b) { return a < b ? a : b; }
}  // namespace zyn

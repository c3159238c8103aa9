// Helpers for kernel-side code, exported by the file extension and linked
// into lxloc: the date-time and the time of day read from the host clock
// (with the kernel's time-zone offset and clock-change notice), the local
// time of day, in-place reversal of byte and 32-bit character strings, the
// exact decimal digits of doubles and the kernel-text buffer formatter.
// Kernel-side code may not use the host library's conversions, so these
// are its own.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "qkrn.h"
#include "rc.h"

struct TKLocale;

extern "C" {

// Seconds since 1960-01-01 GMT; `offset`, when given, receives the kernel's
// time-zone offset in seconds east of GMT (0 when the kernel has no host
// time record).
QKRN_EXPORT double tkzdtgmt(double *offset);

// Seconds since the Unix epoch with a microsecond fraction. A clock that
// went back, or more than 5 s forward, since the last notice is reported to
// the kernel's clock-change routine.
QKRN_EXPORT double bkztod(void);

// Whole seconds of the time of day at the last clock-change notice; 0 until
// the first. Accessed atomically (relaxed): two threads that see the same
// jump may both notify the kernel.
QKRN_EXPORT extern int64_t bkz_lasttime;

// The local time of day: hour, minute and seconds with a microsecond
// fraction. Null pointers are skipped. Returns 0.
QKRN_EXPORT int32_t tkztime(int32_t *hour, int32_t *minute, double *seconds);

// Reverse `count` bytes / 32-bit characters in place; counts below 2 change
// nothing. tkzbytrv returns 0.
QKRN_EXPORT int32_t tkzbytrv(void *bytes, int64_t count);
QKRN_EXPORT void tkztchrv(char32_t *chars, int64_t count);

// The exact decimal digits of the integer part of |x|, most significant
// first, as characters '0'-'9'. With `trailing_zeros` given, the integer's
// trailing zeros are counted there and neither written nor counted in
// `count`; without it they are written. |x| < 1 gives no digits. When the
// digits do not fit `room`, nothing is written, `count` (and
// `trailing_zeros`) still tell what was needed, and the result is
// TK_E_ROOM; else 0. Infinities and NaNs count as the numbers their bits
// spell (2^1024 and up: at most 309 digits). Null pointers are skipped.
QKRN_EXPORT rc_t skzfIDblToBuff(double x, char32_t *out, int64_t room, int64_t *count, int64_t *trailing_zeros);

// The exact decimal digits of the fractional part of |x|. With
// `leading_zeros` given, the zeros between the point and the first non-zero
// digit are counted there and not written; the digits from the first
// non-zero one follow, at most `wanted` of them, and `count` is the number
// written (fewer when the expansion ends). Without it, exactly `wanted`
// digits are written from the point on, the end filled with zeros. A value
// without a fractional part gives no digits (count 0, no leading zeros).
// Every digit is exact, however small the value. Returns 0.
QKRN_EXPORT rc_t skzfFDblToBuff(double x, char32_t *out, int64_t wanted, int64_t *count, int64_t *leading_zeros);

// |x| in kernel text in the form `conversion` ('e', 'f' or 'g'; 'E' and
// 'G' as with `upper`): `precision` digits after the point ("e", "f") or
// significant digits ("g", 0 taken as 1); negative means 6. Digits are
// exact and rounded half up on the first digit dropped. `decimal_point`
// separates the fraction; `alternate` keeps the point (and, in "g", the
// trailing zeros). Exponents have two digits, three from 100 on. No sign
// is written. A missing value (top 16 bits ones) is written as its name,
// "." or "._", ".A" to ".Z". When the text does not fit `room`, nothing is
// written, `written` holds the length needed and the result is TK_E_ROOM.
QKRN_EXPORT rc_t skzfDouble(double x, char32_t conversion, char32_t decimal_point, int32_t upper,
                            int32_t precision, int32_t alternate, char32_t *out, int64_t room, int64_t *written);
// The same for a long double, converted to double first.
QKRN_EXPORT rc_t skzflDouble(long double x, char32_t conversion, char32_t decimal_point, int32_t upper,
                             int32_t precision, int32_t alternate, char32_t *out, int64_t room, int64_t *written);

// printf-like formatting of kernel text into (out, room), never past the
// room and never terminated. Directives: "%" [position "$"] flags [width]
// ["." precision] [h | l | ll | L] conversion, with positions 1 to 10,
// flags " #+-0", "*" or "*n$" widths and precisions and the conversions
// % c C d i o u x X e E f g G p P s S ("s" and "S" take kernel text, with
// "h" native bytes; "S" is counted by its precision). A directive that is
// not valid is written as its own text between "<<" and ">>". `locale`
// (may be null: ".") gives the decimal point; `format_length` 0 means up
// to the terminating 0. `length` (may be null) receives the length of the
// complete text. Returns 0; TK_E_ROOM when the text did not fit (what fit
// is written, piece by piece); TK_E_NOOBJECT, with nothing written, for a
// malformed position ("0$", "11$", "*" digits without "$") or a format
// that mixes positions with arguments taken in order.
QKRN_EXPORT rc_t tkzFormatBuffV(TKLocale *locale, const char32_t *format, int64_t format_length, char32_t *out,
                                int64_t room, int64_t *length, va_list arguments);
QKRN_EXPORT rc_t tkzFormatBuff(TKLocale *locale, const char32_t *format, int64_t format_length, char32_t *out,
                               int64_t room, int64_t *length, ...);

// The formatter's conversion steps. Each writes `count` characters (or
// the digits) into (out, room) and sets `written`, or, when they do not
// fit, writes nothing, sets `written` to the length needed and returns
// TK_E_ROOM. A null text writes nothing and returns 0.
// Native bytes through the kernel's byte-to-kernel-text converter (Latin-1
// when there is no kernel).
QKRN_EXPORT rc_t skzfString(const char *text, int64_t count, char32_t *out, int64_t room, int64_t *written);
QKRN_EXPORT rc_t skzfTKString(const char32_t *text, int64_t count, char32_t *out, int64_t room, int64_t *written);
// An unsigned integer in base 2 to 16 (above 16 taken as 16, below 2 as
// 10), upper- or lower-case digits; 0 gives "0".
QKRN_EXPORT rc_t skzfIFast(uint32_t value, int32_t base, int32_t upper, char32_t *out, int64_t room,
                           int64_t *written);
QKRN_EXPORT rc_t skzfIMax(uint64_t value, int32_t base, int32_t upper, char32_t *out, int64_t room,
                          int64_t *written);

// The index of the first `character` in the first `length` characters of
// `text`; -1 when absent or when the text is null.
QKRN_EXPORT int64_t tkzspos(const char32_t *text, int64_t length, char32_t character);

}  // extern "C"

namespace zyn::fileext {

// The fraction digits as lxloc's number writers take them: the first
// `capacity` decimal positions of the fraction of |x|, exact and cut at
// the capacity, filled with "0" to it. With `leading_zeros` given, the
// zeros before the first non-zero digit are counted there (at most the
// capacity) and not written. `count` receives the characters written; a
// value without a fraction writes nothing.
void fraction_to_capacity(double x, char32_t *out, int64_t capacity, int64_t *count, int64_t *leading_zeros);

}  // namespace zyn::fileext

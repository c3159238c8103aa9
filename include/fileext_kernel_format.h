// Helpers for kernel-side code, exported by the file extension and linked
// into lxloc: the date-time and the time of day read from the host clock
// (with the kernel's time-zone offset and clock-change notice), the local
// time of day, and in-place reversal of byte and 32-bit character strings.
// Kernel-side code may not use the host library's conversions, so these
// are its own.
#pragma once
#include <stdint.h>

#include "qkrn.h"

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

}  // extern "C"

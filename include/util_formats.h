// The binary and decimal formats and informats of the utility services:
// fixed-width fields of packed and zoned decimal, big-endian integers, IEEE
// images and hexadecimal text, written from and read into doubles through
// the format request (util_services.h), and the exact decimal digits of a
// double. All are `wtbl` routines but vvzscal, which the supervisor links.
#pragma once
#include <cstdint>

#include "util_services.h"

extern "C" {

constexpr int32_t kMaxDecimals = 308;  // the largest scale 10^d a request may name

// Formats: each writes min(width, output_size) bytes (output_length) and
// answers 0, WZ_CLAMPED, WZ_DOES_NOT_FIT, WZ_FIELD_TOO_SMALL, or
// WZ_INVALID_WIDTH (nothing written) for a width outside the contract.
int32_t wzfmpd(FormatRequest *request);   // wtbl 296: packed decimal
int32_t wzfmzd(FormatRequest *request);   // wtbl 299: zoned decimal
int32_t wzfmib(FormatRequest *request);   // wtbl 294: signed big-endian integer
int32_t wzfmpib(FormatRequest *request);  // wtbl 297: unsigned big-endian integer
int32_t wzfmrb(FormatRequest *request);   // wtbl 298: leading bytes of the IEEE image
// wtbl 293: `width` upper-case hexadecimal digits of `count` bytes; mode 1
// aligns left (blank fill, leftmost digits kept), any other mode right
// (zero fill, rightmost digits kept).
int32_t wzfmhc(const void *bytes, int32_t count, int32_t width, int32_t mode, char *out);
// wtbl 295: the exact decimal digits of the integer part of |x|; answers
// their number (0 below 1 and for infinities and NaNs; at most 309).
int32_t wzfmif(double x, char *buffer);
// wtbl 292: `places` digits of the fraction part of |x|, truncated; *count
// is the number up to the last nonzero one. Answers 0.
int32_t wzfmff(double x, int32_t places, int32_t *count, char *buffer);
// x times 10^decimals under the arithmetic guard word (which it arms): an
// overflow leaves the guard's overflow bit for the caller; a scale outside
// 0..kMaxDecimals gives the ordinary missing value.
double vvzscal(double x, int32_t decimals);

// Informats: each stores the ordinary missing value first, sets
// output_length to 8 and reads min(width, input_length) bytes.
int32_t wzifmpb(FormatRequest *request);  // wtbl 306: unsigned big-endian integer, 1 to 8 bytes
int32_t wzifmib(FormatRequest *request);  // wtbl 304: two's-complement big-endian, 1 to 8 bytes
int32_t wzifmpd(FormatRequest *request);  // wtbl 307: packed decimal, up to 16 bytes
int32_t wzifmrb(FormatRequest *request);  // wtbl 308: leading bytes of an IEEE image, up to 8
int32_t wzifmzd(FormatRequest *request);  // wtbl 309: zoned decimal, up to 32 characters
int32_t wzifmzv(FormatRequest *request);  // wtbl 310: zoned decimal with its sign required
// wtbl 303: hexadecimal text; mode 0 into the double at `output`, any other
// mode into `width` bytes at `output`.
int32_t wzifmhc(const char *text, int32_t length, int32_t width, int32_t mode, void *output);

}  // extern "C"

namespace zyn::util {

// The arithmetic guard word's bits: armed before an operation that may
// overflow, overflow once it did.
constexpr uint64_t kGuardArmed = 1, kGuardOverflow = 2;
// Arms the guard word.
void guard_arm();
// Marks an overflow while the guard is armed (the software stand-in for the
// trap catcher's answer).
void guard_report_overflow();
// Keeps only the overflow bit of the word and answers it.
bool guard_overflowed();

}  // namespace zyn::util

// Unsigned integers as digits in bases 2 to 16, shared by the exported
// integer steps and the buffer formatter (which writes the digits straight
// after its sign and padding).
#pragma once
#include <stdint.h>

namespace zyn::fileext {

// 64 binary digits at most.
constexpr int kMaxUnsignedDigits = 64;

// Bases above 16 are taken as 16, bases below 2 as 10.
int clamp_base(int32_t base);

// Writes the digits of `value` just before `end` (at most
// kMaxUnsignedDigits) and returns their number; 0 gives "0".
int unsigned_digits(uint64_t value, int32_t base, bool upper, char32_t *end);

}  // namespace zyn::fileext

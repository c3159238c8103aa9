// The 64-bit big-endian image of a double, and what the foreign-form
// routines ask of it: moving a prefix of the image to and from a field,
// telling missing values from other NaNs, and clamping field lengths before
// they reach a shift. Built from shifts, so the bytes are the same on either
// byte order.
#pragma once
#include <cstdint>

#include "util_services.h"

namespace zyn::util {

// The sign bit and the fraction of an IEEE double's image.
constexpr uint64_t kSign = 0x8000000000000000ull;
constexpr uint64_t kFractionMask = 0x000FFFFFFFFFFFFFull;

inline uint64_t image_of(double value) { return __builtin_bit_cast(uint64_t, value); }
inline double double_of(uint64_t image) { return __builtin_bit_cast(double, image); }

// A field length reduced to 0..limit.
inline int32_t clamp_length(int32_t length, int32_t limit) {
  return length <= 0 ? 0 : length > limit ? limit : length;
}

// Writes the first `length` (0..8) bytes of the image.
inline void put_prefix(uint64_t image, uint8_t *field, int32_t length) {
  for (int32_t i = 0; i < length; ++i) field[i] = static_cast<uint8_t>(image >> (56 - 8 * i));
}

// Reads `length` (0..8) bytes into the top of an image of zeros.
inline uint64_t get_prefix(const uint8_t *field, int32_t length) {
  uint64_t image = 0;
  for (int32_t i = 0; i < length; ++i) image |= static_cast<uint64_t>(field[i]) << (56 - 8 * i);
  return image;
}

// What a double is to a foreign writer: a number, or a missing value with
// its index 1..28. A missing value whose code byte names no index and a NaN
// without the missing-value pattern both stand for the ordinary missing
// value, which the writers report as a replacement.
struct MissingClass {
  int index;      // 0: a number (infinities included)
  bool replaced;  // a NaN taken as the ordinary missing value
};
inline MissingClass classify(uint64_t image) {
  const bool nan = (image & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (image << 12) != 0;
  if (!nan) return {0, false};
  const uint32_t code = static_cast<uint32_t>(image >> 40) & 0xFF;
  if ((image >> 48) == 0xFFFF && code != 0) {
    const int index = 0x100 - static_cast<int>(code);
    if (index >= 1 && index <= kMissingValues) return {index, false};
  }
  return {kMissingIndexOrdinary, true};
}

inline double missing_value(int index) { return double_of(vz_missing_bits(index)); }

}  // namespace zyn::util

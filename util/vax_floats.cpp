// VAX F and D floats: a big-endian sign, excess-128 exponent and hidden-bit
// fraction (value 0.1f x 2^(exponent-128)) stored as 16-bit little-endian
// words, most significant word first. An 8-byte field is D form; any other
// length is the first bytes of the D layout (4 bytes being F form).
#include "double_image.h"
#include "util_foreign.h"

namespace zyn::util {
namespace {


// The extremes and the missing-value patterns, already in VAX byte order.
constexpr uint64_t kVaxLargestPositive = 0xFF7FFFFFFFFFE3FFull;  // pos_macbig, macbig_bottom
constexpr uint64_t kVaxLargestNegative = 0xFFFFFFFFFFFFE3FFull;  // neg_macbig, macbig_bottom
constexpr uint64_t kVaxSmallestPositive = 0x8000000000000000ull;
constexpr uint64_t kVaxSmallestNegative = 0x8080000000000000ull;
constexpr uint64_t kVaxMissingD = 0xFFFFFFFFFFFF00FFull;  // code byte in byte 6

// Swaps the two bytes of every 16-bit word of an image.
uint64_t swap_words(uint64_t image) {
  return (image & 0xFF00FF00FF00FF00ull) >> 8 | (image & 0x00FF00FF00FF00FFull) << 8;
}

// The VAX image, in VAX byte order, of a double that is a number. With an
// odd field length the last byte is the first of its big-endian pair, not
// swapped, as the reader takes it.
uint64_t vax_image(uint64_t image, int32_t length, bool *clamped) {
  const bool negative = image & kSign;
  if ((image & ~kSign) == 0) return 0;
  const int biased = static_cast<int>(image >> 52) & 0x7FF;
  const int e = biased == 0 ? -1022 : biased - 1022;  // subnormals below the range
  if (e > 127) {
    *clamped = true;
    return negative ? kVaxLargestNegative : kVaxLargestPositive;
  }
  if (e < -127) {
    *clamped = true;
    return negative ? kVaxSmallestNegative : kVaxSmallestPositive;
  }
  const uint64_t big_endian =
      (negative ? kSign : 0) | static_cast<uint64_t>(biased - 894) << 55 | (image & kFractionMask) << 3;
  uint64_t swapped = swap_words(big_endian);
  if (length & 1) {
    const int shift = 64 - 8 * length;
    swapped = (swapped & ~(0xFFull << shift)) | (big_endian & 0xFFull << shift);
  }
  return swapped;
}

// Field bytes to the big-endian D image: each whole word swapped, an odd
// last byte copied as it stands.
uint64_t vax_to_big_endian(const uint8_t *field, int32_t length) {
  uint64_t image = 0;
  for (int32_t i = 0; i < length; ++i) {
    const int target = (i ^ 1) < length ? (i ^ 1) : i;
    image |= static_cast<uint64_t>(field[i]) << (56 - 8 * target);
  }
  return image;
}

}  // namespace
}  // namespace zyn::util

using namespace zyn::util;

extern "C" {

int32_t wzcvdbl(double value, void *field, int32_t length) {
  length = clamp_length(length, 8);
  const uint64_t image = image_of(value);
  const MissingClass missing = classify(image);
  bool clamped = missing.replaced;
  uint64_t out;
  if (missing.index) {
    const uint64_t code = static_cast<uint64_t>((0x100 - missing.index) & 0xFF);
    out = length == 8 ? kVaxMissingD | code << 8
                      : static_cast<uint64_t>((0x80 - missing.index) & 0x7F) << 56 | 0x0080000000000000ull;
  } else {
    out = vax_image(image, length, &clamped);
  }
  put_prefix(out, static_cast<uint8_t *>(field), length);
  return clamped ? WZ_CLAMPED : 0;
}

double wzrvdbl(const void *field, int32_t length) {
  length = clamp_length(length, 8);
  const uint64_t image = vax_to_big_endian(static_cast<const uint8_t *>(field), length);
  const uint32_t w = static_cast<uint32_t>(image >> 32);
  const uint32_t v = static_cast<uint32_t>(image);
  const int exponent = static_cast<int>(image >> 55) & 0xFF;
  const bool negative = image & kSign;
  if (length == 8) {
    if (exponent == 0) return 0.0;
    if (w == 0xFFFFFFFFu && v >= 0xFFFFFFE4u) return missing_value(0x100 - static_cast<int>(v & 0xFF));
  } else if (exponent == 0) {
    if (!negative) return 0.0;
    // A reserved operand: the missing value whose index the writer put in
    // the first byte.
    const int index = 128 - static_cast<int>((w >> 16) & 0x7F);
    return missing_value(index >= 1 && index <= kMissingValues ? index : kMissingIndexOrdinary);
  }
  return double_of((negative ? kSign : 0) | static_cast<uint64_t>(exponent + 894) << 52 |
                   ((image >> 3) & kFractionMask));
}

}  // extern "C"

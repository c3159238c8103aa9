// System/370 hexadecimal floats and the transport float that shares their
// layout: sign bit, 7-bit excess-64 exponent of sixteen, 56-bit fraction.
// Both writers truncate to the field (no rounding); every hexadecimal float
// lies inside the double range, so the readers never clamp.
#include "double_image.h"
#include "util_foreign.h"

namespace zyn::util {
namespace {

constexpr uint64_t kHexLargest = 0x7FFFFFFFFFFFFFFFull;   // with the value's sign
constexpr uint64_t kHexSmallest = 0x0010000000000000ull;  // with the value's sign
// What the transport reader answers for a lone nonzero exponent byte that
// names no missing value: the smallest normal double plus one unit.
constexpr uint64_t kTransportLoneExponent = 0x0010000000000001ull;

// The hexadecimal image of a double that is a number. Sets *clamped when the
// value lies outside the hexadecimal range.
uint64_t hex_image(uint64_t image, bool *clamped) {
  const uint64_t sign = image & kSign;
  if ((image & ~kSign) == 0) return 0;  // both zeros; the sign is dropped
  const int biased = static_cast<int>(image >> 52) & 0x7FF;
  const int e = biased == 0 ? -1023 : biased - 1023;  // 1024 for infinities
  if (e > 251) {
    *clamped = true;
    return sign | kHexLargest;
  }
  if (e < -260) {
    *clamped = true;
    return sign | kHexSmallest;
  }
  const int r = ((e % 4) + 4) % 4;
  const int q = (e - r) / 4;
  const uint64_t fraction = ((image & kFractionMask) | (kFractionMask + 1)) << r;
  return sign | static_cast<uint64_t>(q + 65) << 56 | fraction;
}

int32_t write_hex(double value, void *field, int32_t length, uint8_t (*missing_byte)(int index)) {
  length = clamp_length(length, 8);
  const uint64_t image = image_of(value);
  const MissingClass missing = classify(image);
  uint64_t out;
  bool clamped = missing.replaced;
  if (missing.index)
    out = static_cast<uint64_t>(missing_byte(missing.index)) << 56;
  else
    out = hex_image(image, &clamped);
  put_prefix(out, static_cast<uint8_t *>(field), length);
  return clamped ? WZ_CLAMPED : 0;
}

// The double of a hexadecimal image whose exponent (already lowered by a
// normalisation, so possibly below zero) is `exponent`. The leading one is
// looked for in the fraction's first digit only: a first digit of zero reads
// as though it were one.
double hex_value(bool negative, int exponent, uint64_t fraction) {
  int s = 0;
  if (fraction & (1ull << 55))
    s = 3;
  else if (fraction & (1ull << 54))
    s = 2;
  else if (fraction & (1ull << 53))
    s = 1;
  const int unbiased = 4 * (exponent - 65) + s;
  const uint64_t bits = (fraction >> s) & kFractionMask;
  return double_of((negative ? kSign : 0) | static_cast<uint64_t>(unbiased + 1023) << 52 | bits);
}

int ibm_missing_index(uint8_t byte0) {
  for (int index = 1; index <= kMissingValues; ++index)
    if (ibm_miss[index] == byte0) return index;
  return 0;
}

int transport_missing_index(uint8_t byte0) {
  for (int index = 1; index <= kMissingValues; ++index)
    if (static_cast<uint8_t>(mv_ieee[index]) == byte0) return index;
  return 0;
}

uint8_t ibm_missing_byte(int index) { return ibm_miss[index]; }
uint8_t transport_missing_byte(int index) { return static_cast<uint8_t>(mv_ieee[index]); }

}  // namespace
}  // namespace zyn::util

using namespace zyn::util;

extern "C" {

int32_t wzcidbl(double value, void *field, int32_t length) { return write_hex(value, field, length, ibm_missing_byte); }

int32_t wzctdbl(double value, void *field, int32_t length) {
  return write_hex(value, field, length, transport_missing_byte);
}

double wzridbl(const void *field, int32_t length) {
  const uint64_t image = get_prefix(static_cast<const uint8_t *>(field), clamp_length(length, 8));
  if (image == 0) return 0.0;
  const uint8_t byte0 = static_cast<uint8_t>(image >> 56);
  if ((image & 0x00FFFFFFFFFFFFFFull) == 0)
    if (int index = ibm_missing_index(byte0)) return missing_value(index);
  return hex_value(byte0 & 0x80, byte0 & 0x7F, image & 0x00FFFFFFFFFFFFFFull);
}

double wzrtdbl(const void *field, int32_t length) {
  const uint64_t image = get_prefix(static_cast<const uint8_t *>(field), clamp_length(length, 8));
  if (image == 0) return 0.0;
  const uint8_t byte0 = static_cast<uint8_t>(image >> 56);
  uint64_t fraction = image & 0x00FFFFFFFFFFFFFFull;
  if (fraction == 0) {
    if (int index = transport_missing_index(byte0)) return missing_value(index);
    if (byte0 == 0x80) return 0.0;
    return double_of((byte0 & 0x80 ? kSign : 0) | kTransportLoneExponent);
  }
  // Unnormalised fields are normalised by whole digits. The exponent may go
  // below zero here; the value stays far inside the double range
  // (at least 16^-78), so it is kept exactly rather than cut off.
  int exponent = byte0 & 0x7F;
  while ((fraction >> 52) == 0) {
    fraction <<= 4;
    --exponent;
  }
  return hex_value(byte0 & 0x80, exponent, fraction);
}

}  // extern "C"

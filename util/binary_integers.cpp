// Big-endian integers of one to four bytes, and the transport character
// translation. The writers clamp every value to the range of the bytes they
// store and say so with WZ_CLAMPED, so a field never holds a wrapped value
// reported as success.
#include "double_image.h"
#include "util_foreign.h"

namespace zyn::util {
namespace {

// A field of more than four bytes receives four; the rest is left as it was.
constexpr int32_t kIntegerBytesMax = 4;

void put_low_bytes(uint64_t value, uint8_t *field, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) field[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint64_t get_bytes(const uint8_t *field, int32_t bytes) {
  uint64_t value = 0;
  for (int32_t i = 0; i < bytes; ++i) value = value << 8 | field[i];
  return value;
}

}  // namespace
}  // namespace zyn::util

using namespace zyn::util;

extern "C" {

int32_t wzctint(int64_t value, void *field, int32_t length) {
  const int32_t bytes = clamp_length(length, kIntegerBytesMax);
  if (bytes == 0) return 0;
  const int64_t high = (int64_t{1} << (8 * bytes - 1)) - 1;
  const int64_t low = -high - 1;
  int32_t status = 0;
  if (value > high || value < low) {
    value = value > high ? high : low;
    status = WZ_CLAMPED;
  }
  put_low_bytes(static_cast<uint64_t>(value), static_cast<uint8_t *>(field), bytes);
  return status;
}

int32_t wzctinu(uint64_t value, void *field, int32_t length) {
  const int32_t bytes = clamp_length(length, kIntegerBytesMax);
  if (bytes == 0) return 0;
  const uint64_t high = (uint64_t{1} << (8 * bytes)) - 1;
  int32_t status = 0;
  if (value > high) {
    value = high;
    status = WZ_CLAMPED;
  }
  put_low_bytes(value, static_cast<uint8_t *>(field), bytes);
  return status;
}

int64_t wzrtint(const void *field, int32_t length) {
  const int32_t bytes = clamp_length(length, kIntegerBytesMax);
  if (bytes == 0) return 0;
  const uint64_t raw = get_bytes(static_cast<const uint8_t *>(field), bytes);
  const uint64_t sign = uint64_t{1} << (8 * bytes - 1);
  return static_cast<int64_t>((raw ^ sign) - sign);
}

uint64_t wzrtinu(const void *field, int32_t length) {
  return get_bytes(static_cast<const uint8_t *>(field), clamp_length(length, kIntegerBytesMax));
}

int32_t wzctchr(const void *from, int32_t length, void *to) {
  return wztxxlt(kTableToTransport, from, to, length);
}

int32_t wzrtchr(const void *from, int32_t length, void *to) {
  return wztxxlt(kTableFromTransport, from, to, length);
}

}  // extern "C"

// The IEEE forms of a double: the stored form (cut to its field, optionally
// byte-reversed, with two codings of the missing values), the raw image, and
// the byte-sortable key made in place from an image.
#include "base_gcb.h"
#include "double_image.h"
#include "util_foreign.h"

namespace zyn::util {
namespace {

// Writes the first `length` bytes of the image, from the field's end
// backwards when reversed.
void put_image(uint64_t image, uint8_t *field, int32_t length, bool reversed) {
  for (int32_t i = 0; i < length; ++i)
    field[reversed ? length - 1 - i : i] = static_cast<uint8_t>(image >> (56 - 8 * i));
}

uint64_t get_image(const uint8_t *field, int32_t length, bool reversed) {
  uint64_t image = 0;
  for (int32_t i = 0; i < length; ++i)
    image |= static_cast<uint64_t>(field[reversed ? length - 1 - i : i]) << (56 - 8 * i);
  return image;
}

// The missing-value table's entry for a character; characters above 0x7F
// have none and stand for the ordinary missing value.
double table_entry(uint8_t c) {
  GCB *g = v_global_gcb_anchor;
  const double *table = g && g->missing_values ? static_cast<const double *>(g->missing_values) : foo;
  return table[c < 128 ? c : '.'];
}

constexpr uint8_t kNegativeZeroKey = 0x80;  // negzero: 80 00 00 00 00 00 00 00

}  // namespace
}  // namespace zyn::util

using namespace zyn::util;

extern "C" {

int32_t wzcedbl(double value, void *field, int32_t length, int32_t flags) {
  length = clamp_length(length, 8);
  uint64_t image = image_of(value);
  const uint32_t code = static_cast<uint32_t>(image >> 40) & 0xFF;
  if ((image >> 48) == 0xFFFF && code != 0) {
    uint32_t stored = code;
    if (flags & kIeeeStoredPcMissing) {
      const int index = 0x100 - static_cast<int>(code);
      stored = pcmissing[index >= 1 && index <= kMissingValues ? index : kMissingIndexOrdinary];
    }
    image = 0xFFFF000000000000ull | static_cast<uint64_t>(stored) << 40;
  }
  put_image(image, static_cast<uint8_t *>(field), length, flags & kIeeeStoredReversed);
  return 0;
}

double wzredbl(const void *field, int32_t length, int32_t flags) {
  length = clamp_length(length, 8);
  const uint64_t image = get_image(static_cast<const uint8_t *>(field), length, flags & kIeeeStoredReversed);
  if ((image >> 48) != 0xFFFF) return double_of(image);
  const uint8_t c = static_cast<uint8_t>(image >> 40);
  if (flags & kIeeeStoredPcMissing) return table_entry(static_cast<uint8_t>(~c));
  const int index = c == 0 ? kMissingIndexOrdinary : 0x100 - c;
  // A code byte that names no missing value reads as the ordinary one.
  return missing_value(index >= 1 && index <= kMissingValues ? index : kMissingIndexOrdinary);
}

int32_t wzcftrc(double value, void *field, int32_t length) {
  put_prefix(image_of(value), static_cast<uint8_t *>(field), clamp_length(length, 8));
  return 0;
}

int32_t wzrftrc(const void *field, int32_t length, double *value) {
  *value = double_of(get_prefix(static_cast<const uint8_t *>(field), clamp_length(length, 8)));
  return 0;
}

int32_t wzcsdbl(void *image, int32_t length) {
  length = clamp_length(length, 8);
  if (length == 0) return 0;
  auto *key = static_cast<uint8_t *>(image);
  if (key[0] & 0x80) {
    bool negative_zero = key[0] == kNegativeZeroKey;
    for (int32_t i = 1; i < length && negative_zero; ++i) negative_zero = key[i] == 0;
    if (negative_zero) return 0;  // already the key of +0
    for (int32_t i = 0; i < length; ++i) key[i] = static_cast<uint8_t>(~key[i]);
  } else {
    key[0] |= 0x80;
  }
  return 0;
}

int32_t wzrsdbl(void *key, int32_t length) {
  length = clamp_length(length, 8);
  if (length == 0) return 0;
  auto *image = static_cast<uint8_t *>(key);
  if (image[0] & 0x80) {
    image[0] &= 0x7F;
  } else {
    for (int32_t i = 0; i < length; ++i) image[i] = static_cast<uint8_t>(~image[i]);
  }
  return 0;
}

}  // extern "C"

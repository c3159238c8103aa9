// Byte-array helpers: fill, replicate, zero, aligned 8-byte copy, reversal
// and hexadecimal dump.
#include <cstring>

#include "util_strings.h"

extern "C" {

void vzfdl(double value, double *array, int32_t count) {
  for (int32_t i = 0; i < count; ++i) array[i] = value;
}

// Copies upward one byte at a time on purpose: a target one byte above the
// source replicates the first byte through the field.
void wzbmdi(const char *source, char *target, int32_t length) {
  volatile const char *from = source;
  for (int32_t i = 0; i < length; ++i) target[i] = from[i];
}

void wzbzeri(char *target, int32_t length) {
  if (length > 0) memset(target, 0, static_cast<size_t>(length));
}

// The widest access both addresses allow: SPARC faults on misaligned loads.
void vzM8(const void *source, void *target) {
  const auto s = reinterpret_cast<uintptr_t>(source), t = reinterpret_cast<uintptr_t>(target);
  if (((s | t) & 7) == 0) {
    memcpy(__builtin_assume_aligned(target, 8), __builtin_assume_aligned(source, 8), 8);
  } else if (((s | t) & 3) == 0) {
    memcpy(__builtin_assume_aligned(target, 4), __builtin_assume_aligned(source, 4), 8);
  } else {
    memmove(target, source, 8);
  }
}

void vzbytrv(char *s, int32_t length) {
  for (int32_t i = 0, j = length - 1; i < j; ++i, --j) {
    char c = s[i];
    s[i] = s[j];
    s[j] = c;
  }
}

void vzhex(const char *s, int32_t length, char *target) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < length; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    target[2 * i] = kDigits[b >> 4];
    target[2 * i + 1] = kDigits[b & 15];
  }
}

}  // extern "C"

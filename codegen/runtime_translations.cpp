// Run-time translations of TRANS_. The float forms are the utility
// services' writers and readers (wzcidbl, wzcvdbl, wzcedbl and their
// readers); this file only adapts them to host-double fields and keeps the
// few answers in which the generated code's contract differs:
// - a host NaN that is no missing value is out of every foreign range
//   (the largest value, clamped), not the ordinary missing value;
// - a positive value below the hexadecimal range is zero bytes;
// - the transport reader takes unnormalised fractions as they stand.
// The integer routines clamp to 32- or 16-bit limits, not the field's own.
#include "runtime_translations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "util_foreign.h"
#include "util_services.h"

namespace {

constexpr int32_t kDoubleField = 8;
constexpr uint64_t kDoubleSign = 0x8000000000000000ull;
constexpr int kHexLowestExponent = -260;  // below: outside the hexadecimal range
constexpr uint8_t kTableBlank = 0x20;

int32_t bytes_of(int32_t n) { return n < 0 ? 0 : n; }
int32_t float_length(int32_t n) { return std::clamp(n, 0, kDoubleField); }
uint64_t bits_of(double d) { return __builtin_bit_cast(uint64_t, d); }
double from_bits(uint64_t image) { return __builtin_bit_cast(double, image); }

// The host double held in the first bytes of a field (the rest zero).
double host_value(const uint8_t *source, int32_t length) {
  double value = 0;
  wzrftrc(source, float_length(length), &value);
  return value;
}

// The host double written as the first bytes of a field (cut at 8).
int32_t store_host(double value, uint8_t *destination, int32_t length) {
  return wzcftrc(value, destination, float_length(length));
}

int32_t writer_answer(int32_t utility_answer) { return utility_answer ? kTranslateClamped : 0; }

// A host value as the foreign writers are to see it: a 0xFFFF pattern with
// a code byte that names no letter is the ordinary missing value; any other
// NaN is a number out of range, given as the infinity of its sign.
double writer_value(double value) {
  const uint64_t image = bits_of(value);
  if ((image >> 48) == 0xFFFF) {
    const int index = 0x100 - static_cast<int>((image >> 40) & 0xFF);
    return index >= 1 && index <= kMissingValues ? value : from_bits(vz_missing_bits(kMissingIndexOrdinary));
  }
  if (std::isnan(value)) return image & kDoubleSign ? -HUGE_VAL : HUGE_VAL;
  return value;
}

// A positive number too small for the hexadecimal range; its negative
// counterpart is the smallest negative hexadecimal value, as the writer
// gives it.
bool below_hex_range(double value) {
  const uint64_t image = bits_of(value);
  const int biased = static_cast<int>(image >> 52) & 0x7FF;
  return !(image & kDoubleSign) && image != 0 && biased - 1023 < kHexLowestExponent;
}

int32_t to_hex(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length,
               int32_t (*writer)(double, void *, int32_t)) {
  const double value = writer_value(host_value(source, source_length));
  if (below_hex_range(value)) {
    memset(destination, 0, static_cast<size_t>(float_length(destination_length)));
    return kTranslateClamped;
  }
  return writer_answer(writer(value, destination, float_length(destination_length)));
}

// A little-endian double longer than 8 bytes holds its image in the last 8
// (the most significant byte last); the bytes before are low-order zeros.
uint8_t *swapped_image(uint8_t *field, int32_t length) {
  if (length <= kDoubleField) return field;
  memset(field, 0, static_cast<size_t>(length - kDoubleField));
  return field + (length - kDoubleField);
}
const uint8_t *swapped_image(const uint8_t *field, int32_t length) {
  return length <= kDoubleField ? field : field + (length - kDoubleField);
}

// The routines' reading of a field's copy made before the destination is
// written, so that a destination overlapping its source reads it whole
// (fields up to 64 bytes are copied on the stack).
struct SourceCopy {
  static constexpr int32_t kOnStack = 64;
  uint8_t local[kOnStack];
  std::vector<uint8_t> heap;
  const uint8_t *data;
  SourceCopy(const uint8_t *source, int32_t length, const uint8_t *destination, int32_t destination_length)
      : data(source) {
    if (length <= 0 || destination_length <= 0 || source >= destination + destination_length ||
        destination >= source + length)
      return;
    if (length <= kOnStack) {
      memcpy(local, source, static_cast<size_t>(length));
      data = local;
    } else {
      heap.assign(source, source + length);
      data = heap.data();
    }
  }
};

// An integer field read or written by significance (0 the lowest byte).
struct IntegerField {
  int32_t length;
  bool little_endian;
  int32_t at(int32_t significance) const { return little_endian ? significance : length - 1 - significance; }
};

int64_t clamp_limit(int32_t destination_length, bool is_signed, bool negative) {
  if (destination_length > 2) return !is_signed ? int64_t{vg_macuint} : negative ? vg_macnint : vg_macint;
  return !is_signed ? int64_t{vg_macushort} : negative ? vg_macnshort : vg_macshort;
}

int32_t translate_integer(const uint8_t *source, int32_t source_length, bool source_little, uint8_t *destination,
                          int32_t destination_length, bool destination_little, bool is_signed) {
  const IntegerField in{bytes_of(source_length), source_little};
  const IntegerField out{bytes_of(destination_length), destination_little};
  const SourceCopy copy(source, in.length, destination, out.length);
  const uint8_t *s = copy.data;
  const bool negative = is_signed && in.length > 0 && (s[in.at(in.length - 1)] & 0x80);
  const uint8_t fill = negative ? 0xFF : 0x00;
  bool fits = true;
  for (int32_t j = out.length; j < in.length && fits; ++j) fits = s[in.at(j)] == fill;
  if (fits && is_signed && out.length > 0 && out.length < in.length)
    fits = ((s[in.at(out.length - 1)] & 0x80) != 0) == negative;
  if (fits) {
    for (int32_t j = 0; j < out.length; ++j) destination[out.at(j)] = j < in.length ? s[in.at(j)] : fill;
    return 0;
  }
  const int64_t limit = clamp_limit(out.length, is_signed, negative);
  for (int32_t j = 0; j < out.length; ++j)
    destination[out.at(j)] = j < 8 ? static_cast<uint8_t>(static_cast<uint64_t>(limit) >> (8 * j))
                                   : (limit < 0 ? 0xFF : 0x00);
  return 1;
}

}  // namespace

extern "C" {

const int32_t vg_macint = 0x7FFFFFFF;
const int32_t vg_macnint = INT32_MIN;
const uint32_t vg_macuint = 0xFFFFFFFFu;
const int16_t vg_macshort = 0x7FFF;
const int16_t vg_macnshort = INT16_MIN;
const uint16_t vg_macushort = 0xFFFF;

const uint8_t v_ibm_miss[29] = {0x00, 0x6D, 0x80, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8,
                                0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9};
const uint8_t v_pcmissing[30] = {0x20, 0xD2, 0xD1, 0xBE, 0xBD, 0xBC, 0xBB, 0xBA, 0xB9, 0xB8,
                                 0xB7, 0xB6, 0xB5, 0xB4, 0xB3, 0xB2, 0xB1, 0xB0, 0xAF, 0xAE,
                                 0xAD, 0xAC, 0xAB, 0xAA, 0xA9, 0xA8, 0xA7, 0xA6, 0xA5, 0x00};
const uint8_t v_ieeemissing[29] = {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7, 0xF6,
                                   0xF5, 0xF4, 0xF3, 0xF2, 0xF1, 0xF0, 0xEF, 0xEE, 0xED, 0xEC,
                                   0xEB, 0xEA, 0xE9, 0xE8, 0xE7, 0xE6, 0xE5, 0xE4, 0x00};

int32_t vvgcidbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  return to_hex(source, source_length, destination, destination_length, wzcidbl);
}

int32_t vvgctdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  return to_hex(source, source_length, destination, destination_length, wzctdbl);
}

int32_t vvgcvdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  const double value = writer_value(host_value(source, source_length));
  return writer_answer(wzcvdbl(value, destination, float_length(destination_length)));
}

int32_t vvgcvbs(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  return wzcedbl(host_value(source, source_length), swapped_image(destination, destination_length),
                 float_length(destination_length), kIeeeStoredReversed);
}

int32_t vvgcvpc(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  return wzcedbl(host_value(source, source_length), swapped_image(destination, destination_length),
                 float_length(destination_length), kIeeeStoredReversed | kIeeeStoredPcMissing);
}

int32_t vmgmvdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  return store_host(host_value(source, source_length), destination, destination_length);
}

int32_t vvgcedbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length,
                 uint32_t representation) {
  if (representation & kReprPc) return vvgcvpc(source, source_length, destination, destination_length);
  if (representation & kReprSwapped) return vvgcvbs(source, source_length, destination, destination_length);
  return vmgmvdbl(source, source_length, destination, destination_length);
}

int32_t vvgridbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  return store_host(wzridbl(source, float_length(source_length)), destination, destination_length);
}

int32_t vvgrtdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  uint8_t field[kDoubleField] = {};
  memcpy(field, source, static_cast<size_t>(float_length(source_length)));
  const bool fraction_zero = std::all_of(field + 1, field + kDoubleField, [](uint8_t b) { return b == 0; });
  double value;
  if (!fraction_zero || field[0] == 0) {
    value = wzridbl(field, kDoubleField);  // a number: the same reading as the EBCDIC form's
  } else if (memchr(mv_ieee + 1, field[0], kMissingValues)) {
    value = wzrtdbl(field, kDoubleField);  // "_", "." or a letter: that missing value
  } else {
    // A lone characteristic: the hidden one alone, 16 to its power.
    const uint64_t exponent = static_cast<uint64_t>(4 * ((field[0] & 0x7F) - 65) + 1023);
    value = from_bits((field[0] & 0x80 ? kDoubleSign : 0) | exponent << 52);
  }
  return store_host(value, destination, destination_length);
}

int32_t vvgrvdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  return store_host(wzrvdbl(source, float_length(source_length)), destination, destination_length);
}

int32_t vvgrvbs(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  return store_host(wzredbl(swapped_image(source, source_length), float_length(source_length), kIeeeStoredReversed),
                    destination, destination_length);
}

int32_t vvgrvpc(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  return store_host(wzredbl(swapped_image(source, source_length), float_length(source_length),
                            kIeeeStoredReversed | kIeeeStoredPcMissing),
                    destination, destination_length);
}

int32_t vvgredbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length,
                 uint32_t representation) {
  if (representation & kReprPc) return vvgrvpc(source, source_length, destination, destination_length);
  if (representation & kReprSwapped) return vvgrvbs(source, source_length, destination, destination_length);
  return vmgmvdbl(source, source_length, destination, destination_length);
}

int32_t vvgnbint(const uint8_t *s, int32_t sl, uint8_t *d, int32_t dl) { return translate_integer(s, sl, false, d, dl, false, true); }
int32_t vvgnbinu(const uint8_t *s, int32_t sl, uint8_t *d, int32_t dl) { return translate_integer(s, sl, false, d, dl, false, false); }
int32_t vvgbsint(const uint8_t *s, int32_t sl, uint8_t *d, int32_t dl) { return translate_integer(s, sl, true, d, dl, true, true); }
int32_t vvgbsinu(const uint8_t *s, int32_t sl, uint8_t *d, int32_t dl) { return translate_integer(s, sl, true, d, dl, true, false); }
int32_t vvgsctint(const uint8_t *s, int32_t sl, uint8_t *d, int32_t dl) { return translate_integer(s, sl, false, d, dl, true, true); }
int32_t vvgsctinu(const uint8_t *s, int32_t sl, uint8_t *d, int32_t dl) { return translate_integer(s, sl, false, d, dl, true, false); }
int32_t vvgsrtint(const uint8_t *s, int32_t sl, uint8_t *d, int32_t dl) { return translate_integer(s, sl, true, d, dl, false, true); }
int32_t vvgsrtinu(const uint8_t *s, int32_t sl, uint8_t *d, int32_t dl) { return translate_integer(s, sl, true, d, dl, false, false); }

int32_t vvgtxxltr(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length,
                  const uint8_t *table) {
  const int32_t length = bytes_of(destination_length);
  const int32_t common = std::min(bytes_of(source_length), length);
  for (int32_t k = 0; k < common; ++k) destination[k] = table[source[k]];
  memset(destination + common, table[kTableBlank], static_cast<size_t>(length - common));
  return 0;
}

int32_t vvgtxxlt(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length,
                 const uint8_t *table) {
  return vvgtxxltr(source, source_length, destination, destination_length, table);
}

}  // extern "C"

// The exact decimal digits of a double: wzfmif gives the integer part,
// wzfmff the fraction part. Both work on the binary significand in integer
// arithmetic, so every digit is exact: the integer part as a big integer of
// 64-bit limbs, the fraction as a fixed-point number of three 60-bit limbs.
#include <cstring>

#include "util_formats.h"

namespace {

// The two-digit pairs "00".."99", so that digits leave two at a time.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

// Significand and exponent: |x| = significand x 2^exponent; false for
// infinities and NaNs.
bool decompose(double x, uint64_t *significand, int *exponent) {
  uint64_t bits = __builtin_bit_cast(uint64_t, x);
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return false;
  if (biased == 0) {
    *significand = fraction;
    *exponent = -1074;
  } else {
    *significand = fraction | (uint64_t{1} << 52);
    *exponent = biased - 1075;
  }
  return true;
}

// Writes the digits of v (no leading zeros; nothing for 0) and answers their number.
int32_t digits_of(uint64_t v, char *out) {
  char work[20];
  int n = 20;
  while (v >= 100) {
    unsigned pair = static_cast<unsigned>(v % 100);
    v /= 100;
    n -= 2;
    memcpy(work + n, kPairs.text + 2 * pair, 2);
  }
  if (v >= 10) {
    n -= 2;
    memcpy(work + n, kPairs.text + 2 * v, 2);
  } else if (v > 0) {
    work[--n] = static_cast<char>('0' + v);
  }
  memcpy(out, work + n, static_cast<size_t>(20 - n));
  return 20 - n;
}

// Writes exactly nine digits of v < 10^9.
void nine_digits(uint32_t v, char *out) {
  out[8] = static_cast<char>('0' + v % 10);
  uint32_t rest = v / 10;
  for (int i = 3; i >= 0; --i) {
    memcpy(out + 2 * i, kPairs.text + 2 * (rest % 100), 2);
    rest /= 100;
  }
}

constexpr uint64_t kBillion = 1000000000;

// The integer part as a big integer of 64-bit limbs, divided by 10^19 per
// pass: 10^19 lies above 2^63, so it is already normalised for division of a
// two-limb dividend by one limb with a precomputed reciprocal (two
// multiplications and two corrections instead of a 128-bit division).
// 2^1024 needs 17 limbs of 64 bits.
constexpr int kIntegerLimbs = 17;
constexpr uint64_t kTenTo19 = 10000000000000000000u;
constexpr uint64_t kTenTo19Reciprocal =
    static_cast<uint64_t>(~static_cast<unsigned __int128>(0) / kTenTo19);  // less 2^64

// (high, low) / 10^19 for high < 10^19: the quotient, and the remainder in *remainder.
inline uint64_t divide_by_ten_to_19(uint64_t high, uint64_t low, uint64_t *remainder) {
  unsigned __int128 q = static_cast<unsigned __int128>(kTenTo19Reciprocal) * high;
  q += (static_cast<unsigned __int128>(high) << 64) | low;
  uint64_t q1 = static_cast<uint64_t>(q >> 64) + 1;
  uint64_t q0 = static_cast<uint64_t>(q);
  uint64_t r = low - q1 * kTenTo19;
  // This correction is taken about as often as not: masks, not a branch.
  uint64_t over = -static_cast<uint64_t>(r > q0);
  q1 += over;
  r += over & kTenTo19;
  if (__builtin_expect(r >= kTenTo19, 0)) {
    ++q1;
    r -= kTenTo19;
  }
  *remainder = r;
  return q1;
}

// Writes exactly nineteen digits of v < 10^19.
void nineteen_digits(uint64_t v, char *out) {
  uint64_t high = v / kBillion;
  out[0] = static_cast<char>('0' + high / kBillion);
  nine_digits(static_cast<uint32_t>(high % kBillion), out + 1);
  nine_digits(static_cast<uint32_t>(v % kBillion), out + 10);
}

// The integer significand x 2^shift (shift >= 12, the value at least
// 2^64), as digits. Each sweep over the limbs divides by 10^19 twice: the
// second division works on the quotient limbs of the first as they appear,
// so the two remainder chains run side by side instead of one after the
// other (the division steps are bound by latency, not by throughput).
int32_t big_integer_digits(uint64_t significand, int shift, char *out) {
  uint64_t limbs[kIntegerLimbs] = {};
  int limb = shift / 64, offset = shift % 64;
  unsigned __int128 placed = static_cast<unsigned __int128>(significand) << offset;
  limbs[limb] = static_cast<uint64_t>(placed);
  uint64_t above = static_cast<uint64_t>(placed >> 64);
  int top = limb;
  if (above != 0) limbs[top = limb + 1] = above;
  // Groups of nineteen digits, least significant first.
  uint64_t groups[kIntegerLimbs + 2];
  int count = 0;
  while (top > 0) {
    uint64_t low = 0, high = 0;
    for (int i = top; i >= 0; --i) {
      uint64_t quotient = divide_by_ten_to_19(low, limbs[i], &low);
      limbs[i] = divide_by_ten_to_19(high, quotient, &high);
    }
    groups[count++] = low;
    groups[count++] = high;
    while (top > 0 && limbs[top] == 0) --top;
  }
  // The last sweep can leave groups of zeros above the leading digits.
  uint64_t head = limbs[0];
  while (head == 0 && count > 0) head = groups[--count];
  int32_t n = digits_of(head, out);
  for (int i = count - 1; i >= 0; --i, n += 19) nineteen_digits(groups[i], out + n);
  return n;
}

constexpr int kFractionLimbBits = 60;
constexpr uint64_t kFractionLimbMask = (uint64_t{1} << kFractionLimbBits) - 1;
constexpr int kFractionBits = 3 * kFractionLimbBits;  // exact for |x| >= 2^-128

}  // namespace

extern "C" {

int32_t wzfmif(double x, char *buffer) {
  uint64_t significand;
  int exponent;
  if (!decompose(x, &significand, &exponent) || significand == 0) return 0;
  if (exponent <= 0) {
    if (exponent <= -64) return 0;
    return digits_of(significand >> -exponent, buffer);
  }
  if (exponent <= 11) return digits_of(significand << exponent, buffer);
  return big_integer_digits(significand, exponent, buffer);
}

int32_t wzfmff(double x, int32_t places, int32_t *count, char *buffer) {
  *count = 0;
  if (places <= 0) return 0;
  memset(buffer, '0', static_cast<size_t>(places));
  uint64_t significand;
  int exponent;
  if (!decompose(x, &significand, &exponent) || exponent >= 0) return 0;
  // The fraction holds -exponent bits below the point; below 2^-128 it no
  // longer fits the three limbs and is taken as zero.
  int fraction_bits = -exponent;
  if (fraction_bits < 64) significand &= (uint64_t{1} << fraction_bits) - 1;
  if (significand == 0) return 0;
  int top_bit = 63 - __builtin_clzll(significand);
  if (top_bit - fraction_bits < -128) return 0;
  // Fixed point with kFractionBits bits: limb[0] the most significant.
  uint64_t limb[3] = {};
  int shift = kFractionBits - fraction_bits;  // 0..179 - top bits already checked
  for (int i = 0; i < 3; ++i) {
    // Bits of limb i span positions [kFractionBits - 60(i+1), kFractionBits - 60 i).
    int low = kFractionBits - kFractionLimbBits * (i + 1) - shift;
    unsigned __int128 part;
    if (low >= 64)
      part = 0;
    else if (low >= 0)
      part = significand >> low;
    else if (low > -kFractionLimbBits)
      part = static_cast<unsigned __int128>(significand) << -low;
    else
      part = 0;
    limb[i] = static_cast<uint64_t>(part) & kFractionLimbMask;
  }
  // Nine digits per pass: the carry out of the top limb after a
  // multiplication by 10^9.
  int32_t written = 0, last_nonzero = 0;
  while (written < places && (limb[0] | limb[1] | limb[2]) != 0) {
    uint64_t carry = 0;
    for (int i = 2; i >= 0; --i) {
      unsigned __int128 product = static_cast<unsigned __int128>(limb[i]) * kBillion + carry;
      limb[i] = static_cast<uint64_t>(product) & kFractionLimbMask;
      carry = static_cast<uint64_t>(product >> kFractionLimbBits);
    }
    char group[9];
    nine_digits(static_cast<uint32_t>(carry), group);
    int32_t take = places - written < 9 ? places - written : 9;
    memcpy(buffer + written, group, static_cast<size_t>(take));
    for (int32_t k = take - 1; k >= 0; --k) {
      if (group[k] != '0') {
        last_nonzero = written + k + 1;
        break;
      }
    }
    written += take;
  }
  *count = last_nonzero;
  return 0;
}

}  // extern "C"

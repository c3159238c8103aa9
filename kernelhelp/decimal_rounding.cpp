// The double nearest to a decimal number of at most 19 digits under a
// power of ten within 10^+-27, decided on exact integers: the shared step
// of the double readers of lxloc and of the utility layer's informat.
#include <bit>
#include <cmath>
#include <cstring>

#include "kernelhelp_decimal.h"

namespace zyn::kernelhelp {

namespace {

// 5^0 ... 5^27: every one below 2^63.
constexpr uint64_t kPow5[28] = {
    1ull,
    5ull,
    25ull,
    125ull,
    625ull,
    3125ull,
    15625ull,
    78125ull,
    390625ull,
    1953125ull,
    9765625ull,
    48828125ull,
    244140625ull,
    1220703125ull,
    6103515625ull,
    30517578125ull,
    152587890625ull,
    762939453125ull,
    3814697265625ull,
    19073486328125ull,
    95367431640625ull,
    476837158203125ull,
    2384185791015625ull,
    11920928955078125ull,
    59604644775390625ull,
    298023223876953125ull,
    1490116119384765625ull,
    7450580596923828125ull,
};

using u128 = unsigned __int128;

// 2^(127 + L) / 5^k rounded down, where 5^k has L bits: the 128 leading
// bits of 1/5^k, the first one set, for k = 0 ... 27, by long division.
struct Reciprocals {
  u128 r[28];
  constexpr Reciprocals() : r{} {
    for (int k = 0; k < 28; ++k) {
      uint64_t d = kPow5[k];
      int bits = 64 - std::countl_zero(d);
      u128 q = 0;
      uint64_t rest = 1;
      for (int i = 0; i < 127 + bits; ++i) {
        rest <<= 1;
        q <<= 1;
        if (rest >= d) {
          rest -= d;
          q |= 1;
        }
      }
      r[k] = q;
    }
  }
};
constexpr Reciprocals kReciprocals;

// The normal double nearest to (h + f) x 2^e, ties to even, where h lies
// in [2^62, 2^64) and the fraction f in [0, 1) is known only as zero or
// not (`inexact`).
[[gnu::always_inline]] inline double round_to_double(uint64_t h, bool inexact, int64_t e) {
  int shift = (h >> 63) ? 11 : 10;
  uint64_t mantissa = h >> shift;
  uint64_t rest = h & ((uint64_t{1} << shift) - 1);
  uint64_t half = uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (inexact || (mantissa & 1)))) {
    if (++mantissa == uint64_t{1} << 53) {
      mantissa >>= 1;
      ++shift;
    }
  }
  uint64_t biased = static_cast<uint64_t>(e + shift + 52 + 1023);
  uint64_t bits = biased << 52 | (mantissa & ((uint64_t{1} << 52) - 1));
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

// m x 10^p = m x 5^p x 2^p. For p >= 0 the product with 5^p is an exact
// 128-bit integer. For p < 0, m times the leading 128 bits of 1/5^-p falls
// short of the exact quotient by less than one unit of the product's low
// word, which decides the rounding unless the kept bits lie right on a
// halfway point or the middle word could carry; those few numbers are
// divided exactly, their remainder telling an exact quotient from one
// just above. Either way the rounding to 53 bits is decided on exact
// integers. The result lies between 10^-27 and 2^64 x 10^27, well inside
// the normal doubles.
double nearest_double(uint64_t m, int power) {
  if (m == 0) return 0.0;
  if (power >= 0) {
    u128 product = static_cast<u128>(m) * kPow5[power];
    uint64_t high = static_cast<uint64_t>(product >> 64), low = static_cast<uint64_t>(product);
    if (high == 0 && low < (uint64_t{1} << 53)) return std::ldexp(static_cast<double>(low), power);
    int c = high ? std::countl_zero(high) : 64 + std::countl_zero(low);
    u128 n = product << c;
    return round_to_double(static_cast<uint64_t>(n >> 64), static_cast<uint64_t>(n) != 0, power + 64 - c);
  }
  int k = -power;
  uint64_t d = kPow5[k];
  int d_bits = 64 - std::countl_zero(d);
  int c = std::countl_zero(m);
  uint64_t normal = m << c;
  // m x 2^c x r x 2^-(127 + L + k) = m x 10^-k, with the 192-bit product
  // seen as its top word h, middle word and low word.
  u128 r = kReciprocals.r[k];
  u128 low_part = static_cast<u128>(normal) * static_cast<uint64_t>(r);
  u128 high_part = static_cast<u128>(normal) * static_cast<uint64_t>(r >> 64) + (low_part >> 64);
  uint64_t h = static_cast<uint64_t>(high_part >> 64), middle = static_cast<uint64_t>(high_part);
  int shift = (h >> 63) ? 11 : 10;
  uint64_t rest = h & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
  bool settled = middle != ~uint64_t{0} && !(rest == half && middle == 0 && static_cast<uint64_t>(low_part) == 0);
  if (settled) return round_to_double(h, true, 1 - c - d_bits - k);
  // The numerator m x 2^s has d_bits + 63 bits: its high word is below d
  // and the quotient lies in (2^62, 2^64).
  int s = d_bits + 63 - (64 - c);
  u128 n = static_cast<u128>(m) << s;
  uint64_t q = static_cast<uint64_t>(n / d);
  bool inexact = n % d != 0;
  return round_to_double(q, inexact, static_cast<int64_t>(power) - s);
}

}  // namespace zyn::kernelhelp

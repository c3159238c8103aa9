// The double nearest to a decimal number of at most 19 digits under a
// power of ten from 10^-54 to 10^27, decided on exact integers: the shared
// step of the double readers of lxloc and of the utility layer's informat.
#include <bit>
#include <cmath>
#include <cstring>

#include "kernelhelp_decimal.h"

namespace zyn::kernelhelp {

namespace {

using u128 = unsigned __int128;

// 5^k for k = 0 ... 54 (5^54 is below 2^126), its bit count L, and
// 2^(127 + L) / 5^k rounded down: the 128 leading bits of 1/5^k, the first
// one set, by long division.
struct PowersOfFive {
  u128 power[-kLeastNearestDoublePower + 1];
  int bits[-kLeastNearestDoublePower + 1];
  u128 reciprocal[-kLeastNearestDoublePower + 1];
  constexpr PowersOfFive() : power{}, bits{}, reciprocal{} {
    u128 p = 1;
    for (int k = 0; k <= -kLeastNearestDoublePower; ++k, p *= 5) {
      power[k] = p;
      int length = 0;
      for (u128 v = p; v; v >>= 1) ++length;
      bits[k] = length;
      u128 q = 0, rest = 1;
      for (int i = 0; i < 127 + length; ++i) {
        rest <<= 1;
        q <<= 1;
        if (rest >= p) {
          rest -= p;
          q |= 1;
        }
      }
      reciprocal[k] = q;
    }
  }
};
constexpr PowersOfFive kFives;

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
// halfway point or the middle word could carry. Up to 10^-27 those few
// numbers are divided exactly, their remainder telling an exact quotient
// from one just above; below it they are left to the caller. The result
// lies between 10^-54 and 2^64 x 10^27, well inside the normal doubles.
bool nearest_double(uint64_t m, int power, double *out) {
  if (power < kLeastNearestDoublePower || power > kNearestDoublePower) return false;
  if (m == 0) {
    *out = 0.0;
    return true;
  }
  if (power >= 0) {
    u128 product = static_cast<u128>(m) * static_cast<uint64_t>(kFives.power[power]);
    uint64_t high = static_cast<uint64_t>(product >> 64), low = static_cast<uint64_t>(product);
    if (high == 0 && low < (uint64_t{1} << 53)) {
      *out = std::ldexp(static_cast<double>(low), power);
      return true;
    }
    int c = high ? std::countl_zero(high) : 64 + std::countl_zero(low);
    u128 n = product << c;
    *out = round_to_double(static_cast<uint64_t>(n >> 64), static_cast<uint64_t>(n) != 0, power + 64 - c);
    return true;
  }
  int k = -power;
  int d_bits = kFives.bits[k];
  int c = std::countl_zero(m);
  uint64_t normal = m << c;
  // m x 2^c x r x 2^-(127 + L + k) = m x 10^-k, with the 192-bit product
  // seen as its top word h, middle word and low word.
  u128 r = kFives.reciprocal[k];
  u128 low_part = static_cast<u128>(normal) * static_cast<uint64_t>(r);
  u128 high_part = static_cast<u128>(normal) * static_cast<uint64_t>(r >> 64) + (low_part >> 64);
  uint64_t h = static_cast<uint64_t>(high_part >> 64), middle = static_cast<uint64_t>(high_part);
  int shift = (h >> 63) ? 11 : 10;
  uint64_t rest = h & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
  bool settled = middle != ~uint64_t{0} && !(rest == half && middle == 0 && static_cast<uint64_t>(low_part) == 0);
  if (settled) {
    *out = round_to_double(h, true, 1 - c - d_bits - k);
    return true;
  }
  if (k > kNearestDoublePower) return false;
  // The numerator m x 2^s has d_bits + 63 bits (at most 126): the quotient
  // by 5^k lies in (2^62, 2^64).
  uint64_t d = static_cast<uint64_t>(kFives.power[k]);
  int s = d_bits + 63 - (64 - c);
  u128 n = static_cast<u128>(m) << s;
  uint64_t q = static_cast<uint64_t>(n / d);
  bool inexact = n % d != 0;
  *out = round_to_double(q, inexact, static_cast<int64_t>(power) - s);
  return true;
}

}  // namespace zyn::kernelhelp

// The double nearest to a decimal number of at most 19 digits under a
// power of ten from 10^-54 to 10^27, decided on exact integers: the shared
// step of the double readers of lxloc and of the utility layer's informat.
// The common fraction is decided inline (include/kernelhelp_decimal.h);
// these are the table and the other cases.
#include <cmath>

#include "kernelhelp_decimal.h"

namespace zyn::kernelhelp::decimal {

constexpr PowersOfFive kFives;

// m x 10^p = m x 5^p x 2^p. For p >= 0 the product with 5^p is an exact
// 128-bit integer. For p < 0 the inline step answered unless the kept bits
// lie on a halfway point or the middle word could carry: up to 10^-27 those
// few numbers are divided exactly, their remainder telling an exact
// quotient from one just above; below it they are left to the caller. The
// result lies between 10^-54 and 2^64 x 10^27, well inside the normal
// doubles.
bool nearest_double_rest(uint64_t m, int power, double *out) {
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
  const int k = -power;
  if (k > kNearestDoublePower) return false;
  // The numerator m x 2^s has d_bits + 63 bits (at most 126): the quotient
  // by 5^k lies in (2^62, 2^64).
  const int c = std::countl_zero(m);
  uint64_t d = static_cast<uint64_t>(kFives.power[k]);
  int s = kFives.bits[k] + 63 - (64 - c);
  u128 n = static_cast<u128>(m) << s;
  uint64_t q = static_cast<uint64_t>(n / d);
  bool inexact = n % d != 0;
  *out = round_to_double(q, inexact, static_cast<int64_t>(power) - s);
  return true;
}

}  // namespace zyn::kernelhelp::decimal

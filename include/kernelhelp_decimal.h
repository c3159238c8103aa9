// Decimal-to-double rounding shared by the number readers of lxloc and of
// the utility layer. The common case (a fraction whose rounding the leading
// 128 bits of 1/5^k decide) is inline, for the readers' loops; the rest is
// kernelhelp/decimal_rounding.cpp.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace zyn::kernelhelp {

// The powers of ten nearest_double takes: 5^27 is the largest power of 5
// below 2^63, and 5^54 still leaves 1/5^54 two bits of room in 128.
constexpr int kNearestDoublePower = 27;
constexpr int kLeastNearestDoublePower = -54;

namespace decimal {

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
extern const PowersOfFive kFives;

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

// The cases the inline step leaves: powers from 0 up, a zero m, and
// fractions too close to a halfway point to tell from 128 bits.
bool nearest_double_rest(uint64_t m, int power, double *out);

}  // namespace decimal

// The double nearest to m x 10^power, ties to even, into *out: always
// answered for -27 <= power <= 27; for -54 <= power < -27 unless m x
// 10^power lies too close to a halfway point between doubles to tell
// without an exact division (about one number in a thousand); never
// otherwise. False when not answered.
//
// For power < 0: m x 10^-k = m x 2^-k / 5^k; m times the leading 128 bits
// of 1/5^k falls short of the exact quotient by less than one unit of the
// product's low word, which decides the rounding unless the kept bits lie
// right on a halfway point or the middle word could carry.
[[gnu::always_inline]] inline bool nearest_double(uint64_t m, int power, double *out) {
  using decimal::kFives;
  using decimal::u128;
  if (power < 0 && power >= kLeastNearestDoublePower && m != 0) {
    const int k = -power;
    const int c = std::countl_zero(m);
    const uint64_t normal = m << c;
    // m x 2^c x r x 2^-(127 + L + k) = m x 10^-k, with the 192-bit product
    // seen as its top word h, middle word and low word.
    const u128 r = kFives.reciprocal[k];
    const u128 low_part = static_cast<u128>(normal) * static_cast<uint64_t>(r);
    const u128 high_part = static_cast<u128>(normal) * static_cast<uint64_t>(r >> 64) + (low_part >> 64);
    const uint64_t h = static_cast<uint64_t>(high_part >> 64), middle = static_cast<uint64_t>(high_part);
    const int shift = (h >> 63) ? 11 : 10;
    const uint64_t rest = h & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
    if (middle != ~uint64_t{0} && !(rest == half && middle == 0 && static_cast<uint64_t>(low_part) == 0)) {
      *out = decimal::round_to_double(h, true, 1 - c - kFives.bits[k] - k);
      return true;
    }
  }
  return decimal::nearest_double_rest(m, power, out);
}

}  // namespace zyn::kernelhelp

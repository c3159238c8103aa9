// Exact rounding of a decimal number of at most 28 significant digits to
// the nearest double. The reader's double arithmetic lands within a few
// units in the last place; here the decimal value M x 10^p is compared with
// the halfway point (2m + 1) x 2^(q-1) above a double m x 2^q, both sides
// brought to integers by powers of 5 and 2, and the candidate moved until
// neither halfway point around it is passed. Numbers of at most 19 digits
// under a small power are rounded straight from one 128-bit product or
// quotient.
#include "exact_rounding.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace zyn::nls {

namespace {

// An unsigned integer of up to kLimbs 32-bit limbs, least significant
// first. The largest operand compared is below 2^1000: a 94-bit M times
// 5^352 or 2^760, or a 54-bit halfway numerator shifted by up to 1,100 bits.
constexpr int kLimbs = 72;

struct Big {
  uint32_t limb[kLimbs];
  int used;  // limbs in use; limb[used-1] != 0 unless used == 0
};

void big_set(Big &b, uint64_t v) {
  b.used = 0;
  while (v) {
    b.limb[b.used++] = static_cast<uint32_t>(v);
    v >>= 32;
  }
}

void big_mul_small(Big &b, uint32_t m) {
  uint64_t carry = 0;
  for (int i = 0; i < b.used; ++i) {
    uint64_t t = static_cast<uint64_t>(b.limb[i]) * m + carry;
    b.limb[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  if (carry && b.used < kLimbs) b.limb[b.used++] = static_cast<uint32_t>(carry);
}

void big_add_small(Big &b, uint64_t v) {
  for (int i = 0; v && i < kLimbs; ++i) {
    if (i == b.used) b.limb[b.used++] = 0;
    uint64_t t = static_cast<uint64_t>(b.limb[i]) + (v & 0xFFFFFFFFu);
    b.limb[i] = static_cast<uint32_t>(t);
    v = (v >> 32) + (t >> 32);
  }
}

void big_mul_pow5(Big &b, int64_t n) {
  for (; n >= 13; n -= 13) big_mul_small(b, 1220703125u);  // 5^13
  uint32_t m = 1;
  for (; n > 0; --n) m *= 5;
  if (m != 1) big_mul_small(b, m);
}

void big_shift_left(Big &b, int64_t bits) {
  if (b.used == 0 || bits <= 0) return;
  int words = static_cast<int>(bits / 32);
  int rest = static_cast<int>(bits % 32);
  int n = b.used + words + 1;
  if (n > kLimbs) n = kLimbs;
  for (int i = n - 1; i >= 0; --i) {
    int src = i - words;
    uint64_t hi = src >= 0 && src < b.used ? b.limb[src] : 0;
    uint64_t lo = src - 1 >= 0 && src - 1 < b.used ? b.limb[src - 1] : 0;
    b.limb[i] = rest ? static_cast<uint32_t>((hi << rest) | (lo >> (32 - rest))) : static_cast<uint32_t>(hi);
  }
  b.used = n;
  while (b.used && b.limb[b.used - 1] == 0) --b.used;
}

int big_compare(const Big &a, const Big &b) {
  if (a.used != b.used) return a.used < b.used ? -1 : 1;
  for (int i = a.used - 1; i >= 0; --i)
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  return 0;
}

// m and q with d = m x 2^q for a finite non-negative double.
void split(double d, uint64_t &m, int64_t &q) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  int64_t biased = static_cast<int64_t>((bits >> 52) & 0x7FF);
  m = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0) {
    q = -1074;
  } else {
    m |= uint64_t{1} << 52;
    q = biased - 1075;
  }
}

// The sign of M x 10^p - (the halfway point between d and the next double up).
int compare_halfway_above(const Big &digits, int64_t p, double d) {
  uint64_t m;
  int64_t q;
  split(d, m, q);
  Big lhs = digits;
  Big rhs;
  big_set(rhs, 2 * m + 1);
  if (p >= 0)
    big_mul_pow5(lhs, p);
  else
    big_mul_pow5(rhs, -p);
  // Powers of two: lhs carries 2^p, rhs 2^(q-1).
  int64_t diff = p - (q - 1);
  if (diff > 0)
    big_shift_left(lhs, diff);
  else
    big_shift_left(rhs, -diff);
  return big_compare(lhs, rhs);
}

bool odd(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits & 1;
}

}  // namespace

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

// (n_high x 2^64 + n_low) / d and the remainder, for n_high < d: one
// hardware division where the processor has a 128-by-64 one.
uint64_t divide(uint64_t n_high, uint64_t n_low, uint64_t d, uint64_t *remainder) {
#if defined(__x86_64__)
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(n_low), "d"(n_high), "rm"(d) : "cc");
  *remainder = r;
  return q;
#else
  u128 n = static_cast<u128>(n_high) << 64 | n_low;
  *remainder = static_cast<uint64_t>(n % d);
  return static_cast<uint64_t>(n / d);
#endif
}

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
double nearest_small_power(uint64_t m, int power) {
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
  uint64_t remainder;
  uint64_t q = divide(static_cast<uint64_t>(n >> 64), static_cast<uint64_t>(n), d, &remainder);
  return round_to_double(q, remainder != 0, static_cast<int64_t>(power) - s);
}

double round_decimal_exactly(double candidate, uint64_t high, int low_digits, uint64_t low, int64_t power) {
  Big digits;
  big_set(digits, high);
  for (int i = 0; i < low_digits; ++i) big_mul_small(digits, 10);
  big_add_small(digits, low);
  double x = candidate;
  // The candidate is a few units away at most; the bound only keeps a
  // mistaken caller from looping long.
  for (int step = 0; step < 64; ++step) {
    double up = std::nextafter(x, INFINITY);
    int c = compare_halfway_above(digits, power, x);
    if (c > 0 || (c == 0 && odd(x))) {
      x = up;
      continue;
    }
    if (x > 0) {
      double down = std::nextafter(x, 0.0);
      c = compare_halfway_above(digits, power, down);
      if (c < 0 || (c == 0 && odd(x))) {
        x = down;
        continue;
      }
    }
    break;
  }
  return x;
}

}  // namespace zyn::nls

// Exact rounding of a decimal number of at most 28 significant digits to
// the nearest double. The reader's double arithmetic lands within a few
// units in the last place; here the decimal value M x 10^p is compared with
// the halfway point (2m + 1) x 2^(q-1) above a double m x 2^q, both sides
// brought to integers by powers of 5 and 2, and the candidate moved until
// neither halfway point around it is passed.
#include "exact_rounding.h"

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

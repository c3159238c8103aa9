// The arithmetic guard word (word 16 of the global control block) and the
// scaling by a power of ten that the formats do under it. Overflow is
// detected in software, before the operation that would overflow: the
// supervisor thread runs with overflow traps on natively and off under
// emulation, and neither may decide a result.
#include <cfloat>
#include <cmath>

#include "base_gcb.h"
#include "guard_word.h"
#include "util_formats.h"
#include "util_quad.h"

namespace {

// The unbiased exponent field of a finite double: ilogb for a normal
// number, and above it (-1023) for a subnormal one, so a sum of them never
// makes a product look smaller than it is. Read from the bits, as a call
// of ilogb costs more than the product.
int raw_exponent(double x) { return static_cast<int>((__builtin_bit_cast(uint64_t, x) >> 52) & 0x7FF) - 1023; }

// x * p for finite x and p > 0, or false when the rounded product would be
// infinite. Near the top of the range the product is formed a quarter at a
// time, where it cannot overflow, and compared with a quarter of the
// largest double: scaling by a power of two commutes with the rounding.
bool multiply_without_overflow(double x, double p, double *out) {
  if (x == 0) {
    *out = x * p;
    return true;
  }
  int exponents = raw_exponent(x) + raw_exponent(p);
  if (exponents <= DBL_MAX_EXP - 4) {
    *out = x * p;
    return true;
  }
  if (exponents >= DBL_MAX_EXP) return false;
  double quarter = (x * 0.25) * p;
  if (std::fabs(quarter) > DBL_MAX * 0.25) return false;
  *out = quarter * 4;
  return true;
}

}  // namespace

namespace zyn::util {

void guard_arm() { *guard_word() = kGuardArmed; }

bool guard_overflowed() {
  uint64_t *word = guard_word();
  *word &= kGuardOverflow;
  return (*word & kGuardOverflow) != 0;
}

void guard_report_overflow() {
  uint64_t *word = guard_word();
  if (*word & kGuardArmed) *word = kGuardArmed | kGuardOverflow;
}

double quad_to_double(zyn_quad q, bool *overflow) {
  // 2^1024 - 2^970: the halfway point above the largest double, from which
  // on the nearest double is infinity.
  constexpr zyn_quad kOverflowsAt = quad_from_halves(0x43feffffffffffffull, 0xf800000000000000ull);
  constexpr zyn_quad kSmallestNormal = quad_from_halves(0x3c01000000000000ull, 0);
  *overflow = false;
  zyn_quad magnitude = q < 0 ? -q : q;
  if (magnitude >= kOverflowsAt) {
    *overflow = true;
    return 0;
  }
  if (magnitude < kSmallestNormal) return q < 0 ? -0.0 : 0.0;
  return static_cast<double>(q);
}

}  // namespace zyn::util

extern "C" double vvzscal(double x, int32_t decimals) {
  // Armed for every call, so that the word always speaks of this one.
  zyn::util::guard_arm();
  if (decimals < 0 || decimals > kMaxDecimals) return ordinary_missing();
  if (decimals == 0 || std::isnan(x)) return x;
  double scaled;
  if (std::isinf(x) || !multiply_without_overflow(x, vvzpow10[decimals], &scaled)) {
    zyn::util::guard_report_overflow();
    scaled = x < 0 ? -HUGE_VAL : HUGE_VAL;
  }
  return scaled;
}

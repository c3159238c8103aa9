// The digit machinery behind skzfIDblToBuff and skzfFDblToBuff, shared
// with the double formatter so that it can take digits as it needs them
// instead of asking for a fixed number up front.
#pragma once
#include <stdint.h>

namespace zyn::fileext {

// A double as significand * 2^exponent; the significand is below 2^53.
struct DoubleParts {
  uint64_t significand;
  int exponent;
};
DoubleParts split_double(double x);

// Room for the integer digits of any double, infinities and NaNs included
// (their bits read as numbers below 2^1025: 309 digits).
constexpr int kMaxIntegerDigits = 320;
// 1025 bits of integer or 1074 bits of fraction, in 32-bit limbs.
constexpr int kMaxLimbs = 34;

// Writes the integer digits of |x| at the end of `area` (kMaxIntegerDigits
// characters) and returns their number; they start at
// area + kMaxIntegerDigits - result. 0 when |x| < 1.
int integer_digits(double x, char32_t *area);

// The decimal digits of the fractional part of |x|, one at a time, exact to
// the last one. Nothing is allocated: the working number lives inside.
class FractionDigits {
 public:
  explicit FractionDigits(double x);
  // The next digit (0-9), or -1 once the expansion has ended. The one- and
  // two-word cases are inline: a formatter takes a handful of digits.
  int next() {
    if (small_) {
      if (fixed_ == 0) return -1;
      fixed_ *= 10;
      const int digit = static_cast<int>(fixed_ >> 60);
      fixed_ &= (uint64_t{1} << 60) - 1;
      return digit;
    }
    if (medium_) {
      if (wide_ == 0) return -1;
      wide_ *= 10;
      const int digit = static_cast<int>(wide_ >> 124);
      wide_ &= (static_cast<unsigned __int128>(1) << 124) - 1;
      return digit;
    }
    return next_long();
  }
  // Skips the zeros before the first non-zero digit and returns how many;
  // 0 when the fraction is zero.
  int64_t skip_zeros();
  // True when no digit is left (a zero fraction has none at all).
  bool empty() const;

 private:
  bool refill();
  int next_long();

  // Fractions with at most 60 bits: a fixed-point number over 2^60; with
  // at most 124 bits: one over 2^124 (`medium_`).
  bool small_ = false;
  bool medium_ = false;
  uint64_t fixed_ = 0;
  unsigned __int128 wide_ = 0;
  // Longer fractions: limb_[low_ .. limbs_) over 2^(32 * limbs_), least
  // significant first (the limbs below low_ are zero); group_ holds the
  // nine digits of the last pass, of which group_used_ are taken and
  // group_size_ are real (the final group ends at its last non-zero digit).
  uint32_t limb_[kMaxLimbs];  // the first limbs_ are set
  int limbs_ = 0;
  int low_ = 0;
  char group_[9];
  int group_used_ = 0;
  int group_size_ = 0;
};

}  // namespace zyn::fileext

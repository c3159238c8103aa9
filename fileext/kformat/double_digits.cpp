// Exact decimal digits of a double's integer part and of its fractional
// part, from the bits alone: kernel-side code may not call the host
// library's conversions, and the formatter rounds these digits itself, so
// they must be exact and never rounded.
//
// A finite double is m * 2^p with an integer significand m < 2^53. Its
// integer part m * 2^p (p >= 0) or m >> -p needs at most 1025 bits and
// yields at most 309 digits; its fraction f / 2^k (k = -p <= 1074) ends
// after exactly k decimal places. Small cases run in one 64-bit word (or,
// for fractions of up to 124 bits, a 128-bit one); the rest in arrays of
// 32-bit limbs, nine decimal digits per pass (a limb times 10^9 plus a
// carry, or a remainder times 2^32 plus a limb, stays below 2^64).
#include <fileext_kernel_format.h>
#include <rc_kernel.h>

#include <string.h>

#include "double_digits.h"
#include "integer_digits.h"

namespace zyn::fileext {
namespace {

constexpr uint64_t kBillion = 1000000000u;

}  // namespace

DoubleParts split_double(double x) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  // Subnormals have no hidden bit and the exponent of the smallest normal.
  // Infinities and NaNs keep the largest exponent: their bits read as a
  // number of 2^1024 or more.
  if (biased == 0) return {mantissa, -1074};
  return {mantissa | (uint64_t{1} << 52), biased - 1075};
}

int integer_digits(double x, char32_t *area) {
  const DoubleParts d = split_double(x);
  char32_t *end = area + kMaxIntegerDigits;
  char32_t *p = end;
  if (d.exponent <= 11) {
    // The integer part fits one word (2^53 << 11 < 2^64).
    uint64_t v = d.exponent >= 0 ? d.significand << d.exponent
                 : d.exponent > -64 ? d.significand >> -d.exponent
                                    : 0;
    return v == 0 ? 0 : unsigned_digits(v, 10, false, end);
  }
  // m * 2^p in limbs, least significant first.
  uint32_t limb[kMaxLimbs] = {};
  const int word = d.exponent / 32, shift = d.exponent % 32;
  const unsigned __int128 placed = static_cast<unsigned __int128>(d.significand) << shift;
  limb[word] = static_cast<uint32_t>(placed);
  limb[word + 1] = static_cast<uint32_t>(placed >> 32);
  limb[word + 2] = static_cast<uint32_t>(placed >> 64);
  int top = word + 2;
  while (top >= 0 && limb[top] == 0) --top;
  while (top >= 0) {
    // One division of the whole number by 10^9: the remainder is the next
    // nine digits, least significant first.
    uint64_t rem = 0;
    for (int i = top; i >= 0; --i) {
      const uint64_t cur = (rem << 32) | limb[i];
      limb[i] = static_cast<uint32_t>(cur / kBillion);
      rem = cur % kBillion;
    }
    while (top >= 0 && limb[top] == 0) --top;
    if (top < 0) {
      // The last group has no leading zeros.
      while (rem != 0) {
        *--p = U'0' + static_cast<char32_t>(rem % 10);
        rem /= 10;
      }
      break;
    }
    for (int i = 0; i < 9; ++i) {
      *--p = U'0' + static_cast<char32_t>(rem % 10);
      rem /= 10;
    }
  }
  return static_cast<int>(end - p);
}

FractionDigits::FractionDigits(double x) {
  const DoubleParts d = split_double(x);
  if (d.exponent >= 0 || d.significand == 0) return;
  const int k = -d.exponent;  // fractional bits, 1 to 1074
  const uint64_t f = k >= 53 ? d.significand : d.significand & ((uint64_t{1} << k) - 1);
  if (f == 0) return;
  if (k <= 60) {
    // Fixed point with 60 fraction bits: times 10, the bits above 2^60 are
    // the next digit.
    small_ = true;
    fixed_ = f << (60 - k);
    return;
  }
  if (k <= 124) {
    // The same over 2^124: ten times a fraction below 2^124 stays below
    // 2^128.
    medium_ = true;
    wide_ = static_cast<unsigned __int128>(f) << (124 - k);
    return;
  }
  // f / 2^k as an integer N of `limbs_` 32-bit limbs over 2^(32 * limbs_):
  // N = f << shift is below 2^85, so it takes the three lowest limbs.
  limbs_ = (k + 31) / 32;
  const int shift = limbs_ * 32 - k;  // 0..31
  const unsigned __int128 placed = static_cast<unsigned __int128>(f) << shift;
  for (int i = 0; i < limbs_; ++i) limb_[i] = i < 3 ? static_cast<uint32_t>(placed >> (32 * i)) : 0;
  low_ = 0;
  while (low_ < limbs_ && limb_[low_] == 0) ++low_;
}

bool FractionDigits::refill() {
  // Times 10^9: the carry out of the top limb is the next nine digits. The
  // factor 2^9 in 10^9 pushes zeros in at the bottom, so the lowest limbs
  // empty and drop out.
  if (low_ >= limbs_) return false;
  uint64_t carry = 0;
  for (int i = low_; i < limbs_; ++i) {
    const uint64_t cur = static_cast<uint64_t>(limb_[i]) * kBillion + carry;
    limb_[i] = static_cast<uint32_t>(cur);
    carry = cur >> 32;
  }
  while (low_ < limbs_ && limb_[low_] == 0) ++low_;
  for (int i = 8; i >= 0; --i) {
    group_[i] = static_cast<char>(carry % 10);
    carry /= 10;
  }
  group_used_ = 0;
  // The last group ends at its last non-zero digit.
  group_size_ = 9;
  if (low_ >= limbs_)
    while (group_size_ > 0 && group_[group_size_ - 1] == 0) --group_size_;
  return group_size_ > 0;
}

int FractionDigits::next_long() {
  if (group_used_ >= group_size_ && !refill()) return -1;
  return group_[group_used_++];
}

int64_t FractionDigits::skip_zeros() {
  int64_t zeros = 0;
  if (small_) {
    if (fixed_ == 0) return 0;
    // A non-zero 60-bit fraction reaches a non-zero digit within 19 steps.
    while (fixed_ * 10 >> 60 == 0) {
      fixed_ *= 10;
      ++zeros;
    }
    return zeros;
  }
  if (medium_) {
    if (wide_ == 0) return 0;
    while ((wide_ * 10) >> 124 == 0) {
      wide_ *= 10;
      ++zeros;
    }
    return zeros;
  }
  for (;;) {
    while (group_used_ < group_size_) {
      if (group_[group_used_] != 0) return zeros;
      ++group_used_;
      ++zeros;
    }
    if (!refill()) return 0;  // no non-zero digit at all: nothing to count
  }
}

bool FractionDigits::empty() const {
  if (small_) return fixed_ == 0;
  if (medium_) return wide_ == 0;
  return low_ >= limbs_ && group_used_ >= group_size_;
}

}  // namespace zyn::fileext

extern "C" {

rc_t skzfIDblToBuff(double x, char32_t *out, int64_t room, int64_t *count, int64_t *trailing_zeros) {
  using namespace zyn::fileext;
  char32_t area[kMaxIntegerDigits];
  const int n = integer_digits(x, area);
  const char32_t *digits = area + kMaxIntegerDigits - n;
  int64_t zeros = 0;
  while (zeros < n && digits[n - 1 - zeros] == U'0') ++zeros;
  const int64_t wanted = trailing_zeros ? n - zeros : n;
  if (count) *count = wanted;
  if (trailing_zeros) *trailing_zeros = zeros;
  if (wanted == 0) return 0;
  if (!out || room < wanted) return TK_E_ROOM;
  memcpy(out, digits, static_cast<size_t>(wanted) * sizeof(char32_t));
  return 0;
}

rc_t skzfFDblToBuff(double x, char32_t *out, int64_t wanted, int64_t *count, int64_t *leading_zeros) {
  using namespace zyn::fileext;
  FractionDigits fraction(x);
  if (leading_zeros) *leading_zeros = 0;
  if (count) *count = 0;
  if (fraction.empty()) return 0;
  if (!out) wanted = 0;
  int64_t written = 0;
  if (leading_zeros) {
    *leading_zeros = fraction.skip_zeros();
    for (int digit; written < wanted && (digit = fraction.next()) >= 0; ++written)
      out[written] = U'0' + static_cast<char32_t>(digit);
  } else {
    for (int digit; written < wanted && (digit = fraction.next()) >= 0; ++written)
      out[written] = U'0' + static_cast<char32_t>(digit);
    for (; written < wanted; ++written) out[written] = U'0';
  }
  if (count) *count = written;
  return 0;
}

}  // extern "C"

// The fraction digits of a double as lxloc's number writers take them: a
// fixed number of decimal positions, cut (never rounded) at the capacity
// and filled with "0" to it, where the leading zeros may be counted
// instead of written. The file extension's own skzfFDblToBuff stops where
// the expansion ends; this form always accounts for every position.
#include <fileext_kernel_format.h>

#include "double_digits.h"

namespace zyn::fileext {

// The first `capacity` decimal positions of the fraction of |x|. Without a
// counter all of them are written. With one, the zeros before the first
// non-zero digit are counted there (up to the capacity: a fraction whose
// first `capacity` positions are all zero counts them all) and the
// remaining positions are written. `count` receives the characters
// written; a value without a fraction writes nothing and counts nothing.
void fraction_to_capacity(double x, char32_t *out, int64_t capacity, int64_t *count, int64_t *leading_zeros) {
  FractionDigits fraction(x);
  if (leading_zeros) *leading_zeros = 0;
  *count = 0;
  if (fraction.empty() || capacity <= 0) return;
  int64_t at = 0;
  if (leading_zeros) {
    int64_t zeros = fraction.skip_zeros();
    *leading_zeros = zeros < capacity ? zeros : capacity;
    at = *leading_zeros;
  }
  int64_t written = 0;
  for (int digit; at < capacity && (digit = fraction.next()) >= 0; ++at) out[written++] = U'0' + static_cast<char32_t>(digit);
  for (; at < capacity; ++at) out[written++] = U'0';
  *count = written;
}

}  // namespace zyn::fileext

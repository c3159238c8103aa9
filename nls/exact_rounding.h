// Exact rounding of a decimal number to the nearest double, for the double
// reader: a candidate computed in double arithmetic is moved to the
// correctly rounded neighbour by comparing the decimal value with the
// halfway points between doubles in exact integer arithmetic.
#pragma once
#include <cstdint>

namespace zyn::nls {

// The double nearest to (high x 10^low_digits + low) x 10^power, ties to
// even, starting from `candidate` (a positive finite double within a few
// units in the last place of it). Requires high, low < 10^14 and
// 0 <= low_digits <= 14, and a value below 10^309.
double round_decimal_exactly(double candidate, uint64_t high, int low_digits, uint64_t low, int64_t power);

}  // namespace zyn::nls

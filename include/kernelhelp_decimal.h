// Decimal-to-double rounding shared by the number readers of lxloc and of
// the utility layer.
#pragma once
#include <cstdint>

namespace zyn::kernelhelp {

// The largest power of ten, either way, that nearest_double takes: 5^27 is
// the largest power of 5 below 2^63.
constexpr int kNearestDoublePower = 27;

// The double nearest to m x 10^power, ties to even, for |power| <= 27.
double nearest_double(uint64_t m, int power);

}  // namespace zyn::kernelhelp

// Decimal-to-double rounding shared by the number readers of lxloc and of
// the utility layer.
#pragma once
#include <cstdint>

namespace zyn::kernelhelp {

// The powers of ten nearest_double takes: 5^27 is the largest power of 5
// below 2^63, and 5^54 still leaves 1/5^54 two bits of room in 128.
constexpr int kNearestDoublePower = 27;
constexpr int kLeastNearestDoublePower = -54;

// The double nearest to m x 10^power, ties to even, into *out: always
// answered for -27 <= power <= 27; for -54 <= power < -27 unless m x
// 10^power lies too close to a halfway point between doubles to tell
// without an exact division (about one number in a thousand); never
// otherwise. False when not answered.
bool nearest_double(uint64_t m, int power, double *out);

}  // namespace zyn::kernelhelp

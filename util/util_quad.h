// Quadruple precision (IEEE binary128) for the numeric informat: one type on
// both processors, whose platform spelling comes from host/<processor>/
// quad_type.h, and the binary128 powers of ten. Both types round to nearest
// even with the same 113-bit significand, so the same operations give the
// same bits on both targets.
#pragma once
#include <bit>
#include <cstdint>

#include "quad_type.h"

static_assert(sizeof(zyn_quad) == 16);

namespace zyn::util {

// The quadruple value whose image is `high` (sign, 15-bit exponent, top 48
// fraction bits) and `low` (the other 64 fraction bits), in either byte order.
constexpr zyn_quad quad_from_halves(uint64_t high, uint64_t low) {
  struct Halves {
    uint64_t first, second;
  };
  return std::endian::native == std::endian::little ? std::bit_cast<zyn_quad>(Halves{low, high})
                                                    : std::bit_cast<zyn_quad>(Halves{high, low});
}

// The two halves of a quadruple value's image, high half first.
inline void quad_halves(zyn_quad q, uint64_t *high, uint64_t *low) {
  struct Halves {
    uint64_t first, second;
  };
  Halves h = std::bit_cast<Halves>(q);
  bool little = std::endian::native == std::endian::little;
  *high = little ? h.second : h.first;
  *low = little ? h.first : h.second;
}

// The double nearest to a quadruple value, with the edges settled in
// software rather than by the floating-point unit: a magnitude above the
// largest double sets *overflow and gives 0; a magnitude below the smallest
// normal double is flushed to a zero of its sign (the supervisor runs with
// subnormals flushed, and both processors must agree on 1E-310). No
// operation here can raise an overflow trap.
double quad_to_double(zyn_quad q, bool *overflow);

}  // namespace zyn::util

extern "C" {
// 10^0 ... 10^308, each the binary128 value nearest to the exact power.
extern const zyn_quad vvzldpow10[309];
}

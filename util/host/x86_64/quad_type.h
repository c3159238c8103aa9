// x86_64: quadruple precision is GCC's __float128 (IEEE binary128, done in
// software by libgcc), since long double here is the 80-bit x87 format.
#pragma once

using zyn_quad = __float128;

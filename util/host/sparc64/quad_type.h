// sparc64: long double is IEEE binary128 (done by the C library's _Qp_
// routines), so it is the quadruple type as it stands.
#pragma once

using zyn_quad = long double;
static_assert(sizeof(long double) == 16 && __LDBL_MANT_DIG__ == 113, "long double must be binary128");

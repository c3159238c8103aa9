// The run-time string helpers generated code calls with string descriptors
// (A and B the sources, R the result; R may be A). When B shares its bytes
// with R, B is read as it was before R is written.
#pragma once
#include <cstdint>

#include "codegen_streams.h"

extern "C" {

// Concatenation into a fixed-length R (its length unchanged: B is moved in
// after A with blank padding or truncation) and into a varying R (as much
// of A, then of B, as its capacity holds).
void vvgcatf(const WgString *a, const WgString *b, WgString *r);
void vvgcatv(const WgString *a, const WgString *b, WgString *r);
// The larger or smaller of A and B compared as blank-extended strings
// (equal gives A), into a varying or a fixed-length R.
void vvgmaxv(const WgString *a, const WgString *b, WgString *r);
void vvgminv(const WgString *a, const WgString *b, WgString *r);
void vvgmaxf(const WgString *a, const WgString *b, WgString *r);
void vvgminf(const WgString *a, const WgString *b, WgString *r);
// Comparison over the common length: negative, zero or positive; with no
// common byte, 1 when only A has bytes, -1 when only B has, else 0.
int32_t vvgcmpst(const WgString *a, const WgString *b);
// A moved into a varying R (as much as its capacity holds).
void vvgmvchar(const WgString *a, WgString *r);
// Blanks from R's length to its capacity, which becomes its length.
WgString *vvgpadb(WgString *r);

}  // extern "C"

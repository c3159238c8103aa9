// Branches to labels and label definitions.
#pragma once
#include "context.h"
#include "sparc/encoder.h"

namespace zyn::codegen {

// Emits a branch to the label operand, taken when `condition` holds on
// %xcc (Cond::a: always). A label word of a label segment is 0 (unused),
// odd (address + 1 of the newest branch waiting for it, the older ones
// chained through their displacement fields) or even (its code address).
// A label elsewhere, or a stream too large for 19-bit branches, takes the
// far form through %g1. Backward and far jumps pass the dispatch test.
void brlab(WgContext *context, sparc::Cond condition, const WgOperand *label);

// The label word of a label operand in a label segment; null otherwise.
uint64_t *label_word(WgContext *context, const WgOperand *label);

}  // namespace zyn::codegen

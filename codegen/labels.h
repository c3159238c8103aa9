// Branches to labels and label definitions, and the condition tables of
// the compare emitters.
#pragma once
#include "context.h"
#include "sparc/encoder.h"

namespace zyn::codegen {

// For EQ, NE, GE, GT, LE, LT in this order: the SPARC condition (`ccs`)
// and its BPcc word on %xcc with displacement 0 (`relops`).
inline constexpr sparc::Cond ccs[6] = {sparc::Cond::e,  sparc::Cond::ne, sparc::Cond::ge,
                                       sparc::Cond::g,  sparc::Cond::le, sparc::Cond::l};
constexpr uint32_t relation_branch(sparc::Cond k) {
  return *sparc::bpcc(k, sparc::Annul::no, sparc::Hint::pn, sparc::CC::xcc, 0);
}
inline constexpr uint32_t relops[6] = {relation_branch(ccs[0]), relation_branch(ccs[1]), relation_branch(ccs[2]),
                                       relation_branch(ccs[3]), relation_branch(ccs[4]), relation_branch(ccs[5])};
// The reversed condition of each condition code.
constexpr sparc::Cond revcc(sparc::Cond k) { return static_cast<sparc::Cond>(static_cast<uint8_t>(k) ^ 8); }

// A label word no branch waits in but that code reads at run time (a far
// branch, LINK_): odd, as a waiting branch's, so that the stream is refused
// unless the label is defined; no code lies at address 0.
inline constexpr uint64_t kLabelReferenced = 1;

// Emits a branch to the label operand, taken when `condition` holds on
// %xcc (Cond::a: always). A label word of a label segment is 0 (unused),
// kLabelReferenced, odd (address + 1 of the newest branch waiting for it,
// the older ones chained through their displacement fields) or even (its
// code address).
// A label elsewhere, or a stream too large for 19-bit branches, takes the
// far form through %g1. Backward and far jumps pass the dispatch test.
void brlab(WgContext *context, sparc::Cond condition, const WgOperand *label);

// The label word of a label operand in a label segment; null otherwise
// (with the context's failure set when the word is unaligned or holds
// what the generator never wrote there).
uint64_t *label_word(WgContext *context, const WgOperand *label);

// Records that code reads the label word at run time: a word still 0
// becomes kLabelReferenced.
void note_label_reference(uint64_t *word);

// 0 when every label word of the stream's label segments is 0 or defined;
// RC_CG_LABEL_UNDEFINED when a branch still waits for its label or code
// reads a label that was never defined.
int32_t check_labels_defined(const WgContext *context);

}  // namespace zyn::codegen

// Operand descriptors: how the main loop turns each operand of an icode
// instruction into the WgOperand every emitter reads.
#pragma once
#include <cstdint>

#include "context.h"

extern "C" {

// Sets up the descriptors of the instruction's A, B and R (in that order
// B, A, R as far as the operation's operand count reaches); the row's
// literal bits are set in the instruction's modifiers. 0, or RC_CG_OPERAND
// for an operand the stream cannot describe (nothing out of range is read).
int32_t init_pinst(WgContext *context, Icode *instruction, WgOperand *a, WgOperand *b, WgOperand *r);
// Sets up one descriptor whose value and type are stored: `modifiers` are
// the operand's own bits, `default_form` WGO_FIXED or WGO_VARYING for a
// char operand that names neither. 0 or RC_CG_OPERAND.
int32_t init_operand(WgContext *context, WgOperand *operand, uint64_t modifiers, uint16_t default_form);
// The clean-up after an instruction: the cache cleared when its row asks,
// every lock released, the IPARM_ queue and the secondary descriptors
// emptied.
void term_pinst(WgContext *context, Icode *instruction);

}  // extern "C"

namespace zyn::codegen {

// Reaches absolute address `address` from %l4 when it lies within the
// 13-bit reach of the biased data base (access 3), else absolutely
// (access 1); sets the operand's access, base register, address and object.
void find_basereg(const WgContext *context, WgOperand *operand, uint64_t address);

}  // namespace zyn::codegen

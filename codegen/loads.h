// Loads and stores between a stream's data and the registers, by operand
// access, keeping the register cache truthful; and the test for zero.
#pragma once
#include <cstdint>

#include "context.h"

extern "C" {

// The operand's integer value into register `reg`; answers the register
// that holds it (`reg`, or the operand's own register for access 4).
int32_t ldreg(WgContext *context, int32_t reg, const WgOperand *operand);
// The 64-bit word at the operand's storage plus `offset`; records nothing.
void ldrego(WgContext *context, int32_t reg, const WgOperand *operand, int64_t offset);
// The unsigned 16-bit word at the operand's storage plus `offset`; records nothing.
void ldregs(WgContext *context, int32_t reg, const WgOperand *operand, int64_t offset);
// The address of the operand's storage plus `offset`; records nothing.
void ladr(WgContext *context, int32_t reg, const WgOperand *operand, int64_t offset);
// The top 16 bits of a double operand, sign-extended, into %o0.
void ldmiss(WgContext *context, const WgOperand *operand);
// A double into float register `freg` (%f0 to %f62, even); answers it.
int32_t ldfreg(WgContext *context, int32_t freg, const WgOperand *operand);
// An int, or a long (or short), operand as a double into `freg` through %f6.
void ldfreg_int(WgContext *context, int32_t freg, const WgOperand *operand);
void ldfreg_long(WgContext *context, int32_t freg, const WgOperand *operand);
// Stores integer register `reg`, or float register `freg`, into the operand.
// An 8-byte store records the register as holding the operand; a narrower
// one only when the cache knows the register's value fits it unchanged.
void streg(WgContext *context, int32_t reg, const WgOperand *operand);
void stfreg(WgContext *context, int32_t freg, const WgOperand *operand);
// Stores %f6 as a 32-bit (`wide` false) or 64-bit integer into the operand
// without passing through an integer register when it lies in memory; no
// register is taken to hold the operand afterwards.
void stf6_integer(WgContext *context, const WgOperand *operand, bool wide);
// Leaves the integer condition codes "zero" exactly when the operand is
// zero (a double: +0.0, -0.0 or missing).
void testz(WgContext *context, const WgOperand *operand);

}  // extern "C"

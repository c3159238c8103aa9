// What the arithmetic, compare and call emitters share: the overflow
// indication of the last tested operation, the missing-value test of a
// double, the int and short range checks, registers the cache finds or
// loads, forward branches patched when their target is known, and calls of
// run-time routines through %g1.
#pragma once
#include <cstdint>

#include "context.h"
#include "sparc/encoder.h"

extern "C" {
// The kind of overflow indication the last tested operation left: 28 means
// Z clear signals overflow, any other value the V flag of %xcc.
extern int64_t lastopcode;
// The ordinary missing value.
extern const uint64_t hg_macmiss;
}

namespace zyn::codegen {

constexpr int64_t kOverflowByZ = 28;

// True when the next instruction tests the overflow of this one.
bool overflow_tested(const WgContext *context);
// True when the operand is known now and fits a signed 13-bit immediate
// (magnitude at most 4095); its value goes to *value.
bool small_literal(const WgOperand *operand, int64_t *value);
// True when the operand is the literal 0 (known now).
inline bool literal_zero(const WgOperand *operand) {
  return operand->access == WGA_CONSTANT && operand->constant == 0;
}
// True when the operand is known now; its value goes to *value.
inline bool known_now(const WgOperand &operand, int64_t *value) {
  if (operand.access != WGA_CONSTANT) return false;
  *value = static_cast<int64_t>(operand.constant);
  return true;
}
// True when the double operand may be missing: not marked never missing and
// not a number known now.
bool may_be_missing(const WgOperand *operand);

// A register of rl_int holding the operand that may be written in place: a
// copy when the operand lives in a register of its own.
int32_t writable_register(WgContext *context, const WgOperand *operand);
// The operand's value in exactly `reg` (0 for an absent operand); true when
// a word was emitted.
bool value_into(WgContext *context, int32_t reg, const WgOperand *operand);

// True for the string types: fixed-length and varying strings and byte
// areas. Emitters that treat "strings" apart use this one test.
constexpr bool is_string_type(int32_t type) { return (type & (WG_CHAR | WG_CHARV | WG_AREA)) != 0; }

// The missing-value test of a double operand: with %o4 = statement id and
// the resume address pending, to the missing-value code when it is missing.
void missex(WgContext *context, const WgOperand *operand);
// The missing-value tests of both operands of one instruction, with the
// statement id loaded once for the two.
void missex_both(WgContext *context, const WgOperand *a, const WgOperand *b);
// Range checks of a tested int or short result in `reg`: Z set in range,
// clear out of range; lastopcode := 28.
void handle_int_overflow(WgContext *context, int32_t reg);
void handle_short_overflow(WgContext *context, int32_t reg);
// Either of the two by the type; nothing for other types.
void range_check(WgContext *context, int32_t type, int32_t reg);

// Emits a branch (displacement 0) and its delay word; answers where the
// branch lies, for `land`.
uint8_t *branch_forward(WgContext *context, sparc::Word branch, sparc::Word delay);
// Points the branch at `at` to the next code address.
void land(WgContext *context, uint8_t *at);

// call %g1 to a routine of the system, with a nop in the delay slot.
void call_routine(WgContext *context, uint64_t address);
template <typename F>
uint64_t routine_address(F *f) {
  return reinterpret_cast<uintptr_t>(f);
}

}  // namespace zyn::codegen

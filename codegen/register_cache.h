// The register cache: which value each register of generated code holds
// while a stream is generated (a literal, a 4 KB page address or a data
// item's value), so that an emitter loads a value only when no register
// holds it. Lives in the stream's context; generated code never sees it.
#pragma once
#include <cstdint>

#include "context.h"

extern "C" {

// The descriptors a stream starts with: all forgotten, never-record set for
// %g1, %g3, %g5 to %l4, %i4 and %i5.
extern const WgRegister regdesc[kWgRegisters];

// Register lists, ended by -1: the integer registers the cache chooses
// from (%l7, %i0 to %i3), the double ones (%f0, %f2, %f4), and both.
extern const int32_t rl_int[];
extern const int32_t rl_double[];
extern const int32_t rl_all[];

// True when the two index chains have the same access and value at every
// level of `a`'s chain.
bool eqop(const WgOperand *a, const WgOperand *b);
// The first register of the list whose content matches the operand, locked
// and marked as used by the current instruction; -1 when none.
int32_t fndr(WgContext *context, const int32_t *list, const WgOperand *operand);
// A register of the list to load into: the first unlocked one holding
// nothing, else the first unlocked one. Its content is forgotten and it is
// locked. With every register locked the context's failure is set to
// RC_CG_NO_REGISTER (the bind fails after the instruction) and the list's
// first register is answered so that emitting can go on harmlessly.
int32_t selr(WgContext *context, const int32_t *list);
// Makes every register of the list forget its content.
void rlclr(WgContext *context, const int32_t *list);
// After a store into `stored`: forgets every register whose content the
// store may have changed.
void delalias(WgContext *context, const WgOperand *stored);
// Forgets every content that is not a literal and was last used before
// instruction `index`.
void delold(WgContext *context, int32_t index);

}  // extern "C"

namespace zyn::codegen {

// The literal template: an int literal of `value`, as constants and page
// addresses are recorded.
WgOperand immed(uint64_t value);

// Records that register `reg` holds `operand` (unless the no-record flag,
// NOTRACK or the register's never-record bit says otherwise).
void record(WgContext *context, int32_t reg, const WgOperand *operand);
// Forgets what register `reg` holds (any register number: those without a
// descriptor are ignored).
void forget(WgContext *context, int32_t reg);
// Lowers the register's lock by one.
void unlock(WgContext *context, int32_t reg);
// Sets the locks of every register of rl_all to 0 (end of an instruction).
void unlock_all(WgContext *context);
// Forgets every register of rl_all but those holding a literal that is not
// a double (after calls and stores that may write any memory).
void forget_all_but_literals(WgContext *context);
// Starts a stream's cache from `regdesc`.
void reset_cache(WgContext *context);

// The typical use of an emitter: a register of rl_int that holds the
// operand, or one chosen and loaded with it (locked either way).
int32_t int_register(WgContext *context, const WgOperand *operand);
// The same for a double operand and rl_double.
int32_t double_register(WgContext *context, const WgOperand *operand);

}  // namespace zyn::codegen

// The fixed code of every stream: the prolog written before the first icode
// instruction, the frame fixed after the last, the dispatch test before
// backward and computed jumps, and the resume-address sequence.
#pragma once
#include <cstdint>

#include "context.h"
#include "sparc/encoder.h"

extern "C" {

// Writes the stop code, with WGEXCP or WGMISS the floating-point exception
// and missing-value code, and the initialisation code at the next-code
// address; sets the stop, missing-value, save and entry addresses and the
// frame size (-192). 0, or RC_NOMEM when the code buffer is too small.
int32_t vvgprolog(WgContext *context);
// Fixes the frame in the prolog's save and flushes the instruction cache
// over the code buffer. RC_CG_FRAME_TOO_LARGE for a frame beyond the
// save's 13-bit immediate (nothing patched).
int32_t vvgstartup(WgContext *context);
// Emits the dispatch test.
void hgchkint(WgContext *context);
// Deletes the running task with end code 0x80006804.
void hgdelmiss(void);

}

namespace zyn::codegen {

constexpr int32_t kInitialFrame = -192;
// Once per interruptible operation: the fixed sequence of 0 into %l2
// (lcns_nrt_w), recorded as the pending resume patch.
void emit_resume_setx(WgContext *context);
// Completes the pending resume sequence with the address of the store that
// takes the operation's result. Unless the stream's callback is the default
// one the register cache is forgotten: the resumed path reaches the store
// from the exception code.
void complete_resume(WgContext *context, const uint8_t *store);

// Writes `words` at the next-code address; false (nothing advanced beyond
// what fitted) when one was refused or the buffer is full, which also sets
// the context's failure (RC_CG_OPERAND or RC_NOMEM) unless one is set.
bool emit_words(WgContext *context, std::initializer_list<sparc::Word> words);

}  // namespace zyn::codegen

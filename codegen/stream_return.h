// Ending a running stream from outside its code: the exception handler
// puts the code into gl_ret_rc and makes vvgretrc the task's resume
// address; vvgretrc leaves the running task's stream through its stop code
// with that code as the run's result.
#pragma once
#include <cstdint>

#include "context.h"

extern "C" {
// The code vvgretrc ends the stream with.
extern int32_t gl_ret_rc;
// A code address, not a routine to call: resumed at, it never returns to
// where it was entered (SPARC only; elsewhere it traps).
void vvgretrc(void);
// Its helpers: gl_ret_rc, and the context the running task's run recorded.
int32_t zyn_stream_return_code(void);
WgContext *zyn_running_stream(void);
}

// Code-generator entry points the start-up already calls; listed in
// include/pending.h until the code generator is built.
#include "codegen_services.h"
#include "rc_tasks.h"

extern "C" {
int32_t vginit(void) { return 0; }
int32_t vgterm(void) { return 0; }
// No code is generated yet: every program exception is passed on.
int32_t hgexcept(void *) { return RC_SIGNAL_PASS_ON; }
}

// Option routines of this subsystem named by the option tables: until the
// options they serve are built they accept every value and change nothing.
#include "options_services.h"

extern "C" {
int32_t vgopt_codegen(WYR_CALLBACK *) { return 0; }
int32_t hgopt_wgdebug(WYR_CALLBACK *) { return 0; }
}

// Task-manager entry points the start-up already calls; listed in
// include/pending.h until the task manager is built.
#include "boot_gcb.h"
#include "options_message_vector.h"
#include "tasks_services.h"
#include "options_services.h"
#include "vt_internal.h"

// Option routines of this subsystem named by the option tables: until the
// options they serve are built they accept every value and change nothing.
#include "options_services.h"

extern "C" {
int32_t vtopt_abort(WYR_CALLBACK *) { return 0; }
int32_t vtopt_minstack(WYR_CALLBACK *) { return 0; }
int32_t vtsfmt(WYR_CALLBACK *) { return 0; }
int32_t htopt_wtdebug(WYR_CALLBACK *) { return 0; }
}

// Services of the task manager's later parts that the built parts already
// call. Each does the least its callers need: nothing, success.
extern "C" {
// Signal handling, the debug monitor and the attention and deadlock
// reactions: nothing to do yet.
void htserv(void) {}
int32_t htservt(void) { return 0; }
void htwqs(void) {}
int32_t vt_check_wqs(void) { return 0; }
void vtAttentionRequest(void) {}
void vvtdeadlock_detected(void) {}
// Error policy, attention and options: the code as it is, nothing pending.
int32_t vterror(int32_t code, const char *, const char *, int32_t, int32_t, int32_t) { return code; }
int32_t vt_emulate_cntlc(void) { return 0; }
void vtbreak(void) {}
void vtAttentionNotify(void) {}
int32_t ht_stimer_value(void *) { return 0; }
}

// The break catcher and the ABORT option's reaction to a program fault:
// a break signal is ignored and a fault takes its ordinary course.
#include "tasks_unix_signals.h"

extern "C" {
void htctbrk(int32_t, siginfo_t *, void *) {}
void ht_handle_abort(const char *) {}
}

// Task-manager entry points the start-up already calls; listed in
// include/pending.h until the task manager is built.
#include "boot_gcb.h"
#include "options_message_vector.h"
#include "tasks_services.h"
#include "options_services.h"
#include "vt_internal.h"
#include "host/clocks.h"

extern "C" {
void vvtuini(void) {}
// No timing notes are written yet.
void vtptime(void *, int32_t) {}
// No traceback can be taken yet: the heading and a note go to the console.
void vttrcbk(void *, const char *heading, int32_t, const void *, int64_t, int64_t) {
  GCB *gcb = v_global_gcb_anchor;
  if (!gcb || !gcb->message_vector || !gcb->message_vector->slot[kMvConsole]) return;
  auto console = reinterpret_cast<vy_console_fn>(gcb->message_vector->slot[kMvConsole]);
  console("%s%n", heading ? heading : "");
  console("No Traceback Available%n");
}
}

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
int32_t htsiginit(void) { return 0; }
void vtsigcleanup(void) {}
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
// Usage accounting: nothing measured. The clocks are plain clock reads.
int64_t vtuths(void) { return 0; }
double vtutime(void) {
  static const int64_t origin = zyn::tasks::monotonic_ns();
  return static_cast<double>(zyn::tasks::monotonic_ns() - origin) / 1e6;
}
void vtutod(void) {}
void htalarm(int64_t) {}
void ht_get_times(HostTimes *times) {
  int64_t ms = static_cast<int64_t>(vtutime());
  times->seconds = ms / 1000;
  times->milliseconds = ms % 1000;
  zyn::tasks::process_cpu_ms(&times->user_ms, &times->system_ms);
}
void vtuprint(TCB *, const char *, int32_t, int32_t) {}
void vtustart(TCB *) {}
void htutinit(TCB *) {}
void htupdate(TCB *) {}
int64_t htustkrm(TCB *) { return 0; }
void vtuckstk(TCB *) {}
}

// Delivery of a task signal to the running task until the signal and fault
// handling is built: the task's handlers run newest first (0x300E passes
// the signal on), then the default result of the index applies.
#include "rc_tasks.h"
#include "tasks_signals.h"
#include "vt_internal.h"

extern "C" int32_t vvtdosg(int32_t index, int32_t, void *record, ECB *ecb) {
  TCB *me = v_global_gcb_anchor && v_global_gcb_anchor->task_block ? ht_get_thread_tcb() : nullptr;
  TaskSignalRecord fallback{index, 24, 1, 0, 0, nullptr};
  auto *r = record ? static_cast<TaskSignalRecord *>(record) : &fallback;
  int32_t result = RC_SIGNAL_PASS_ON;
  if (me && index >= 1 && index <= kTaskSignalLast) {
    me->resume_code = 0;
    SignalHandlerStack *s = &me->handler_stacks[index - 1];
    for (int32_t i = 0; i < s->count && result == RC_SIGNAL_PASS_ON; ++i)
      result = reinterpret_cast<TaskSignalHandler>(*(s->newest - i))(r);
  }
  if (result == RC_SIGNAL_PASS_ON) {
    // Attention, program exceptions and signals 14 and 16-19 end the task.
    bool ends = index == 1 || index == 3 || index == 14 || (index >= 16 && index <= 19);
    result = ends ? RC_TASK_SIGNAL_END : 0;
  }
  if (ecb) wtgpost(ecb, r->code);
  if (result != RC_TASK_SIGNAL_END || !me) return result;
  if (me->poll_hold) {
    me->task_flags |= TASK_DELETE_DEFERRED;
    me->pending_end_code = r->code;
    return 0;
  }
  int32_t code = r->code;
  if (index == TASK_SIGNAL_EXCEPTION) code = code == 0 ? RC_TASK_WARNING : code == RC_TASK_EXCEPTION_QUIET ? 0 : code;
  wtdelet(me, code, 0);
  wynever(RC_TASK_WARNING, "vvtdosg", "Unexpected return from vtdelet()");
}

// The crash path: what a component calls when it cannot go on. It prints
// the crashing task's traceback, marks the crash, and hands the shutdown to
// the event task, which brings the main image and then the supervisor down
// in order. A crash while one is under way, a crash of MAIN and the fifth
// crash of the process end it at once with the crash exit code; the
// shutdown timer armed first ends a shutdown that hangs.
#include "base_crash.h"
#include "boot_supervisor.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "tasks_unix_signals.h"
#include "util_services.h"

namespace {

constexpr int32_t kCrashesBeforeExit = 5;
constexpr int32_t kIdlePriority = 9;

TaskManagerBlock *tb() { return v_global_gcb_anchor->task_block; }

void console_empty_line() {
  MessageVector *mv = v_global_gcb_anchor->message_vector;
  if (mv && mv->slot[kMvConsole]) reinterpret_cast<vy_console_fn>(mv->slot[kMvConsole])("%s%n", "");
}

// Steps 1 to 13: true when the caller is to wait for the shutdown.
bool crash_steps(bool traceback) {
  // Before the task manager runs, or while no log takes lines, there is no
  // task to end and nowhere to write: the fatal stop, which hands the
  // queued lines to standard error.
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->task_block || !(tb()->flags & TM_INITIALISED) || !g->message_vector ||
      !g->message_vector->slot[kMvLog])
    vy_crash_path();
  htsetshutdown_timeout();
  TaskManagerBlock *b = tb();
  if (++b->crash_count >= kCrashesBeforeExit) haexit(ZYN_CRASH_EXIT_CODE);
  TCB *running = ht_get_thread_tcb();
  if (b->flags & TM_CRASH_IN_PROGRESS) {
    if (traceback && running == b->event_task) return false;
    if (!traceback || !running || running->priority != kIdlePriority) wtdelet(running, 0, 1);
    haexit(ZYN_CRASH_EXIT_CODE);
  }
  __atomic_fetch_or(&b->flags, TM_CRASH_IN_PROGRESS, __ATOMIC_SEQ_CST);
  // The orderly shutdown that follows ends with the stored exit code: a
  // crash is not a success, and a fault that brings the process down is a
  // crash.
  if (VAGC *v = g->vagc; v && (v->exit_code == 0 || v->exit_code == ZYN_FAULT_EXIT_CODE))
    v->exit_code = ZYN_CRASH_EXIT_CODE;
  // No task stays in a wait that only this task, or another task's
  // deletion, would end: such waits end with the crash's code, and each
  // waiter releases its own records (the deletion gates and their waiter
  // counts are left to their owners, so no record goes while referred to).
  vt_crash_release(running);
  vypsync();
  if (traceback) vttrcbk(running, "Traceback", kTracebackFrames, "vacrash", 0, 0);
  console_empty_line();
  if (traceback) vtlogerrmsg("ZYN is aborting through vacrash() ");
  if (running == b->main_task) haexit(ZYN_CRASH_EXIT_CODE);
  if (running == b->event_task && b->kernel_task) wtdelet(b->kernel_task, 0, 1);
  if (__atomic_fetch_add(&b->attention_count, 1, __ATOMIC_SEQ_CST) != 0) wtdelet(running, 0, 1);
  wtgpost(&b->event_ecb, 0);
  return true;
}

// Step 14: a wait nobody ends; the shutdown deletes the task.
void wait_for_shutdown() {
  ECB never{};
  ECB *wait[1] = {&never};
  int32_t which = -1;
  wtgwait(&which, 1, 1, wait);
}

}  // namespace

extern "C" {

void vacrash(void) {
  if (crash_steps(true)) wait_for_shutdown();
}

void vacrash_no_tb(void) {
  crash_steps(false);
  wait_for_shutdown();
  haexit(ZYN_CRASH_EXIT_CODE);
}

void va_crash_begin(void) { crash_steps(true); }

void vashutd(void) { haexit(ZYN_CRASH_EXIT_CODE); }

}  // extern "C"

// Task-manager entry points the start-up already calls; listed in
// include/pending.h until the task manager is built.
#include "boot_gcb.h"
#include "options_message_vector.h"
#include "tasks_services.h"
#include "options_services.h"
#include "vt_internal.h"

namespace {
constexpr int32_t kWorktaskStack = 0x20000;
constexpr int32_t kFdWaitBeforeMainImage = 0x8000;
constexpr int32_t kErrorReportLevel = 3;
constexpr int32_t kPreinitFlags = 0x100300;  // error report and traceback, ABORT TRACEBACK
constexpr int32_t kAbortRecover = 1;
constexpr int32_t kLinesPerPage = 25;
}  // namespace

extern "C" {
// The pre-initialiser makes the static TCB the running MAIN task (ring of
// one, RUNNING, current and previous task) with the block's defaults; the
// debug monitor, the HOST REB and the message cache come with their parts.
int32_t vtinitbc(void) {
  GCB *g = v_global_gcb_anchor;
  TaskManagerBlock *b = g->task_block;
  b->tcb_pool = nullptr;
  b->run_flag = 1;
  zyn::tasks::scheduler_lock = nullptr;
  TCB *main = nullptr;
  int32_t rc = wtcreat(&main, "MAIN", 4, b->main_tcb, WTCREAT_GROUP_LEADER | WTCREAT_SYSTEM);
  if (rc != 0) wynever(rc, "vtinitbc", "Cannot Create Main task");
  main->state = TASK_RUNNING;
  main->task_pool = static_cast<MemoryPool *>(g->current_pool);
  b->main_task = b->current_task = b->previous_task = main;
  b->initialised = 1;
  b->worktask_stack = kWorktaskStack;
  b->fd_wait_default_mode = kFdWaitBeforeMainImage;
  b->error_report_level = kErrorReportLevel;
  b->flags |= kPreinitFlags;
  b->abort_action = kAbortRecover;
  b->lines_per_page = kLinesPerPage;
  b->item_registry[0] = b->item_registry[1] = &b->item_registry[0];
  b->timer_accounting = 1;
  b->dispatch_mask = DISPATCH_NORMAL;
  g->running_tcb = main;
  g->use_array = main->use_array;
  g->current_task_cell = &main->current_task_cell;
  b->flags |= TM_PREINIT;
  return 0;
}
int32_t vvtidle(int32_t, void **) { return 0; }
int32_t vtterm(void) { return 0; }
int32_t vtfixir(void) { return 0; }
void vvtuini(void) {}
int32_t whinit(void) { return 0; }
int32_t whterm(void) { return 0; }
void *vtheap(void *) { return nullptr; }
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

// The image-use list of a REB (its resource slot 4) comes with the REBs.
extern "C" {
void **vt_reb_image_uses(REB *) {
  static void *no_uses;
  no_uses = nullptr;
  return &no_uses;
}
}

// Services of the task manager's later parts that the built parts already
// call. Each does the least its callers need: nothing, success.
extern "C" {
// Semaphores: a word is initialised, gets and releases succeed at once.
TaskSemaphore *wtsini(TaskSemaphore *semaphore) {
  if (semaphore) *semaphore = TaskSemaphore{0x4239256, 0, nullptr, {0, 0}};
  return semaphore;
}
int32_t vtsgt(TaskSemaphore *, int32_t) { return 0; }
int32_t vtsfr(TaskSemaphore *) { return 0; }
int32_t vtsemrm(void *, TCB *) { return 0; }
void vt_deletion_gate_close(TCB *) {}
void vt_deletion_gate_open(TCB *) {}
void vt_release_held_semaphores(TCB *) {}
// Task signals: nothing is queued, so a poll point has nothing to deliver;
// waking a task readies it when it waits.
int32_t wtpoll(void) { return 0; }
int32_t vtwakeuptask(TCB *) { return 0; }
int32_t vtexpss(SignalHandlerStack *, MemoryPool *, const SignalHandlerStack *) { return 0; }
void *vtfreblk(void *, int32_t) { return nullptr; }
void *vtfresig(void *) { return nullptr; }
// REBs: none is made yet.
int32_t wtrcrt(void *, REB *, const char *, int32_t, int32_t, int64_t, int64_t, REB **out) {
  if (out) *out = nullptr;
  return 0;
}
void wtrdel(REB *) {}
// Timers: none is armed.
int32_t wttimer(int64_t, int32_t, ECB *) { return 0; }
int64_t vttschd(void) { return 0; }
// Descriptor waits: none is registered.
void vt_clear_fd_io(TCB *) {}
int32_t vt_get_fd_io(int32_t) { return 0; }
// System tasks and signal handling: not started yet.
int32_t vtcrtsk(void *, const char *, TaskEntry, int32_t, int64_t, TCB **out) {
  if (out) *out = nullptr;
  return 0;
}
void vvtcevnt(void) {}
int32_t htsiginit(void) { return 0; }
void htserv(void) {}
void htwqs(void) {}
int32_t whtterm(void *) { return 0; }
// Error policy, attention and options: the code as it is, nothing pending.
int32_t vterror(int32_t code, const char *, const char *, int32_t, int32_t, int32_t) { return code; }
int32_t vt_emulate_cntlc(void) { return 0; }
void vtbreak(void) {}
void vtAttentionNotify(void) {}
int32_t ht_stimer_value(void *) { return 0; }
// Usage accounting: nothing measured.
int64_t vtuths(void) { return 0; }
void htupdate(TCB *) {}
int64_t htustkrm(TCB *) { return 0; }
void vtuckstk(TCB *) {}
}

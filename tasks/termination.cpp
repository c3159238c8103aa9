// The task manager's terminator, run by the shutdown: the debug monitor is
// stopped, every task below the running one is deleted (the event task
// first forgotten so that it is not made again), polling stops, the host's
// signal handling and the transcoders are given back, and no task thread
// is left running task-manager code when the process goes on to end (after
// a crash, those of the deleted tasks are left parked, never to run).
#include "nls.h"
#include "qkrn.h"
#include "tasks_unix_signals.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

// Long enough for every deleted task's thread to leave; a thread that is
// not deleted (its task is not below the running one) is not waited for
// beyond it.
constexpr int64_t kThreadWait = 10000;

void release_transcoder(void *&slot) {
  if (auto *tp = static_cast<TranscodePipeline *>(slot); tp && tp->release) tp->release(tp);
  slot = nullptr;
}

// Compares addresses only: a deleted child's record is never read.
bool is_child_of(const TCB *parent, const TCB *task) {
  for (const TCB *c = parent->first_child; c; c = c->next_sibling)
    if (c == task) return true;
  return false;
}

}  // namespace

extern "C" {

int32_t vtterm(void) {
  // First the debug monitor: its threads read the task ring and the pools
  // that the deletions below free.
  htservt();
  TaskManagerBlock *b = tmb();
  b->run_flag = 0;
  if (auto *security = static_cast<TKInstance *>(b->security_provider)) {
    if (security->release) security->release(security);
    b->security_provider = nullptr;
  }
  TCB *self = running();
  // A child that cannot be deleted now stays listed, ahead of those not yet
  // tried; each pass skips the ones that stayed, so every child is tried
  // once and the loop ends however many stay.
  int32_t stayed = 0;
  for (TCB *child = self ? self->first_child : nullptr; child;) {
    if (child == b->event_task) b->event_task = nullptr;
    wtdelet(child, 0, 0);
    if (is_child_of(self, child)) ++stayed;
    child = self->first_child;
    for (int32_t i = 0; i < stayed && child; ++i) child = child->next_sibling;
  }
  if (self) self->poll_bypass = 1;
  vtsigcleanup();
  release_transcoder(b->to_kernel_text);
  release_transcoder(b->from_kernel_text);
  // After a crash the deletions asked above were not waited for: those
  // tasks end only if the processor comes to them, and the shutdown goes on
  // without handing it over, so their threads stay parked in the hand-over
  // (running no task-manager code), as a context-mode task's context stays
  // unresumed. Waiting for them would only hold the crash exit until the
  // shutdown timer ends the process by a signal.
  if (thread_mode() && !(b->flags & TM_CRASH_IN_PROGRESS)) wait_for_task_threads(kThreadWait);
  return 0;
}

}  // extern "C"

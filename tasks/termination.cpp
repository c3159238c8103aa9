// The task manager's terminator, run by the shutdown: every task below the
// running one is deleted (the event task first forgotten so that it is not
// made again), polling stops, the host's signal handling, the transcoders
// and the monitor ports are given back, and no task thread is left running
// task-manager code when the process goes on to end.
#include "nls.h"
#include "qkrn.h"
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

}  // namespace

extern "C" {

int32_t vtterm(void) {
  TaskManagerBlock *b = tmb();
  b->run_flag = 0;
  if (auto *security = static_cast<TKInstance *>(b->security_provider)) {
    if (security->release) security->release(security);
    b->security_provider = nullptr;
  }
  TCB *self = running();
  TCB *child = self ? self->first_child : nullptr;
  while (child) {
    TCB *older = child->next_sibling;
    if (child == b->event_task) b->event_task = nullptr;
    wtdelet(child, 0, 0);
    // A child that cannot be deleted now stays; the others are still deleted.
    child = self->first_child == child ? older : self->first_child;
  }
  if (self) self->poll_bypass = 1;
  vtsigcleanup();
  release_transcoder(b->to_kernel_text);
  release_transcoder(b->from_kernel_text);
  htservt();
  if (thread_mode()) wait_for_task_threads(kThreadWait);
  return 0;
}

}  // extern "C"

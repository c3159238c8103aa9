// Children whose record was discarded while they still ran (their owner task
// was deleted, or a kill did not wait for the end). Nothing asks the kernel
// about such a child any more, and the kernel reaps a child only when asked,
// so each would stay a zombie until the supervisor ends: the child check
// reaps them from this list instead.
#include "children_internal.h"
#include "children_services.h"
#include "kernelhelp.h"

namespace zyn::children {

namespace {

struct Abandoned {
  int32_t pid;
  Abandoned *next;
};

// Touched only by supervisor tasks, one at a time, with no dispatch point
// between a look and a change.
Abandoned *abandoned = nullptr;

}  // namespace

void abandon_child(int32_t pid) {
  if (pid <= 0) return;
  auto *a = static_cast<Abandoned *>(alloc_block(lasting_pool(), sizeof(Abandoned)));
  if (!a) return;  // without storage the child is left as it was before
  a->pid = pid;
  a->next = abandoned;
  abandoned = a;
  // Its end must reach the child check even when no start installed the routine.
  ensure_sigchld_routine();
}

void reap_when_ended(int32_t pid) { abandon_child(pid); }

void reap_abandoned() {
  for (Abandoned **at = &abandoned; *at;) {
    Abandoned *a = *at;
    int32_t status = 0;
    const int32_t answer = BKT_pid_status(a->pid, &status);
    // A task waits for it again: its end is the wait's to take, on the
    // waitTable pass of this check or the next (its SIGCHLD raises another).
    // Reaped here, the kernel would forget it and the wait never be posted.
    if (answer == 0 || answer == TK_PID_RUNNING || waits_for(a->pid)) {
      at = &a->next;
      continue;
    }
    // Ended (now reaped), or no longer a child the kernel knows: either way
    // there is nothing left to wait for.
    if (answer == TK_PID_ENDED) BKT_cancel_pid(a->pid);
    *at = a->next;
    free_block(a);
  }
}

}  // namespace zyn::children

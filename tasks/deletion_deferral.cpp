// Deletion deferred around a call that must not be cut short (a display
// driver's dialog): the running task's poll hold is raised for the call,
// and when it falls back to zero a deletion asked for meanwhile happens
// now, or else a pending poll is made.
#include "tasks_services.h"
#include "tasks_tcb.h"
#include "vt_internal.h"

using namespace zyn::tasks;

extern "C" {

void vt_defer_deletion(void) {
  if (TCB *t = running()) ++t->poll_hold;
}

void vt_resume_deletion(void) {
  TCB *t = running();
  if (!t || t->poll_hold <= 0) return;
  if (--t->poll_hold != 0) return;
  if (t->task_flags & TASK_DELETE_DEFERRED) {
    t->task_flags &= ~TASK_DELETE_DEFERRED;
    wtdelet(t, t->pending_end_code, 0);
  } else if (t->signal_count > 0 || (t->request_flags & TASK_REQ_DELETE)) {
    wtpoll();
  }
}

}  // extern "C"

// Step 5 of the crash path: the crashed task waits until the shutdown
// deletes it, holding what it holds, so nothing may go on waiting for it.
// Every task in a wait that only the crashed task, or another task's
// deletion, could end is posted with RC_TASK_CRASHED and leaves its wait
// itself, releasing its own records on the way out (a deletion waiter
// drops its count of the awaited task, so a zombie is freed only once
// nobody refers to it); later waits of those kinds answer at once.
#include "msgq_internal.h"
#include "rc_tasks.h"
#include "tasks_sem.h"
#include "tasks_unix_signals.h"
#include "vt_internal.h"

extern "C" void vt_crash_release(TCB *crashed) {
  if (!crashed) return;
  crashed->task_flags |= TASK_CRASHED;
  vt_crash_release_semaphores(crashed);
  zyn::tasks::msgq::crash_release(crashed, RC_TASK_CRASHED);
}

// Traceback requests for every waiting task: each is made ready with its
// request word set, and on getting the processor asks the event task for
// its traceback (vtdoit). The walk covers the whole ring, the newest task
// included.
#include "vt_internal.h"

using namespace zyn::tasks;

namespace zyn::tasks {

void request_tracebacks() {
  SchedulerLock lock;
  TCB *main = tmb()->main_task;
  if (!main) return;
  TCB *t = main;
  do {
    if (t->state == TASK_WAITING) {
      t->traceback_request = 1;
      vvtinsq(t);
    }
    t = t->ring_next;
  } while (t && t != main);
}

}  // namespace zyn::tasks

extern "C" {

int32_t vt_inquire_tasks(void) {
  request_tracebacks();
  return 0;
}

}  // extern "C"

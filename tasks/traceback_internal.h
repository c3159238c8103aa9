// What the traceback routines share with the stack walker.
#pragma once
#include <cstdint>

#include "tasks_tcb.h"

namespace zyn::tasks {

// Asks the host once for the calling thread's stack, so that a walk from a
// fault handler on this thread never has to (the host's answer may read
// files and allocate, which a handler must not).
void learn_thread_stack();
// The task whose stack the next walk may read besides the thread's own.
void set_walked_task(TCB *task);
// The newest frame of a suspended task (position and program counter);
// false when it has none the walker can read.
bool saved_frame_of(TCB *task, int64_t *position, int64_t *pc);

}  // namespace zyn::tasks

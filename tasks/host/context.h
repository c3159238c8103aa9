// Switching between task contexts on the supervisor thread: the host's
// part of context mode. One implementation per target is chosen by the
// build; each keeps its state in the TCB's saved-context area.
#pragma once
#include "tasks_tcb.h"

namespace zyn::tasks {

// Prepares the task's saved context so that the first switch to it calls
// entry(tcb) on the task's own stack (stack_base, stack_size).
void context_prepare(TCB *tcb, void (*entry)(TCB *));
// Saves the running context in `from` (null: nothing saved, the context is
// abandoned) and resumes `to`; returns when `from` is resumed.
void context_switch(TCB *from, TCB *to);
// Called first on a new context: completes the switch that started it.
void context_started(TCB *tcb, TCB *from);

}  // namespace zyn::tasks

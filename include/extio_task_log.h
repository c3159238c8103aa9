// One line in the running task's log (slot 26 of the message and output
// vector), for the host layers of external and library I/O; nothing is
// written before the vector exists.
#pragma once
#include "base_gcb.h"
#include "base_message_vector.h"
#include "options_message_vector.h"
#include "tasks_tcb.h"

namespace zyn::extio {

template <typename... Args>
void task_log(const char *format, Args... args) {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (!mv || !mv->slot[kMvRebLog]) return;
  TCB *t = g->task_block ? g->task_block->current_task : nullptr;
  reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(t ? t->current_reb : nullptr, format, args...);
}

}  // namespace zyn::extio

// What the files of library I/O share: the running task's log, the trace
// writers the supervisor installed, and substitution values.
#pragma once
#include <cstdint>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "options_message_vector.h"
#include "tasks_tcb.h"

namespace zyn::libio {

// Writes one line to the running task's log (slot 26 of the message and
// output vector); nothing without a vector.
template <typename... Args>
void task_log(const char *format, Args... args) {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (!mv || !mv->slot[kMvRebLog]) return;
  TCB *t = g->task_block ? g->task_block->current_task : nullptr;
  reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(t ? t->current_reb : nullptr, format, args...);
}

// The resource trace: on, and one line.
bool resource_trace_on();
void resource_trace(int32_t kind, const char *first, const char *second);
// The developer trace writer, or null.
using DeveloperTraceFn = void (*)(const char *format, ...);
DeveloperTraceFn developer_trace();

}  // namespace zyn::libio

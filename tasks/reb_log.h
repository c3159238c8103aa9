// Lines into a REB's log through slot 26 of the message vector. Until the
// message path has filled the slot there is no writer and a line goes
// nowhere; every task-manager file that logs goes through here.
#pragma once
#include "options_message_vector.h"
#include "vt_internal.h"

namespace zyn::tasks {

// The writer of REB log lines, or null while the message vector has none.
inline vy_reb_log_fn reb_log_writer() {
  GCB *g = gcb();
  MessageVector *mv = g ? g->message_vector : nullptr;
  return mv ? reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog]) : nullptr;
}

// The running task's current REB; null when no task runs.
inline REB *running_reb() {
  TCB *me = running();
  return me ? me->current_reb : nullptr;
}

// One line in the log of `reb`. The writer takes every argument as a
// 64-bit word: callers pass pointers and 64-bit integers only.
template <typename... Args>
void reb_log_line(void *reb, const char *format, Args... args) {
  if (vy_reb_log_fn log = reb_log_writer()) log(reb, format, args...);
}

}  // namespace zyn::tasks

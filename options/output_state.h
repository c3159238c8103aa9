// State the output service reads: the option block, the message and output
// vector, and the console settings of the task manager and the session.
#pragma once
#include <cstdint>

#include "base_gcb.h"
#include "options_message_vector.h"
#include "options_services.h"

namespace zyn::options {

inline OptionBlock *option_block() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb ? gcb->option_block : nullptr;
}

inline void **vector_slots() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb && gcb->message_vector ? gcb->message_vector->slot : nullptr;
}

inline uint32_t option_flags() {
  OptionBlock *ob = option_block();
  return ob ? ob->flags : 0;
}

// The console routing word: bit 2 sends every terminal line to the terminal
// without the TERMINAL test; bits 1, 8, 4 and 16 route console lines.
constexpr int32_t kConsoleRoutingInitial = 25;
int32_t *console_routing();

// The console mode of the session (upper half of the main image's session
// flags); 0 while no session record exists.
int32_t console_mode();

// The resource environment of the running task and of the main task; null
// while no task runs.
void *current_reb();
void *main_reb();

// Writes the queued log lines straight to standard error and empties the
// queue: the last chance for them when the process ends abnormally.
void dump_queue_to_stderr();

}  // namespace zyn::options

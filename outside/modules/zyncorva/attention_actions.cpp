// ZYNCORVA's actions for the attention tests: a main image without the
// console's attention ECB, and one that never waits but polls, so that an
// attention is acted on in the main image's own task.
#include "attention_actions.h"

#include <cstring>

#include "base_gcb.h"
#include "options_message_vector.h"
#include "tasks_attention.h"
#include "tasks_services.h"
#include "tasks_signals.h"

namespace zyn::zyncorva {

bool run_attention_action(const char *what, void **vector, void (*log)(const char *format, ...)) {
  if (strcmp(what, "noconsole") == 0) {
    // The supervisor reads the copy it took of the vector.
    vector[kMvAttentionEcb] = nullptr;
    v_global_gcb_anchor->message_vector->slot[kMvAttentionEcb] = nullptr;
    return true;
  }
  if (strcmp(what, "spin") == 0) {
    log("NOTE: ZYNCORVA spins.%n");
    for (;;) wtpoll();
  }
  return false;
}

void pass_attention_on() {
  GCB *g = v_global_gcb_anchor;
  TCB *main = g && g->task_block ? g->task_block->kernel_task : nullptr;
  if (!main || !wtgtrap(main, TASK_SIGNAL_ATTENTION)) return;
  // Nobody waits for the delivery: its ECB outlives this call.
  static ECB passed;
  passed = ECB{};
  wtsignl(main, TASK_SIGNAL_ATTENTION, nullptr, &passed);
}

}  // namespace zyn::zyncorva

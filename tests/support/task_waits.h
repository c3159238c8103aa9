// A bounded wait for an event as the running task of a booted supervisor
// (other tasks run meanwhile): it gives up after its limit and answers
// whether the event came, so a test fails instead of hanging.
#pragma once
#include <cstdint>

#include "base_gcb.h"
#include "tasks_services.h"

namespace zyntest {

// Waits for `event` at most `ms` milliseconds; true when it was posted.
inline bool wait_for(ECB *event, int64_t ms = 60000) {
  if (event->posted) return true;
  ECB timer{};
  wtgclr(&timer);
  wttimer(ms, 2, &timer);
  ECB *both[2] = {event, &timer};
  int32_t index = 0;
  wtgwait(&index, 1, 2, both);
  if (!timer.posted) vttunlk(v_global_gcb_anchor->task_block->current_task);
  return event->posted != 0;
}

}  // namespace zyntest

// The clock behind the task timers, replaceable so that tests can set
// deadlines that are exactly equal and move time by hand.
#pragma once
#include <cstdint>

namespace zyn::tasks {

using TimerClock = double (*)(void);
// Installs a clock (null: the task manager's own, vtutime); answers the
// previous one.
TimerClock set_timer_clock(TimerClock clock);

}  // namespace zyn::tasks

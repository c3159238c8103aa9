// Host clocks: deadlines follow CLOCK_MONOTONIC so that a change of the
// time of day never fires or delays a timer.
#include "clocks.h"

#include <time.h>

namespace zyn::tasks {

int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace zyn::tasks

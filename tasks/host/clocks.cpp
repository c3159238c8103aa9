// Host clocks: deadlines follow CLOCK_MONOTONIC so that a change of the
// time of day never fires or delays a timer; processor time from getrusage.
#include "clocks.h"

#include <sys/resource.h>
#include <time.h>

namespace zyn::tasks {

int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void process_cpu_ms(int64_t *user, int64_t *system) {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) {
    *user = *system = -1;
    return;
  }
  *user = static_cast<int64_t>(ru.ru_utime.tv_sec) * 1000 + ru.ru_utime.tv_usec / 1000;
  *system = static_cast<int64_t>(ru.ru_stime.tv_sec) * 1000 + ru.ru_stime.tv_usec / 1000;
}

}  // namespace zyn::tasks

// The host clock and time zone: the offset west of UTC, the real-time clock
// when no task-manager clock is registered, and local broken-down time.
#include <time.h>

#include "host_clock.h"
#include "neighbours.h"
#include "util_services.h"

namespace zyn::util {

double time_of_day() {
  if (double (*clock)(void) = neighbours().time_of_day) return clock();
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool local_time(int64_t unix_seconds, struct tm *out) {
  tzset();
  time_t t = static_cast<time_t>(unix_seconds);
  return localtime_r(&t, out) != nullptr;
}

}  // namespace zyn::util

extern "C" void hztz(int64_t *out) {
  // The zone's own offset at this instant, summer time included: a fixed
  // hour for summer time would be wrong in zones that shift by half an hour.
  struct tm now;
  if (!zyn::util::local_time(time(nullptr), &now)) {
    *out = 0;
    return;
  }
  *out = -static_cast<int64_t>(now.tm_gmtoff);
}

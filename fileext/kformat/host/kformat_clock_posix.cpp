// The host's clock for the kernel time helpers: gettimeofday and the
// re-entrant local-time conversion (kernel threads call it concurrently).
#include <sys/time.h>
#include <time.h>

#include "kformat_clock.h"

namespace zyn::fileext {
namespace {

void host_time_of_day(int64_t *seconds, int64_t *microseconds) {
  struct timeval tv{};
  gettimeofday(&tv, nullptr);
  *seconds = tv.tv_sec;
  *microseconds = tv.tv_usec;
}

bool host_local_time(int64_t seconds, int32_t *hour, int32_t *minute, int32_t *second) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm{};
  if (!localtime_r(&t, &tm)) return false;
  *hour = tm.tm_hour;
  *minute = tm.tm_min;
  *second = tm.tm_sec;
  return true;
}

const KformatClock host_clock{host_time_of_day, host_local_time};
KformatClock clock_in_force = host_clock;

}  // namespace

KformatClock &kformat_clock() { return clock_in_force; }
const KformatClock &kformat_clock_defaults() { return host_clock; }

}  // namespace zyn::fileext

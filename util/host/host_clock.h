// The utility services' view of the host clock (host_clock.cpp).
#pragma once
#include <cstdint>

struct tm;

namespace zyn::util {

// Unix seconds with a fraction: the task manager's clock when registered,
// else the host's real-time clock.
double time_of_day();

// Breaks `unix_seconds` down in local time after re-reading the zone
// setting; false when the host cannot.
bool local_time(int64_t unix_seconds, struct tm *out);

}  // namespace zyn::util

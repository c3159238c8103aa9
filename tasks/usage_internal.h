// Helpers the usage-accounting files share: the time formatter of the
// usage notes and the host's process figures.
#pragma once
#include <cstddef>
#include <cstdint>

#include "reb_log.h"
#include "tasks_usage.h"
#include "vt_internal.h"

namespace zyn::tasks {

// Writes seconds and milliseconds in the STIMEFMT style with `decimals`
// digits of the milliseconds (cut, not rounded; 0-3) into `out`, cut to
// `room` bytes. `singular` lets exactly one whole second without decimals
// take the singular unit (message 7) instead of the plural (message 8).
void format_usage_time(char *out, size_t room, int64_t seconds, int64_t milliseconds, int32_t decimals,
                       bool singular);

// The process's user and system time in clock ticks.
struct ProcessTicks {
  int64_t user;
  int64_t system;
};
ProcessTicks process_ticks();
// The seven process counts in UsageCount order; all 0 when unreadable.
void read_process_counts(uint64_t counts[kUsageCounts]);

// Re-reads the host's time zone into the utility block; true when its
// offset changed.
bool refresh_time_zone();
// Makes the next time-of-day reading check the time zone again, as the
// first one of the process does.
void forget_clock_check();

}  // namespace zyn::tasks

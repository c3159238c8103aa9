// The host clock behind the kernel time helpers, as one table of routines
// so that tests can move the clock (back, a few seconds forward) without
// touching the system's. The table is process-wide; tests replace entries
// and restore them.
#pragma once
#include <stdint.h>

namespace zyn::fileext {

struct KformatClock {
  // The time of day: whole seconds since the Unix epoch and microseconds.
  void (*time_of_day)(int64_t *seconds, int64_t *microseconds);
  // Breaks `seconds` down in local time; false when it cannot.
  bool (*local_time)(int64_t seconds, int32_t *hour, int32_t *minute, int32_t *second);
};

// The table in force, and the host's own routines.
KformatClock &kformat_clock();
const KformatClock &kformat_clock_defaults();

}  // namespace zyn::fileext

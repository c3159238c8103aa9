// Date-times (seconds since 1960-01-01 00:00:00) for the modules: now in
// GMT and local time, today's date, the time of day, and a Unix time as a
// local date-time. The offset west of GMT is the utility block's.
#include <time.h>

#include <cmath>

#include "base_gcb.h"
#include "host/host_clock.h"
#include "util_services.h"

namespace {

int64_t seconds_west() {
  GCB *g = v_global_gcb_anchor;
  if (g && g->vz_gcb) return g->vz_gcb->tz_offset;
  int64_t west = 0;
  hztz(&west);
  return west;
}

}  // namespace

extern "C" {

double wzdtgmt(double *offset) {
  double t = zyn::util::time_of_day();
  if (offset) *offset = static_cast<double>(-seconds_west());
  return t + kUnixEpochDateTime;
}

double wzdttme(void) {
  double t = zyn::util::time_of_day();
  return t + kUnixEpochDateTime - static_cast<double>(seconds_west());
}

double hzut2st(int64_t unix_seconds) {
  zyn::util::time_of_day();
  return static_cast<double>(unix_seconds - seconds_west()) + kUnixEpochDateTime;
}

int32_t wzdate(int32_t *month, int32_t *day, int32_t *year) {
  struct tm now{};
  zyn::util::local_time(time(nullptr), &now);
  *month = now.tm_mon + 1;
  *day = now.tm_mday;
  *year = now.tm_year + 1900;
  return 0;
}

int32_t wztime(int32_t *hour, int32_t *minute, double *seconds) {
  double t = zyn::util::time_of_day();
  int64_t whole = static_cast<int64_t>(t);
  struct tm now{};
  zyn::util::local_time(whole, &now);
  *hour = now.tm_hour;
  *minute = now.tm_min;
  *seconds = now.tm_sec + (t - static_cast<double>(whole));
  return 0;
}

}  // extern "C"

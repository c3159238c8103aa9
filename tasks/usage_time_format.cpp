// The time format of the usage notes and `vvzfmttime`: hours, minutes and
// seconds as far as the value needs them, or the style STIMEFMT forces
// (seconds only, minutes and seconds, or always hours), with the
// milliseconds cut to the chosen number of decimals.
#include <cstdio>
#include <cstring>

#include "usage_internal.h"

namespace {

constexpr int32_t kUnitSecond = 7;
constexpr int32_t kUnitSeconds = 8;

constexpr int32_t kFormatNormal = 0;
constexpr int32_t kFormatHours = 1;
constexpr int32_t kFormatMinutes = 2;
constexpr int32_t kFormatSeconds = 3;

int32_t time_format() {
  GCB *g = zyn::tasks::gcb();
  return g && g->task_block ? g->task_block->time_format : kFormatNormal;
}

}  // namespace

namespace zyn::tasks {

void format_usage_time(char *out, size_t room, int64_t seconds, int64_t milliseconds, int32_t decimals,
                       bool singular) {
  if (!out || room == 0) return;
  if (milliseconds >= 1000) {
    seconds += milliseconds / 1000;
    milliseconds %= 1000;
  }
  if (decimals < 0) decimals = 0;
  if (decimals > 3) decimals = 3;

  // The fraction is the three-digit millisecond field cut to its first
  // `decimals` digits: 1234 ms with two decimals is ".23", never ".24".
  char fraction[24] = "";
  if (decimals > 0) {
    snprintf(fraction, sizeof fraction, ".%3.3ld", static_cast<long>(milliseconds));
    fraction[1 + decimals] = 0;
  }

  const long total = static_cast<long>(seconds);
  long hours = 0, minutes = 0, secs = total;
  if (secs >= 60) {
    minutes = secs / 60;
    secs %= 60;
    if (minutes >= 60) {
      hours = minutes / 60;
      minutes %= 60;
    }
  }
  auto unit = [&] { return vvthmsg(singular && decimals == 0 && total == 1 ? kUnitSecond : kUnitSeconds); };

  const int32_t format = time_format();
  if (format == kFormatSeconds)
    snprintf(out, room, "%ld%s %s", total, fraction, unit());
  else if (format == kFormatMinutes)
    snprintf(out, room, "%ld:%2.2ld%s", hours * 60 + minutes, secs, fraction);
  else if (hours != 0 || format == kFormatHours)
    snprintf(out, room, "%ld:%2.2ld:%2.2ld%s", hours, minutes, secs, fraction);
  else if (minutes != 0)
    snprintf(out, room, "%ld:%2.2ld%s", minutes, secs, fraction);
  else
    snprintf(out, room, "%ld%s %s", secs, fraction, unit());
}

}  // namespace zyn::tasks

extern "C" char *vvzfmttime(int64_t seconds, int64_t milliseconds, char *buffer, int32_t decimals) {
  zyn::tasks::format_usage_time(buffer, kFormattedTimeBytes, seconds, milliseconds, decimals, true);
  return buffer;
}

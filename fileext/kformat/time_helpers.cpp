// The kernel-side date-time, time of day and local time of day. The time
// of day also watches the host clock: a step back, or a step forward of
// more than 5 s since the last notice, is reported to the kernel's
// clock-change routine, which re-reads the time zone.
#include <fileext_kernel_format.h>
#include <qkrn.h>

#include "kformat_clock.h"

extern "C" {
int64_t bkz_lasttime = 0;
}

namespace zyn::fileext {
namespace {

// The Unix epoch in seconds after 1960-01-01 00:00:00 GMT.
constexpr double kUnixEpochAfter1960 = 315619200.0;
// A forward step up to this many seconds is the clock running, not a change.
constexpr int64_t kForwardTolerance = 5;

TKHostTime *host_time_record() {
  TKHandle *h = Exported_TKHandle;
  return h ? h->host_time : nullptr;
}

}  // namespace
}  // namespace zyn::fileext

extern "C" {

double bkztod(void) {
  using namespace zyn::fileext;
  int64_t seconds = 0, microseconds = 0;
  kformat_clock().time_of_day(&seconds, &microseconds);
  // Relaxed atomics: the value is a hint shared by every kernel thread, and
  // a duplicate notice is harmless.
  int64_t last = __atomic_load_n(&bkz_lasttime, __ATOMIC_RELAXED);
  // bkz_lasttime is exported and clients may write anything there: a
  // difference too large for 64 bits is a forward jump like any other.
  int64_t forward = 0;
  bool jumped = seconds < last || __builtin_sub_overflow(seconds, last, &forward) || forward > kForwardTolerance;
  if (jumped) {
    TKHostTime *record = host_time_record();
    if (record && record->clock_change) {
      record->clock_change();
      __atomic_store_n(&bkz_lasttime, seconds, __ATOMIC_RELAXED);
    }
  }
  return static_cast<double>(seconds) + static_cast<double>(microseconds) / 1000000.0;
}

double tkzdtgmt(double *offset) {
  using namespace zyn::fileext;
  double now = bkztod() + kUnixEpochAfter1960;
  if (offset) {
    TKHostTime *record = host_time_record();
    // Negated as a double: the negation of INT32_MIN has no 32-bit form.
    *offset = record ? -static_cast<double>(__atomic_load_n(&record->tz_offset, __ATOMIC_RELAXED)) : 0.0;
  }
  return now;
}

int32_t tkztime(int32_t *hour, int32_t *minute, double *seconds) {
  using namespace zyn::fileext;
  int64_t now = 0, microseconds = 0;
  kformat_clock().time_of_day(&now, &microseconds);
  int32_t h = 0, m = 0, s = 0;
  if (!kformat_clock().local_time(now, &h, &m, &s)) h = m = s = 0;
  if (hour) *hour = h;
  if (minute) *minute = m;
  if (seconds) *seconds = static_cast<double>(s) + static_cast<double>(microseconds) / 1000000.0;
  return 0;
}

}  // extern "C"

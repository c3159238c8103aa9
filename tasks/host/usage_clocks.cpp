// The task manager's clocks: the time of day (which also notices a change
// of the host's time zone), hundredths of a second since a reference
// instant, whole seconds, and the milliseconds clock of the task timers.
//
// The timers' clock runs on CLOCK_MONOTONIC: a step of the time of day
// (by an administrator or a time daemon) must neither stall every armed
// timer nor fire them all at once.
//
// `lasttime`, `start_sec` and `start_hsec` are shared without a lock; the
// catchers and other threads read the clocks too, so they are accessed as
// relaxed atomics.
#include <sys/time.h>
#include <unistd.h>

#include "clocks.h"
#include "usage_internal.h"
#include "util_services.h"

using namespace zyn::tasks;

namespace {

int64_t lasttime;
int64_t start_sec;
int64_t start_hsec;
int64_t zone_without_block;  // the offset when there is no utility block
const int64_t monotonic_origin = monotonic_ns();

// A clock step larger than this, forward, is taken as a possible change of
// the time zone as well.
constexpr int64_t kClockJumpSeconds = 5;

timeval now_timeval() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return tv;
}

int64_t load(const int64_t &word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
void store(int64_t &word, int64_t value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }

}  // namespace

namespace zyn::tasks {

bool refresh_time_zone() {
  GCB *g = gcb();
  int64_t *offset = g && g->vz_gcb ? &g->vz_gcb->tz_offset : &zone_without_block;
  int64_t zone = 0;
  hztz(&zone);
  return __atomic_exchange_n(offset, zone, __ATOMIC_RELAXED) != zone;
}

void forget_clock_check() { store(lasttime, 0); }

}  // namespace zyn::tasks

extern "C" {

double vtutod(void) {
  timeval tv = now_timeval();
  const auto second = static_cast<int64_t>(tv.tv_sec);
  const int64_t last = load(lasttime);
  if (second < last || second > last + kClockJumpSeconds) {
    if (refresh_time_zone()) {
      GCB *g = gcb();
      if (g && g->task_block) {
        g->task_block->clock_flag = 1;
        vt_wakeup_event_task();
      }
    }
  }
  store(lasttime, second);
  return static_cast<double>(second) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

int64_t vtutim(void) { return static_cast<int64_t>(now_timeval().tv_sec); }

int64_t vtuths(void) {
  timeval tv = now_timeval();
  return (static_cast<int64_t>(tv.tv_sec) - load(start_sec)) * 100 + tv.tv_usec / 10000 - load(start_hsec);
}

int32_t vtuhsec(void) {
  timeval tv = now_timeval();
  store(start_sec, static_cast<int64_t>(tv.tv_sec));
  store(start_hsec, tv.tv_usec / 10000);
  return 0;
}

double vtutime(void) { return static_cast<double>(monotonic_ns() - monotonic_origin) / 1e6; }

int64_t vt_clock_units(void) { return sysconf(_SC_CLK_TCK); }

int64_t htalarm(int64_t value) { return value; }

}  // extern "C"

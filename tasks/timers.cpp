// Task timers: one per task, a deadline in milliseconds on the task
// manager's clock and the ECB to post when it passes. Armed timers form one
// list ordered by deadline (equal deadlines in the order they were set), so
// firing and the next-deadline query only ever look at the head. Only the
// running task and the system tasks touch the list, always from task
// context, so it takes no lock; the posts take the scheduler mutex.
#include <cstring>

#include "timers.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kSleepInPlace = 3;

TimerClock clock_source = vtutime;

TCB *head() { return static_cast<TCB *>(tmb()->timer_list); }

// Takes the task off the list wherever it stands.
void unlink_timer(TCB *t) {
  TaskManagerBlock *b = tmb();
  for (TCB **link = reinterpret_cast<TCB **>(&b->timer_list); *link; link = &(*link)->timer_link) {
    if (*link != t) continue;
    *link = t->timer_link;
    break;
  }
  t->timer_link = nullptr;
  t->timer_armed = 0;
}

// Before the first entry whose deadline is later: equal deadlines keep the
// order in which they were set.
void insert_timer(TCB *t) {
  TCB **link = reinterpret_cast<TCB **>(&tmb()->timer_list);
  while (*link && (*link)->timer_deadline <= t->timer_deadline) link = &(*link)->timer_link;
  t->timer_link = *link;
  *link = t;
  t->timer_armed = 1;
}

// Whole milliseconds until the task's deadline, rounded up: a timer never
// fires before its deadline, and a wait bounded by this never ends early.
int64_t remaining(const TCB *t) {
  double left = t->timer_deadline - clock_source();
  if (left <= 0) return 0;
  auto whole = static_cast<int64_t>(left);
  return static_cast<double>(whole) < left ? whole + 1 : whole;
}

// Posts every due timer; answers the time left to the new head, 0 when
// the list is empty.
int64_t fire_due() {
  TaskManagerBlock *b = tmb();
  b->timer_list_busy = 0;
  while (TCB *t = head()) {
    if (remaining(t) > 0) break;
    b->timer_list = t->timer_link;
    t->timer_link = nullptr;
    t->timer_armed = 0;
    wtgpost(t->timer_ecb, 0);
  }
  int64_t left = head() ? remaining(head()) : 0;
  htalarm(left);
  return left;
}

}  // namespace

namespace zyn::tasks {

TimerClock set_timer_clock(TimerClock clock) {
  TimerClock previous = clock_source;
  clock_source = clock ? clock : vtutime;
  return previous;
}

}  // namespace zyn::tasks

extern "C" {

int32_t wttimer(int64_t milliseconds, int32_t mode, ECB *ecb) {
  if (mode == kSleepInPlace) {
    hthsleep(milliseconds);
    return 0;
  }
  TCB *self = running();
  if (!self) return 0;
  if (self->timer_armed) unlink_timer(self);
  if (milliseconds <= 0) {
    if (ecb) wtgpost(ecb, 0);
    return 0;
  }
  if (!ecb) {
    // The task's own ECB: nobody else waits on it while the task sleeps here.
    memset(&self->own_ecb, 0, sizeof self->own_ecb);
  }
  self->timer_ecb = ecb ? ecb : &self->own_ecb;
  self->timer_deadline = clock_source() + static_cast<double>(milliseconds);
  insert_timer(self);
  fire_due();
  if (!ecb) {
    ECB *own[] = {&self->own_ecb};
    int32_t index = -1;
    wtgwait(&index, 1, 1, own);
  }
  return 0;
}

TCB *vttunlk(TCB *tcb) {
  if (tcb) unlink_timer(tcb);
  return tcb;
}

int64_t vttschd(void) {
  if (!head()) {
    fire_due();
    return 0;
  }
  int64_t left = fire_due();
  if (!head()) return 1;
  return left > kLongestIdleWait ? kLongestIdleWait : left;
}

int64_t *wttinfo(int64_t *record) {
  if (!record) return record;
  memset(record, 0, kTimingWords * sizeof *record);
  if (!tmb() || !tmb()->run_flag) return record;
  TCB *self = running();
  if (self && self->usage_mode) htupdate(self);
  UsageRecord totals{};
  htutotal(&totals);
  ht_get_times(&totals);
  int64_t elapsed = static_cast<int64_t>(totals.elapsed_seconds) * 1000;
  if (totals.elapsed_ms <= 1000) elapsed += static_cast<int64_t>(totals.elapsed_ms);
  record[1] = elapsed;
  record[0] = (totals.user_cpu == -1 || totals.system_cpu == -1) ? elapsed
                                                                 : static_cast<int64_t>(totals.user_cpu) + totals.system_cpu;
  return record;
}

int32_t wttstat(void *task, REB *reb, const char *text, int32_t length) {
  TCB *t = resolve(task);
  if (!t || t->usage_mode == 0) return 0;
  int32_t mode = ht_stimer_value(reb);
  if (mode == 0) return 0;
  htupdate(t);
  htustkrm(t);
  vtuprint(reb, &t->usage, mode == t->usage_mode ? mode : USAGE_STIMER, text, length, t);
  vtustart(t);
  if (t->usage.baseline) htutinit(t);
  if (tmb()->wmsnap_state & 0x1) tmb()->wmsnap_state |= 0x4;
  return 0;
}

}  // extern "C"

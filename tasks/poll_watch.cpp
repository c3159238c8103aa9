// Watching tasks that do not reach poll points: the WTPOLL check that
// warns about a long interval since a task's last poll (exported for
// callers outside the system), and the break timestamp that turns a second
// attention, long enough after the first, into a break of a task that
// neither polls nor gives up the processor.
#include <cstdint>

#include "usage_internal.h"

using namespace zyn::tasks;

namespace {

constexpr const char *kPollWarning = "WARNING: Task (%x)(%s) Did not call wtpoll for %d.%2d seconds";

}  // namespace

extern "C" {

void vt_check_wtpoll_timeout(void) {
  TCB *t = running();
  if (!t || t->last_poll == 0) return;
  GCB *g = gcb();
  TaskManagerBlock *b = tmb();
  g->break_hook = nullptr;
  const int64_t now = vtuths();
  const int64_t interval = now - t->last_poll;
  if (interval >= b->wtpoll_limit && (b->flags & TM_WTPOLLV))
    reb_log_line(t->current_reb, kPollWarning, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t->handle)),
                    t->name ? t->name : "", interval / 100, interval % 100);
  t->last_poll = now;
  g->break_hook = b->break_hook;
}

// Runs in the attention catcher: it reads the running task and the clock
// and stores one word, nothing that could block.
double ht_timest_brk(double value) {
  TCB *t = running();
  if (!t || (t->class_flags & TASK_CLASS_SYSTEM) || t->poll_hold != 0) return value;
  const auto now = static_cast<double>(vtutim());
  const double stamp = t->break_stamp;
  if (stamp == 0) {
    t->break_stamp = now;
    return value;
  }
  if (now < stamp) {
    t->break_stamp = now;
    return stamp;
  }
  if (now - stamp >= static_cast<double>(t->cntlc_wait)) vtbreak();
  return value;
}

}  // extern "C"

// IDLETASK: always ready at the lowest priority. When nothing else can run
// it blocks the whole process in the descriptor wait (at most 5 seconds, less
// when a timer is due); signal catchers and threads that ready a task wake
// it through the idle pipe, whose read end is a persistent, uncounted
// registration of the wait.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kIdlePipeMode = 0x9001;  // read, persistent, uncounted
constexpr int kEmptyPassLimit = 3;
constexpr int32_t kIdleExit = 1;

// One idle task per process: its pipe's ECB lives here.
ECB idle_ecb;

// Set when the idle task told EVENTTSK of a suspected deadlock without
// waiting first; cleared when EVENTTSK finds the deadlock. `told_work` is
// what the other tasks had done by then (see others_work). A suspicion
// EVENTTSK did not share is told at once again only once another task has
// run since: a pass of EVENTTSK alone, the one the idle task's own post
// caused, changes nothing it looked at, and telling it again would loop
// between the two; it waits for the next poll. Any other task's run is
// real work, after which a suspicion is new.
std::atomic<bool> suspicion_told{false};
uint64_t told_work = 0;

// A figure that changes whenever a task other than IDLETASK and EVENTTSK
// is dispatched, created or ends: the sum of their dispatch counts, and
// their number in the high bits. Walked only at a suspicion, when every
// task waits.
uint64_t others_work(const TaskManagerBlock *b, const TCB *idle) {
  uint64_t work = 0;
  each_in_ring(b->main_task, [&](const TCB *t) {
    if (t != idle && t != b->event_task) work += t->dispatch_count + (uint64_t{1} << 40);
    return true;
  });
  return work;
}

void open_idle_pipe(TaskManagerBlock *b) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  b->idle_pipe[0] = fds[0];
  b->idle_pipe[1] = fds[1];
  idle_ecb = ECB{};
  vtfdreg(fds[0], &idle_ecb, kIdlePipeMode);
}

void drain_idle_pipe(TaskManagerBlock *b) {
  if (!idle_ecb.posted) return;
  char bytes[64];
  if (vtselect(b->idle_pipe[0]) > 0) {
    ssize_t n = read(b->idle_pipe[0], bytes, sizeof bytes);
    (void)n;
  }
  wtgclr(&idle_ecb);
}

bool nothing_can_wake(const TaskManagerBlock *b) {
  return !vt_are_fds_registered() && b->split_count == 0 && gcb()->attention == 0 && gcb()->ready_count == 0 &&
         b->timer_list == nullptr && b->async_wait_count == 0;
}

}  // namespace

namespace zyn::tasks {

void deadlock_reported() { suspicion_told.store(false); }

}  // namespace zyn::tasks

extern "C" {

int32_t vvtidle(int32_t, void **) {
  TaskManagerBlock *b = tmb();
  TCB *self = running();
  self->last_poll = 0;
  b->idle_task = self;
  open_idle_pipe(b);
  suspicion_told.store(false);
  int empty_passes = 0;
  for (;;) {
    // A start that found no descriptor to spare (the process at its limit)
    // makes the pipe on a later pass: without it, what the signal thread
    // raises waits for the periodic check for the rest of the process.
    if (b->idle_pipe[1] <= 0) open_idle_pipe(b);
    vtutod();
    vttschd();
    if (b->child_check || b->traceback_requested) wtgpost(&b->event_ecb, 0);
    bool found;
    {
      SchedulerLock lock;
      found = any_eligible(kPriorities - 1);
    }
    drain_idle_pipe(b);
    b->flags |= TM_IDLE_BLOCKED;
    // The signal thread writes the idle pipe only once it sees the blocked
    // flag: a child end or request it raised after the look above, and
    // before the flag was set, would otherwise wait for the periodic check.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (__atomic_load_n(&b->child_check, __ATOMIC_SEQ_CST) || b->traceback_requested) {
      wtgpost(&b->event_ecb, 0);
      found = true;
    }
    vt_look_for_external_posts();
    if (__atomic_fetch_and(&b->wakeup, ~WAKEUP_EVENT, __ATOMIC_SEQ_CST) & WAKEUP_EVENT) b->flags |= TM_EVENT_WORK;
    if (found || gcb()->attention || b->attention_count || (b->flags & (TM_EVENT_WORK | TM_MONITOR_ATTENTION))) {
      b->flags &= ~TM_IDLE_BLOCKED;
      empty_passes = 0;
      // What came on the descriptors while the others ran is collected by
      // the next poll either way: the dispatcher's, if this pass finds a
      // task to run, or the blocking wait below, which returns at once
      // with it. A look of its own here would only be a third poll in a
      // row.
      vtdoit();
      continue;
    }
    b->idle_pass = 0;
    if (empty_passes >= kEmptyPassLimit) exit_now(kIdleExit);
    // The last task has just blocked and nothing can wake one: EVENTTSK
    // looks at once rather than after the longest poll.
    if ((b->flags & TM_DEADLOCK_DETECTION) && nothing_can_wake(b)) {
      const uint64_t work = others_work(b, self);
      if (!suspicion_told.exchange(true) || work != told_work) {
        told_work = work;
        b->flags &= ~TM_IDLE_BLOCKED;
        wtgpost(&b->event_ecb, 0);
        continue;
      }
    }
    vt_get_fd_io(1);
    b->idle_looked = 1;
    // Deadlock suspicion: nothing ready and nothing left that could make
    // anything ready.
    if ((b->flags & TM_DEADLOCK_DETECTION) && nothing_can_wake(b)) {
      wtgpost(&b->event_ecb, 0);
      ++empty_passes;
    }
  }
}

}  // extern "C"

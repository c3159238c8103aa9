// Waiting for children and signalling them: hzwait in its three modes with
// the 20-slot `waitTable` of event waits, the kernel's status of a child, the
// asynchronous host wait, kill, and a process id as decimal text.
#include <csignal>

#include "children_internal.h"
#include "kernelhelp.h"
#include "rc_common.h"
#include "rc_util.h"
#include "tasks_services.h"
#include "util_strings.h"

namespace zyn::children {

namespace {

// Each slot is empty or holds a wait record on its waiting task's stack.
ChildWait *waitTable[kChildWaitSlots];

constexpr int32_t kSleepPollMilliseconds = 1000;

int64_t owner_of_running() {
  TaskInfo info{};
  return wtinfo(reinterpret_cast<void *>(1), &info) == 0 ? info.sequence_id : -1;
}

bool running_state(int32_t answer) { return answer == 0 || answer == TK_PID_RUNNING; }

}  // namespace

void post_ended_waits() {
  for (ChildWait *&slot : waitTable) {
    ChildWait *w = slot;
    if (!w || w->pid == 0 || w->pid == -1) continue;
    int32_t status = 0;
    int32_t code = 0;
    const int32_t answer = BKT_pid_status(w->pid, &status);
    if (running_state(answer)) continue;
    if (answer != TK_PID_ENDED) {
      // Reaped on another path: no end will ever be reported for it.
      status = -1;
      code = 1;
    }
    if (w->status) *w->status = status;
    slot = nullptr;
    // The kernel forgets a child once told: only when no other wait of this
    // pass still needs its status.
    if (answer == TK_PID_ENDED && !waits_for(w->pid)) BKT_cancel_pid(w->pid);
    wtgpost(&w->event, code);
  }
}

int64_t running_owner() { return owner_of_running(); }

bool take_wait_slot(ChildWait *wait) {
  for (ChildWait *&slot : waitTable)
    if (!slot) {
      slot = wait;
      return true;
    }
  return false;
}

void release_wait_slot(ChildWait *wait) {
  for (ChildWait *&slot : waitTable)
    if (slot == wait) slot = nullptr;
}

bool waits_for(int32_t pid) {
  for (const ChildWait *slot : waitTable)
    if (slot && slot->pid == pid) return true;
  return false;
}

}  // namespace zyn::children

using namespace zyn::children;

extern "C" {

int32_t htpidstatus(int32_t pid, int32_t *status) {
  const int32_t answer = BKT_pid_status(pid, status);
  if (answer == TK_PID_ENDED) return pid;
  return running_state(answer) ? 0 : -1;
}

int32_t hzwait(int32_t *pid, int32_t mode, int32_t *status) {
  int32_t ws = 0;
  if (mode == 0) {
    const int32_t answer = BKT_pid_status(*pid, &ws);
    if (running_state(answer)) return WZ_CHILD_RUNNING;
    if (answer != TK_PID_ENDED) {
      if (status) *status = -1;
      return 1;
    }
    BKT_cancel_pid(*pid);
    if (status) *status = ws;
    return 0;
  }
  if (mode == 2) {
    if (!child_handler()) setChldHandler(nullptr);
    for (;;) {
      const int32_t answer = BKT_pid_status(*pid, &ws);
      if (answer == TK_PID_ENDED) {
        BKT_cancel_pid(*pid);
        if (status) *status = ws;
        return 0;
      }
      if (!running_state(answer)) {
        if (status) *status = 0;
        return 0;
      }
      hthsleep(kSleepPollMilliseconds);
    }
  }
  // Any other mode: an event wait. It is registered (its slot taken, the
  // SIGCHLD routine installed) before the child's status is read: a child
  // that ends after the read then raises the child check, which posts the
  // wait. Read first, a child ending between the read and the registration
  // was never seen again, and the task waited for ever.
  ensure_sigchld_routine();
  ChildWait w{};
  wtgclr(&w.event);
  w.pid = *pid;
  w.status = status;
  w.owner = owner_of_running();
  const bool registered = take_wait_slot(&w);
  const int32_t answer = BKT_pid_status(*pid, &ws);
  if (answer == TK_PID_ENDED || !running_state(answer) || !registered) {
    release_wait_slot(&w);
    if (answer == TK_PID_ENDED) {
      BKT_cancel_pid(*pid);
      if (status) *status = ws;
      return 0;
    }
    // A child the kernel does not know would never be posted: waiting for
    // it would be for ever.
    if (!running_state(answer) && status) *status = -1;
    return 1;
  }
  vtasyncw(0);
  ECB *events[1] = {&w.event};
  int32_t index = 0;
  wtgwait(&index, 1, 1, events);
  // A wait that ended otherwise (the task is being deleted) leaves no slot behind.
  release_wait_slot(&w);
  // Posted with 1: the kernel no longer knew the child, as when it was read first.
  return w.event.posted && w.event.code == 1 ? 1 : 0;
}

int64_t hzclnwt(int64_t owner) {
  for (ChildWait *&slot : waitTable)
    if (slot && slot->owner == owner) {
      // Nobody waits for this child any more; it is reaped when it ends.
      abandon_child(slot->pid);
      slot = nullptr;
    }
  return owner;
}

int32_t hzasyncw(int32_t *index, int32_t needed, int32_t count, ECB **events) {
  vtasyncw(0);
  return wtgwait(index, needed, count, events);
}

int32_t wzasyncw(int32_t *index, int32_t needed, int32_t count, ECB **events) {
  if (!host_block()) return RC_NOMEM;
  return hzasyncw(index, needed, count, events);
}

// Only a child's own id: 0 and negative ids would signal whole process groups.
int32_t hzkill(int32_t *pid, double selector) {
  if (!pid || *pid <= 0) return -1;
  return kill(*pid, selector < 0 ? SIGTERM : SIGKILL);
}

int32_t wzkilpid(int32_t *pid, double selector) { return hzkill(pid, selector); }

int32_t hzpdstg(int32_t *pid, char *buffer, int32_t *length) {
  return wzbltob(*pid, buffer, length, " -*0123456789");
}

}  // extern "C"

namespace zyn::children {

int32_t kill_task_group(int32_t pid, double selector) {
  if (pid <= 0) return -1;
  const int signal = selector < 0 ? SIGTERM : SIGKILL;
  // The group the child leads; the child alone when it has none (it left
  // the group, or it was started outside one).
  if (kill(-pid, signal) == 0) return 0;
  return kill(pid, signal);
}

}  // namespace zyn::children

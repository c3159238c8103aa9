// Child-process operations (handle word 29). The kernel reaps only the
// children registered with it and those a caller asks about by pid; it
// never waits for "any child", so the supervisor's own waits keep working.
#include "kernel.h"

#include <errno.h>
#include <sys/wait.h>

namespace zyn::qkrn {

namespace {

// Steps back from the child_ops member to the Kernel that embeds it, so c must point at that
// member and not at a copy of the table.
Kernel *kernel_of_ops(TKChildOps *c) {
  return reinterpret_cast<Kernel *>(reinterpret_cast<char *>(c) - offsetof(Kernel, child_ops));
}

// The slot of pid, or null. Caller holds children_lock.
WatchedPid *slot_of(Kernel *k, int32_t pid) {
  for (uint32_t i = 0; i < k->watched_count; ++i)
    if (k->watched[i].pid == pid) return &k->watched[i];
  return nullptr;
}

// Returns the slot pid already has, so registering twice keeps an end already recorded. Null means
// the table is full. Caller holds children_lock.
WatchedPid *slot_add(Kernel *k, int32_t pid) {
  if (WatchedPid *w = slot_of(k, pid)) return w;
  if (k->watched_count == kMaxWatched) return nullptr;
  WatchedPid *w = &k->watched[k->watched_count++];
  *w = WatchedPid{pid, 0, 0};
  return w;
}

TKStatus register_pid(TKChildOps *c, int32_t pid, uint32_t) {
  if (pid <= 0) return TK_E_INVALID;
  Kernel *k = kernel_of_ops(c);
  pthread_mutex_lock(&k->children_lock);
  WatchedPid *w = slot_add(k, pid);
  pthread_mutex_unlock(&k->children_lock);
  return w ? TK_OK : TK_E_NOMEM;
}

int32_t pid_status(TKChildOps *c, int32_t pid, int32_t *wstatus) {
  Kernel *k = kernel_of_ops(c);
  pthread_mutex_lock(&k->children_lock);
  int32_t answer;
  WatchedPid *w = slot_of(k, pid);
  if (w && w->ended) {
    if (wstatus) *wstatus = w->wstatus & 0xFFFF;
    answer = TK_PID_ENDED;
  } else {
    int s = 0;
    // Zero or a negative pid would make waitpid take a child of a group or any child, so it is
    // answered as unknown without asking. WNOHANG keeps the call from blocking under the lock.
    pid_t r = pid > 0 ? waitpid(pid, &s, WNOHANG) : -1;
    if (r == 0) {
      answer = TK_PID_RUNNING;
    } else if (r > 0) {
      // waitpid has just used up the child's status, so it is stored for later questions about
      // this pid. When the table is full, only this caller gets it.
      if (!w) w = slot_add(k, pid);
      if (w) {
        w->ended = 1;
        w->wstatus = s;
      }
      if (wstatus) *wstatus = s & 0xFFFF;
      answer = TK_PID_ENDED;
    } else {
      answer = TK_PID_UNKNOWN;
    }
  }
  pthread_mutex_unlock(&k->children_lock);
  return answer;
}

TKStatus cancel_pid(TKChildOps *c, int32_t pid) {
  Kernel *k = kernel_of_ops(c);
  pthread_mutex_lock(&k->children_lock);
  // The last entry fills the gap, so order is not kept: of three entries, cancelling the first
  // moves the third into its place. An unknown pid changes nothing.
  if (WatchedPid *w = slot_of(k, pid)) *w = k->watched[--k->watched_count];
  pthread_mutex_unlock(&k->children_lock);
  return TK_OK;
}

TKStatus fork_notify(TKChildOps *c, int32_t pid) { return register_pid(c, pid, 0); }

}  // namespace

void children_init(Kernel *k) {
  k->child_ops.register_pid = register_pid;
  k->child_ops.pid_status = pid_status;
  k->child_ops.cancel_pid = cancel_pid;
  k->child_ops.unknown_child = nullptr;
  k->child_ops.fork_notify = fork_notify;
}

// On the signal thread, after SIGCHLD.
void children_on_sigchld(Kernel *k) {
  pthread_mutex_lock(&k->children_lock);
  for (uint32_t i = 0; i < k->watched_count; ++i) {
    WatchedPid &w = k->watched[i];
    int s = 0;
    if (!w.ended && waitpid(w.pid, &s, WNOHANG) > 0) {
      w.ended = 1;
      w.wstatus = s;
    }
  }
  pthread_mutex_unlock(&k->children_lock);
  if (load(k->child_wait_depth) <= 0) {
    siginfo_t si{};
    // WNOWAIT looks at an ended child without reaping it, so a child the kernel does not know
    // stays collectable by whoever started it.
    if (waitid(P_ALL, 0, &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid != 0) {
      pthread_mutex_lock(&k->children_lock);
      bool known = slot_of(k, si.si_pid) != nullptr;
      pthread_mutex_unlock(&k->children_lock);
      TKUnknownChildRoutine r = load(k->child_ops.unknown_child);
      trace(k, "SIGCHLD: child %d %s", static_cast<int>(si.si_pid), known ? "registered" : "not registered");
      // Runs with children_lock released, so the routine may itself use the child operations.
      if (!known && r) r();
    }
  }
  if (void (*r)(void) = load(k->sigchld_routine)) r();
}

}  // namespace zyn::qkrn

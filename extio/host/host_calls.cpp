// The host calls' table and its defaults, and the bracket that lets the
// other tasks run while one waits in a blocking host call.
#include "host/host_calls.h"

#include <cerrno>
#include <unistd.h>

#include "base_gcb.h"
#include "extio_services.h"
#include "extio_tape_device.h"
#include "host/host_internal.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace zyn::extio {

namespace {

// Keeps a replaceable table of host calls beside a constant copy of its defaults, and decides when
// a blocking call leaves the scheduler. Callers reach the live table by reference, so a replaced
// entry serves the next call made through it. The split tests read the debug flags and task state
// afresh each time.
int host_open(const char *path, int flags, mode_t permission) { return ::open(path, flags, permission); }

LockHandle *host_lock_open(LkmgrExtension *lm, LockRequest *request, uint32_t type, TKStatus *status) {
  return lm->lkmgrlockget(lm, request, LKMGR_CLASS_FILE, type, nullptr, status);
}

int host_record_lock(int fd, int command, struct flock *lock) { return ::fcntl(fd, command, lock); }

// Filled by position, so the order must match the members of HxHostCalls.
const HxHostCalls kHostCalls = {::read,   ::write,     host_open,     host_lock_open, host_record_lock,
                                 ::fsync, ::ftruncate, zyn_tape_read, zyn_tape_write};
HxHostCalls g_host_calls = kHostCalls;


}  // namespace

bool more_than_two_tasks() {
  if (!tasks_running()) return false;
  const TCB *head = static_cast<const TCB *>(v_global_gcb_anchor->task_block->main_tcb);
  if (!head) return false;
  int seen = 0;
  const TCB *t = head;
  do {
    // Stops at the third task, so a long ring is not walked to its end.
    if (++seen > 2) return true;
    t = t->ring_next;
  } while (t && t != head);
  return false;
}

HxHostCalls &hx_host_calls() { return g_host_calls; }
const HxHostCalls &hx_host_call_defaults() { return kHostCalls; }

bool asyncio_split_any() { return tasks_running() && (hx_host_state()->debug_flags & kHxDebugAsyncio); }

bool asyncio_split_wanted() {
  // The flag comes first, so the ring is walked only under ASYNCIO.
  return (hx_host_state()->debug_flags & kHxDebugAsyncio) && more_than_two_tasks();
}

}  // namespace zyn::extio

// Why a lock was not had, in the running task's log: the lock asked for,
// and who holds the file (another process, this one, or no one known).
#include <cstdint>

#include "base_gcb.h"
#include "extio_host.h"
#include "extio_task_log.h"
#include "host/host_internal.h"
#include "options_message_vector.h"
#include "tasks_tcb.h"

using zyn::extio::task_log;

extern "C" void hxlockinfo2log(const char *name, int32_t length, uint32_t wanted, uint32_t held, int32_t pid) {
  if (!(wanted & kHxLockHost)) return;
  if ((wanted & kHxLockExclusive) && (held & (kHxLockExclusive | kHxLockShared)))
    task_log("%1z WRITE LOCK IS NOT AVAILABLE FOR %*s.", length, name);
  else if ((wanted & kHxLockShared) && (held & kHxLockExclusive))
    task_log("%1z READ LOCK IS NOT AVAILABLE FOR %*s.", length, name);
  if (pid == -1)
    task_log("%1z UNABLE TO DETERMINE LOCKING PROCESS.");
  else if (pid == 0)
    task_log("%1z LOCK IS HELD BY THIS PROCESS.");
  else
    task_log("%1z LOCK IS HELD BY PROCESS %d.", pid);
}

void zyn::extio::log_relock_failure(const char *path) { task_log("ERROR:  failed to reestablish lock for %s.", path); }

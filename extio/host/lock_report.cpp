// Why a lock was not had, in the running task's log: the lock asked for,
// and who holds the file (another process, this one, or no one known).
#include <cstdint>
#include <string>

#include "base_gcb.h"
#include "extio_host.h"
#include "extio_task_log.h"
#include "host/host_internal.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "tasks_tcb.h"

using zyn::extio::task_log;

namespace {

// Message `number` of set 32 as the message library gives it, else the
// built-in text.
const char *lock_text(int32_t number, const char *built_in, std::string &keep) {
  char *text = nullptr;
  int32_t length = 0;
  if (wkrread(32, number, &text, &length, nullptr) != 0 || !text || length <= 0) return built_in;
  keep.assign(text, static_cast<size_t>(length));
  return keep.c_str();
}

}  // namespace

extern "C" void hxlockinfo2log(const char *name, int32_t length, uint32_t wanted, uint32_t held, int32_t pid) {
  if (!(wanted & kHxLockHost)) return;
  std::string keep;
  if ((wanted & kHxLockExclusive) && (held & (kHxLockExclusive | kHxLockShared)))
    task_log(lock_text(1, "%1z WRITE LOCK IS NOT AVAILABLE FOR %*s.", keep), length, name);
  else if ((wanted & kHxLockShared) && (held & kHxLockExclusive))
    task_log(lock_text(2, "%1z READ LOCK IS NOT AVAILABLE FOR %*s.", keep), length, name);
  if (pid == -1)
    task_log(lock_text(3, "%1z UNABLE TO DETERMINE LOCKING PROCESS.", keep));
  else if (pid == 0)
    task_log(lock_text(4, "%1z LOCK IS HELD BY THIS PROCESS.", keep));
  else
    task_log(lock_text(5, "%1z LOCK IS HELD BY PROCESS %d.", keep), pid);
}

void zyn::extio::log_relock_failure(const char *path) { task_log("ERROR:  failed to reestablish lock for %s.", path); }

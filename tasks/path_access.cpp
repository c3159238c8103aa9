// Host path checks under a REB's identity: the security extension answers,
// one task at a time, under the task manager's second semaphore. A task
// that already holds the semaphore asks without taking it again, and then
// does not release it either: the hold is its caller's.
#include "outside_wardex.h"
#include "rc_tasks.h"
#include "tasks_identity.h"
#include "tasks_sem.h"
#include "vt_internal.h"

extern "C" {

using namespace zyn::tasks;

int32_t htexperm(const char *path, int32_t length, int32_t mode, void *identity, int32_t lock_state) {
  auto *wx = static_cast<WardexExtension *>(tmb()->security_provider);
  if (!wx) return RC_NO_SECURITY;
  return wx->check_access(wx, static_cast<WardexIdentity *>(identity), path, length, mode, lock_state, 0);
}

int32_t htchauth(const char *path, int32_t length, int32_t mode, REB *reb) {
  void *identity = nullptr;
  if (wtidget(reb, nullptr, &identity) != 0) return 0;
  TaskSemaphore *s = &tmb()->semaphores[1];
  int32_t lock_state;
  if (wtstid(s, running()) == RC_SEM_OWN_EXCLUSIVE) {
    lock_state = 2;
  } else {
    semaphore_get_fast(s, SEM_EXCLUSIVE);
    lock_state = 0;
    if (s->status == RC_SEM_HOLDER_DELETED) {
      s->status = 0;
      lock_state = 1;
    }
  }
  int32_t answer = htexperm(path, length, mode, identity, lock_state);
  if (lock_state != 2) vtsfr(s);
  return answer;
}

}  // extern "C"

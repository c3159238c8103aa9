// Task messages: byte strings one task sends another, copied into the
// receiver's task pool and queued on it oldest first. Only the running task
// handles messages, so no lock is taken; messages still queued when the
// receiver ends go away with its pool.
#include <cstring>

#include "memory_pool.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "tasks_queues.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

uint64_t message_bytes(int32_t length) { return sizeof(TaskMessage) + static_cast<uint64_t>(length); }

}  // namespace
}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t wtsend(void *task, const void *data, int32_t length) {
  TCB *to = resolve(task);
  if (!to) return RC_TASK_GONE;
  if (length < 0 || (length > 0 && !data) || !to->task_pool) return RC_NOMEM;
  void *block = vmalloc_handler(to->task_pool, message_bytes(length), 0);
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return RC_NOMEM;
  auto *m = static_cast<TaskMessage *>(block);
  m->next = nullptr;
  m->sender = running();
  m->length = length;
  m->reserved = 0;
  if (length) memcpy(m + 1, data, static_cast<size_t>(length));
  if (auto *tail = static_cast<TaskMessage *>(to->message_tail))
    tail->next = m;
  else
    to->message_head = m;
  to->message_tail = m;
  return 0;
}

int32_t wtrecv(void **sender, void **data, int32_t *length) {
  TCB *me = running();
  auto *m = me ? static_cast<TaskMessage *>(me->message_head) : nullptr;
  if (!m) return RC_NO_MESSAGE;
  if (sender) *sender = m->sender;
  if (data) *data = m + 1;
  if (length) *length = m->length;
  return 0;
}

int32_t wtrecvr(void) {
  TCB *me = running();
  auto *m = me ? static_cast<TaskMessage *>(me->message_head) : nullptr;
  if (!m) return RC_NO_MESSAGE;
  me->message_head = m->next;
  if (!m->next) me->message_tail = nullptr;
  vmfree_handler(me->task_pool, m, message_bytes(m->length), 0);
  return 0;
}

}  // extern "C"

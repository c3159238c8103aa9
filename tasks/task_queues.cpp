// Task queues: intrusive circular lists of caller-owned elements. Every
// operation first checks that the header is one (its owner word names
// itself) and then works under the queue mutex the header carries, which is
// a real lock only when tasks run on threads.
#include <cstring>

#include "rc_tasks.h"
#include "tasks_queues.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

// Keeps doubly linked rings in which the header stands before the first element and after the
// last, so adding and removing need no empty-list case. wtqcret must run first, since it sets the
// owner word the other calls test. Adding writes the header into an element's owner word and
// removal clears it; membership tests and cursor steps rest on that word, not on a search.
bool is_queue(const TaskQueue *q) { return q && q->owner == q; }

TaskQueueElement *head_of(TaskQueue *q) { return reinterpret_cast<TaskQueueElement *>(q); }

// Holds a queue's mutex for one operation.
class QueueLock {
 public:
  explicit QueueLock(TaskQueue *q) : mutex_(q->mutex) {
    if (mutex_) htprmtxlck(mutex_);
  }
  ~QueueLock() {
    if (mutex_) htprmtxulk(mutex_);
  }
  QueueLock(const QueueLock &) = delete;
  QueueLock &operator=(const QueueLock &) = delete;

 private:
  void *mutex_;
};

void unlink(TaskQueueElement *e) {
  e->previous->next = e->next;
  e->next->previous = e->previous;
  e->next = e->previous = nullptr;
  // Clearing owner is what makes a later step from this element as cursor fail.
  e->owner = nullptr;
}

// The element after the cursor (null: before the first), or null when the
// cursor is not on this queue.
TaskQueueElement *step(TaskQueue *q, TaskQueueElement *cursor) {
  // The header passes the owner test too, so a cursor left on it after RC_QUEUE_END starts again
  // at the first element.
  if (!cursor) cursor = head_of(q);
  if (cursor->owner != q) return nullptr;
  return cursor->next;
}

}  // namespace
}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t wtqcret(TaskQueue *q, const char *name, int32_t lifo) {
  if (!q) return RC_QUEUE_NOT_HEADER;
  q->next = q->previous = head_of(q);
  q->owner = q;
  memset(q->name, ' ', sizeof q->name);
  if (name) memcpy(q->name, name, strnlen(name, sizeof q->name));
  q->lifo = lifo;
  // Chosen once, at creation: a queue made before the task block exists keeps a null mutex and
  // works unlocked afterwards.
  q->mutex = gcb() && gcb()->task_block ? tmb()->queue_mutex : nullptr;
  return 0;
}

int32_t wtqadd(TaskQueue *q, TaskQueueElement *e) {
  if (!is_queue(q)) return RC_QUEUE_NOT_HEADER;
  if (!e) return RC_QUEUE_NOT_ON;
  QueueLock lock(q);
  TaskQueueElement *h = head_of(q);
  // Adding A then B gives the order B, A on a LIFO queue and A, B otherwise. On an empty queue
  // both header links name the header, so either branch yields the same ring.
  if (q->lifo) {
    e->previous = h;
    e->next = h->next;
  } else {
    e->next = h;
    e->previous = h->previous;
  }
  e->previous->next = e;
  e->next->previous = e;
  e->owner = q;
  return 0;
}

int32_t wtqrem(TaskQueue *q, TaskQueueElement **element) {
  if (!is_queue(q)) return RC_QUEUE_NOT_HEADER;
  if (!element) return RC_QUEUE_NOT_ON;
  QueueLock lock(q);
  TaskQueueElement *e = *element;
  if (e) {
    if (q->lifo) return RC_QUEUE_LIFO_REMOVE;
    // The header's owner is q as well, so it needs its own test or it would be unlinked from its
    // own ring.
    if (e->owner != q || e == head_of(q)) return RC_QUEUE_NOT_ON;
  } else {
    if (q->next == head_of(q)) return RC_QUEUE_EMPTY;
    e = q->next;
    *element = e;
  }
  unlink(e);
  return 0;
}

int32_t wtqany(TaskQueue *q) {
  if (!is_queue(q)) return RC_QUEUE_NOT_HEADER;
  QueueLock lock(q);
  return q->next == head_of(q) ? RC_QUEUE_EMPTY : 0;
}

int32_t wtqfwd(TaskQueue *q, TaskQueueElement **cursor) {
  if (!is_queue(q)) return RC_QUEUE_NOT_HEADER;
  if (!cursor) return RC_QUEUE_NOT_ON;
  QueueLock lock(q);
  TaskQueueElement *next = step(q, *cursor);
  if (!next) return RC_QUEUE_NOT_ON;
  *cursor = next;
  return next == head_of(q) ? RC_QUEUE_END : 0;
}

int32_t wtqsrch(TaskQueue *q, TaskQueueElement **cursor, int32_t flags, int64_t offset, const void *key,
                int64_t length) {
  if (!is_queue(q)) return RC_QUEUE_NOT_HEADER;
  if (!cursor) return RC_QUEUE_NOT_ON;
  if (offset < 0 || length < 0 || (length > 0 && !key)) return RC_QUEUE_NOT_FOUND;
  QueueLock lock(q);
  TaskQueueElement *e = step(q, *cursor);
  if (!e) return RC_QUEUE_NOT_ON;
  for (; e != head_of(q); e = e->next) {
    // Length 0 counts as equal, so WTQ_EQUAL then takes the next element. The sign is element
    // against key: WTQ_BELOW accepts elements whose bytes sort before the key.
    int c = length ? memcmp(reinterpret_cast<const char *>(e) + offset, key, static_cast<size_t>(length)) : 0;
    if ((c == 0 && (flags & WTQ_EQUAL)) || (c < 0 && (flags & WTQ_BELOW)) || (c > 0 && (flags & WTQ_ABOVE))) {
      *cursor = e;
      return 0;
    }
  }
  return RC_QUEUE_NOT_FOUND;
}

bool vt_queue_sane(const TaskQueue *q) {
  if (!is_queue(q)) return false;
  const auto *h = reinterpret_cast<const TaskQueueElement *>(q);
  const TaskQueueElement *prev = h;
  // A chain that loops without reaching the header meets an element whose previous link disagrees,
  // so the walk still ends.
  for (const TaskQueueElement *e = q->next; e != h; prev = e, e = e->next) {
    if (!e || e->owner != q || e->previous != prev) return false;
  }
  return q->previous == prev;
}

}  // extern "C"

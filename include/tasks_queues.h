// Task queues and task messages, two small facilities for modules.
//
// A task queue is an intrusive circular list of caller-owned elements
// through a caller-owned header, changed only under the task manager's queue
// mutex so that a task running outside the scheduler may use it too. A task
// message is a byte string copied into the receiving task's pool and queued
// on that task, oldest first.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// Queue element: the caller's record starts with these three words.
struct TaskQueueElement {
  TaskQueueElement *next;
  TaskQueueElement *previous;
  void *owner;               // the queue it is on, null when on none
};
static_assert(sizeof(TaskQueueElement) == 24);

// Queue header. Invariants (checked by vt_queue_sane): owner == this; the
// list through next/previous is circular through the header and every
// element on it has owner == this queue.
struct TaskQueue {
  TaskQueueElement *next;      // first element, or the header itself when empty
  TaskQueueElement *previous;  // last element, or the header itself when empty
  void *owner;                 // the header itself: marks a queue header
  char name[4];
  int32_t lifo;                // non-zero: elements are added at the front
  void *mutex;                 // the task manager's queue mutex
};
static_assert(sizeof(TaskQueue) == 40);
static_assert(offsetof(TaskQueue, owner) == offsetof(TaskQueueElement, owner));

// wtqsrch flags: which comparisons of the element's key with the search key match.
constexpr int32_t WTQ_EQUAL = 0x1;
constexpr int32_t WTQ_BELOW = 0x2;
constexpr int32_t WTQ_ABOVE = 0x4;

// Task message: header of three words followed by the data.
struct TaskMessage {
  TaskMessage *next;
  void *sender;                // task handle of the sender
  int32_t length;
  int32_t reserved;
};
static_assert(sizeof(TaskMessage) == 24);

int32_t wtqcret(TaskQueue *queue, const char *name, int32_t lifo);
int32_t wtqadd(TaskQueue *queue, TaskQueueElement *element);
int32_t wtqrem(TaskQueue *queue, TaskQueueElement **element);
int32_t wtqany(TaskQueue *queue);
int32_t wtqfwd(TaskQueue *queue, TaskQueueElement **cursor);
int32_t wtqsrch(TaskQueue *queue, TaskQueueElement **cursor, int32_t flags, int64_t offset, const void *key,
                int64_t length);
int32_t wtsend(void *task, const void *data, int32_t length);
int32_t wtrecv(void **sender, void **data, int32_t *length);
int32_t wtrecvr(void);

// Checks the invariants in TaskQueue's comment; true when they hold.
bool vt_queue_sane(const TaskQueue *queue);

}  // extern "C"

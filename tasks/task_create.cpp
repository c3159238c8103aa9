// Task creation and start: wtcreat links a new NOT_INIT task into the tree
// and the ring; wtmerge binds an image and a REB, gives the task its pool,
// stack and host side, runs the other services' start hooks and queues it.
#include <cstdlib>
#include <cstring>

#include "memory_services.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "util_strings.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int64_t kDefaultCntlcWait = 15;
constexpr uint64_t kTaskPoolExtension = 1024;
constexpr int64_t kStackAllocatorExtension = 4096;

// ZYN_CNTLCWAIT replaces the image's Ctrl-C wait when it reads as a number.
int64_t cntlc_wait(int64_t from_image) {
  char text[32];
  int32_t length = 0;
  int64_t wait = from_image;
  // 13 is the length of the variable's name, and one byte of the buffer is held back from the size
  // passed.
  if (wzosvar("ZYN_CNTLCWAIT", 13, text, static_cast<int32_t>(sizeof text) - 1, &length) == 0 && length > 0) {
    int32_t used = 0;
    int64_t value = 0;
    if (wzrlchr(text, length, 0, &used, &value) == 0) wait = value;
  }
  // Zero from either source means the default: a variable of "0" gives 15 even when the image asks
  // for 30.
  return wait == 0 ? kDefaultCntlcWait : wait;
}

}  // namespace

extern "C" {

// Arguments are checked and the TCB obtained before anything is linked, so a failed call leaves
// the tree and the ring as they were. The new task is not runnable until wtmerge has given it a
// stack and queued it.
int32_t wtcreat(TCB **out, const char *name, int32_t name_length, void *parent_handle, int32_t flags) {
  TCB *parent = resolve(parent_handle);
  if (!parent) return RC_NO_TASK;
  if (name_length < 0 || (name_length > 0 && !name)) return RC_NO_TASK;
  TCB *t = vvtgtcb(name_length);
  if (!t) return RC_NOMEM;
  TaskManagerBlock *b = tmb();

  t->priority = kDefaultPriority;
  t->state = TASK_NOT_INIT;
  t->sequence_id = b->sequence_counter++;
  if (b->wtpoll_limit) t->last_poll = vtuths();

  // Without the flag the task joins its parent's group, so a whole subtree shares one leader until
  // a descendant is created with the flag.
  t->group_leader = (flags & WTCREAT_GROUP_LEADER) ? t : parent->group_leader;
  t->class_flags |= TASK_CLASS_ORDINARY;
  if (flags & WTCREAT_SYSTEM) t->class_flags |= TASK_CLASS_SYSTEM;

  // The static MAIN TCB is its own parent at creation: it gets none.
  if (parent != t) {
    t->parent = parent;
    // Children are pushed at the front, so the sibling list runs from newest to oldest.
    t->next_sibling = parent->first_child;
    parent->first_child = t;
  }
  wtsini(&t->own_semaphore);

  // Into the ring just before MAIN (its end); MAIN itself is a ring of one.
  TCB *head = static_cast<TCB *>(b->main_tcb);
  if (t == head) {
    t->ring_next = t->ring_prev = t;
  } else {
    // The old tail is reached through head->ring_prev, so that link must be changed last. Adding B
    // to the ring MAIN, A sets B's links to MAIN and A, then A's next to B, then MAIN's previous
    // to B.
    t->ring_next = head;
    t->ring_prev = head->ring_prev;
    head->ring_prev->ring_next = t;
    head->ring_prev = t;
  }

  memset(t->use_array, 1, kUseArrayBytes);
  if (name_length > 0) memcpy(t->name, name, static_cast<size_t>(name_length));
  t->name[name_length] = 0;
  t->name_length = name_length;
  // The short name is blank-padded and gets no NUL here: "AB" is followed by blanks, and a name of
  // ten characters keeps its first eight.
  memset(t->short_name, ' ', sizeof t->short_name);
  memcpy(t->short_name, t->name, static_cast<size_t>(name_length < 8 ? name_length : 8));
  if (out) *out = t;
  return 0;
}

int32_t wtmerge(void *task, void *image, void *, ECB *start, ECB *end, int32_t argc, void **argv, void *reb) {
  TCB *t = resolve(task);
  if (!t) return RC_NO_TASK;
  const VtNeighbours &n = neighbours();

  t->start_ecb = start;
  t->end_ecb = end;
  t->entry_argc = argc;
  t->entry_argv = argv;
  // The exits are copied once, at this point; a later wtetxr or wtecxr on the parent does not
  // reach this task.
  if (t->parent) {
    t->end_exit = t->parent->end_exit;
    t->second_end_exit = t->parent->second_end_exit;
  }
  t->image = image;
  t->current_reb = static_cast<REB *>(reb);
  // Without a REB the task is left with its start parameters recorded and the deferred flag set;
  // it gets no stack here and is not queued.
  if (!reb) {
    t->task_flags |= TASK_START_DEFERRED;
    return 0;
  }

  t->usage_mode = ht_stimer_value(nullptr);
  t->usage.full = t->usage_mode == USAGE_FULLSTIMER;
  t->usage.baseline = tmb()->timer_accounting ? &t->baseline : nullptr;
  t->usage.stack_warning = tmb()->stack_reserve;

  // Zeroed because htgtstk reads it even when there is no image or no image_info service to fill
  // it.
  TaskAttributes attributes{};
  int64_t image_cntlc = 0;
  if (image) {
    if (n.image_info) {
      if (int32_t rc = n.image_info(image, &attributes)) return rc;
    }
    TaskEntry entry = nullptr;
    if (n.image_entry) {
      if (int32_t rc = n.image_entry(image, &entry)) return rc;
    }
    t->entry = entry;
    if (n.image_cntlc) image_cntlc = n.image_cntlc(image);
  }
  t->cntlc_wait = cntlc_wait(image_cntlc);

  if (int32_t rc = htgtstk(t, &attributes)) return rc;

  // An existing pool is kept. It must be in place before the handler stacks below, which are
  // expanded with it.
  if (!t->task_pool) {
    if (int32_t rc = wmtpc(&t->task_pool, 0, kTaskPoolExtension, 0, t)) return rc;
  }
  ht_init_host_tcb(t);
  memset(t->use_array, 1, kUseArrayBytes);

  if (t->parent) {
    // The task starts with its parent's signal handlers. Capacity and count are set before vtexpss
    // is called, and signals without handlers are skipped.
    for (int i = 0; i < kTaskSignals; ++i) {
      const SignalHandlerStack &from = t->parent->handler_stacks[i];
      if (from.count <= 0) continue;
      t->handler_stacks[i].capacity = from.capacity;
      t->handler_stacks[i].count = from.count;
      if (int32_t rc = vtexpss(&t->handler_stacks[i], t->task_pool, &from)) return rc;
    }
  }

  // The hooks run once the pool and stack exist but before the task is queued, so the scheduler
  // cannot pick it from the queue half set up.
  for (auto hook : n.start_hooks)
    if (hook) hook(task);
  int32_t code = 0;
  t->stack_allocator = wmscrt(task, 0, kStackAllocatorExtension, &code);

  if (t->state == TASK_NOT_INIT) {
    if (int32_t rc = ht_final_init(t)) return rc;
  }
  // A task already running needs no place in the queue. The lock's scope covers just the
  // insertion.
  if (t->state != TASK_RUNNING) {
    SchedulerLock lock;
    vvtinsq(t);
  }
  return code;
}

// The previous routine is returned so that a caller can restore it. Null means either that none
// was set or that the handle names no task.
TaskEndExit wtetxr(void *task, TaskEndExit routine) {
  TCB *t = resolve(task);
  if (!t) return nullptr;
  TaskEndExit old = t->end_exit;
  t->end_exit = routine;
  return old;
}

TaskEndExit wtecxr(void *task, TaskEndExit routine) {
  TCB *t = resolve(task);
  if (!t) return nullptr;
  TaskEndExit old = t->second_end_exit;
  t->second_end_exit = routine;
  return old;
}

}  // extern "C"

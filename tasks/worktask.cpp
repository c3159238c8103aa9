// WORKTASK: blocking host calls (glob, routines a caller names, deleting
// the requester) run on a task of their own. Requesters queue 328-byte
// requests on the control record WORKTASK publishes in the task-manager
// block and wait on the request's ECB; WORKTASK serves them in arrival
// order. It is created at the first request and ends on a stop request.
#include <glob.h>

#include "memory_services.h"
#include "options_services.h"
#include "rc_tasks.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kWorkPriority = 3;
constexpr int32_t kWaitingPriority = 2;
constexpr int kPublishTries = 3;
constexpr int64_t kPublishPause = 500;
constexpr int32_t kEnded = 2;

WorkControl *control() { return static_cast<WorkControl *>(tmb()->work_request_queue); }

MemoryPool *kernel_pool() {
  REB *r = tmb()->kernel_reb;
  if (r && r->pool) return static_cast<MemoryPool *>(r->pool);
  TCB *self = running();
  return self ? self->task_pool : nullptr;
}

// Requests left queued by a WORKTASK that gave up: its successor serves them.
WorkRequest *inherited = nullptr;
// The end exit WORKTASK inherited from its parent, called after its own.
TaskEndExit parent_exit = nullptr;

void fail_all(WorkRequest *r, int32_t code) {
  while (r) {
    WorkRequest *next = r->next;
    r->next = nullptr;
    wtgpost(r->ecb_pointer, code);
    r = next;
  }
}

// WORKTASK deleted while it still serves: its requesters get their ECBs
// posted with the deletion code instead of waiting for ever, and the next
// request makes a new WORKTASK.
void worktask_ended(int32_t code, TCB *task) {
  WorkControl *c = control();
  if (c && c->owner == task) {
    tmb()->work_request_queue = nullptr;
    if (task->work_request_cell && *task->work_request_cell) {
      auto *r = static_cast<WorkRequest *>(*task->work_request_cell);
      *task->work_request_cell = nullptr;
      wtgpost(r->ecb_pointer, code != 0 ? code : RC_TASK_GONE);
    }
    fail_all(c->head, code != 0 ? code : RC_TASK_GONE);
    MemoryPool *pool = kernel_pool();
    if (pool) pool->free(pool, c, sizeof *c, 0);
  }
  if (parent_exit) parent_exit(code, task);
}

// Serves one request; false when the requester is gone with it.
bool serve(WorkRequest *r, bool *stop) {
  const int64_t *a = r->arguments;
  switch (r->kind) {
    case WORK_DELETE_TASK:
      r->delete_result = wtdelet(r->requester, 0, 1);
      // The request lived with the deleted task: nothing is left to post.
      return r->delete_result != 0;
    case WORK_STOP:
      r->int_result = 0;
      *stop = true;
      break;
    case WORK_GLOB:
      r->int_result = glob(reinterpret_cast<const char *>(a[0]), r->glob_flags,
                           reinterpret_cast<int (*)(const char *, int)>(a[2]), reinterpret_cast<glob_t *>(a[3]));
      break;
    case WORK_CALL_DOUBLE:
      if (r->routine) r->double_result = r->routine(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      break;
    case WORK_CALL_INT:
      if (r->routine) r->int_result = r->routine(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      break;
    case WORK_CALL_LONG:
      if (r->routine) r->long_result = r->routine(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      break;
    default:
      break;
  }
  return true;
}

TCB *create_worktask() {
  TaskManagerBlock *b = tmb();
  TCB *t = nullptr;
  int32_t rc = vtcrtsk(b->main_task, "WORKTASK", htwork, kWorkPriority, b->worktask_stack, &t);
  if (rc != 0) wynever(rc, "vtinit", "Cannot Create work task");
  if (t) t->request_flags |= TASK_REQ_WORKTASK;
  return t;
}

// Creates WORKTASK and gives it a few chances to publish its control record.
WorkControl *start_worktask() {
  if (!create_worktask()) return nullptr;
  for (int i = 0; i < kPublishTries && !control(); ++i) {
    vtdoit();
    if (control()) break;
    wttimer(kPublishPause, 0, nullptr);
  }
  return control();
}

}  // namespace

extern "C" {

int32_t htwork(int32_t, void **) {
  TaskManagerBlock *b = tmb();
  TCB *self = running();
  MemoryPool *pool = kernel_pool();
  auto *c = pool ? static_cast<WorkControl *>(pool->allocate(pool, sizeof(WorkControl), WM_ZERO)) : nullptr;
  if (!c) return 0;
  c->owner = self;
  c->head = inherited;
  inherited = nullptr;
  self->work_request_cell = &self->work_request;
  TaskEndExit previous = wtetxr(self, worktask_ended);
  if (previous != worktask_ended) parent_exit = previous;
  b->work_request_queue = c;
  bool stop = false;
  for (;;) {
    while (WorkRequest *r = c->head) {
      c->head = r->next;
      r->next = nullptr;
      *self->work_request_cell = r;
      // A request given up meanwhile (ht_worktask_error) was posted already.
      if (serve(r, &stop) && *self->work_request_cell == r) wtgpost(r->ecb_pointer, 0);
      *self->work_request_cell = nullptr;
      if (c->state == kEnded) break;
    }
    // A stop ends WORKTASK once nothing is queued; so does handing the
    // queue to a successor (ht_worktask_error).
    if ((stop && !c->head) || c->state == kEnded) break;
    ECB *wait[] = {&c->ecb};
    int32_t which = -1;
    wtgwait(&which, 1, 1, wait);
    wtgclr(&c->ecb);
  }
  c->state = kEnded;
  if (b->work_request_queue == c) b->work_request_queue = nullptr;
  wtetxr(self, parent_exit);
  pool->free(pool, c, sizeof *c, 0);
  return 0;
}

void vvtcwork(void) { create_worktask(); }

int32_t ht_work_request(WorkRequest *request) {
  TCB *self = running();
  if (!request || !self) return -1;
  WorkControl *c = control();
  // WORKTASK cannot wait for itself.
  if (c && c->owner == self) return -1;
  if (!request->requester) request->requester = self;
  if (!request->ecb_pointer) request->ecb_pointer = &request->ecb;
  if (!c) c = start_worktask();
  if (!c) return -1;
  request->next = nullptr;
  WorkRequest **tail = &c->head;
  while (*tail) tail = &(*tail)->next;
  *tail = request;
  wtgpost(&c->ecb, 0);
  const int32_t priority = self->priority;
  wtstpri(self, kWaitingPriority);
  ECB *wait[] = {request->ecb_pointer};
  int32_t which = -1;
  int32_t rc = wtgwait(&which, 1, 1, wait);
  wtstpri(self, priority);
  return rc != 0 ? -1 : 0;
}

int32_t ht_work_glob(const char *pattern, int32_t flags, int (*error_routine)(const char *, int), void *result) {
  MemoryPool *pool = kernel_pool();
  auto *r = pool ? static_cast<WorkRequest *>(pool->allocate(pool, sizeof(WorkRequest), WM_ZERO)) : nullptr;
  if (!r) return -1;
  r->requester = running();
  r->kind = WORK_GLOB;
  r->ecb_pointer = &r->ecb;
  r->arguments[0] = reinterpret_cast<int64_t>(pattern);
  r->glob_flags = flags;
  r->arguments[2] = reinterpret_cast<int64_t>(error_routine);
  r->arguments[3] = reinterpret_cast<int64_t>(result);
  int32_t answer = -1;
  // A request WORKTASK had to give up is posted with a non-zero code.
  if (ht_work_request(r) == 0 && r->ecb.code == 0) answer = r->int_result;
  pool->free(pool, r, sizeof *r, 0);
  return answer;
}

int32_t ht_worktask_error(int32_t code) {
  if (code == 0) return 0;
  TCB *self = running();
  if (!self || !self->work_request_cell) return 0;
  if (auto *r = static_cast<WorkRequest *>(*self->work_request_cell)) {
    *self->work_request_cell = nullptr;
    wtgpost(r->ecb_pointer, code);
  }
  WorkControl *c = control();
  if (c && c->owner == self && c->head) {
    // The rest of the queue goes to a new WORKTASK; this one ends.
    inherited = c->head;
    c->head = nullptr;
    c->state = kEnded;
    tmb()->work_request_queue = nullptr;
    vvtcwork();
  }
  return 0;
}

}  // extern "C"

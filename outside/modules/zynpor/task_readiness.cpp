// Readiness through the task manager's own descriptor wait: a socket
// registered by the task that runs is handed to vtfdreg as the row's
// FdWatch, one-shot and without an owner (the registration belongs to the
// socket, not to the task that made it: it ends with wqsureg or the close).
// The dispatcher polls it before every choice and IDLETASK blocks in the
// same poll, so a readiness costs neither a second thread's wake nor an
// external post: the watch routine posts the caller's ECB in the polling
// task.
//
// The rules of readiness.cpp hold here without a service count: the poll
// and the post happen in one step of one task, so a post always reflects
// what a poll saw after the last service. A posted registration is armed
// again only by the next service, so a socket that stays ready is posted
// once per service; one still armed keeps its registration (a service
// changes nothing in the table). A closed descriptor is handed over with
// the descriptor wait's code and posted as the readiness thread posts it,
// RC_INTERNAL, the registration ended.
#include <pthread.h>

#include <cstddef>

#include "rc_common.h"
#include "socket_table.h"
#include "tasks_tcb.h"

namespace zyn::zynpor {
namespace {

constexpr int32_t kReadOnce = 0x1 | 0x2000;  // read, one-shot, no owner task

int32_t row_of_watch(const FdWatch *watch) {
  return reinterpret_cast<const SocketRow *>(reinterpret_cast<const char *>(watch) - offsetof(SocketRow, watch))
      ->index;
}

// The descriptor wait's hand-over, in the task that polled (see FdWatch).
void watch_ready(FdWatch *watch, int32_t code) {
  pthread_mutex_lock(&table_lock);
  SocketRow &r = rows[row_of_watch(watch)];
  r.in_fd_wait = false;
  r.drained = false;
  r.left_by_receive = -1;  // bytes came since the receive that counted them
  if (r.closing) {
    release_if_unused(r);
  } else if (r.ecb && r.armed) {
    ECB *ecb = r.ecb;
    r.armed = false;
    if (code != 0) {
      // The descriptor went away: the registration ends, and the number is
      // not the socket's any more.
      r.ecb = nullptr;
      r.gone = true;
    }
    wtgpost(ecb, code != 0 ? RC_INTERNAL : 0);
    count_post(code != 0);
  }
  pthread_mutex_unlock(&table_lock);
}

}  // namespace

namespace {

// The task manager's block, null before the task manager.
const TaskManagerBlock *task_block() {
  const GCB *g = v_global_gcb_anchor;
  return g ? g->task_block : nullptr;
}

}  // namespace

uint64_t descriptor_passes() {
  const TaskManagerBlock *b = task_block();
  return b ? __atomic_load_n(&b->fd_passes, __ATOMIC_RELAXED) : 0;
}

bool at_task_level() {
  const TaskManagerBlock *b = task_block();
  if (!b) return false;
  if (b->flags & TM_THREAD_MODE) {
    // The task holding the processor, on its own thread; a split task runs
    // beside it and is not.
    const TCB *t = __atomic_load_n(&b->current_task, __ATOMIC_ACQUIRE);
    return t && t->state == TASK_RUNNING && pthread_equal(t->thread_id, pthread_self());
  }
  // Context mode: every task runs on the thread MAIN's field names.
  const TCB *main = b->main_task;
  return main && !pthread_equal(main->thread_id, pthread_t{}) && pthread_equal(main->thread_id, pthread_self());
}

bool arm(int32_t row) {
  SocketRow &r = rows[row];
  if (r.fd < 0 || r.closing || !r.ecb || !r.armed) return true;
  // The descriptor wait takes descriptors below its limit; the readiness
  // thread watches the others.
  if (!at_task_level() || r.fd >= kFdWaitDescriptors) return r.in_fd_wait || watch(row);
  if (r.in_fd_wait) return true;
  r.watch.ecb.flags = ECB_FD_ROUTINE;
  r.watch.ready = watch_ready;
  int32_t rc = vtfdreg(r.fd, &r.watch.ecb, kReadOnce);
  if (rc == 1) {
    // The number is held by this socket, and no registration of ours is
    // left: what the table holds was made for a file closed since, whose
    // number came back. It gives way.
    vtfdclr(r.fd);
    rc = vtfdreg(r.fd, &r.watch.ecb, kReadOnce);
  }
  r.in_fd_wait = rc == 0;
  if (r.in_fd_wait) unwatch_reads(r);  // from here on the descriptor wait watches them alone
  r.looked_from = descriptor_passes();
  // No record to be had: the readiness thread watches it.
  return r.in_fd_wait || watch(row);
}

void unwatch_tasks(SocketRow &r) {
  if (!r.in_fd_wait || !at_task_level()) return;
  vtfdclr(r.fd);
  r.in_fd_wait = false;
}

}  // namespace zyn::zynpor

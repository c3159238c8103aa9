// Running tasks on the host. In context mode every task is a context on the
// supervisor thread and the hand-over is a context switch; in thread mode
// every task is a detached thread, exactly one of them (the RUNNING one,
// once the processor is handed to it) runs supervisor code, and the
// hand-over signals the next task's run condition under the scheduler
// mutex. Also: the per-thread lookup of the running task, the first steps
// of every task, and the release of zombies.
#include <pthread.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <ctime>

#include "host/context.h"
#include "kernelhelp.h"
#include "options_services.h"
#include "qkrn.h"
#include "rc_common.h"
#include "traceback_internal.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

pthread_key_t task_key;
bool task_key_made = false;
// Signalled whenever a task is queued: a dispatcher with nothing to run
// waits on it in thread mode while a split task may still join or post.
pthread_cond_t something_ready = PTHREAD_COND_INITIALIZER;

// Task threads that may still run task-manager code: counted from their
// creation until they leave it for good, so that shutdown can wait for them
// before the state they use goes away.
pthread_mutex_t threads_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t threads_gone = PTHREAD_COND_INITIALIZER;
int live_threads = 0;

void count_thread(int change) {
  pthread_mutex_lock(&threads_lock);
  live_threads += change;
  if (live_threads == 0) pthread_cond_broadcast(&threads_gone);
  pthread_mutex_unlock(&threads_lock);
}

pthread_mutex_t *scheduler_mutex() { return static_cast<pthread_mutex_t *>(tmb()->scheduler_mutex); }

void report(const char *format, int rc, int prefix) {
  int saved = errno;
  printf(format, rc, saved);
  fflush(stdout);
  errno = rc ? rc : saved;
  fprintf(stderr, "%*s", prefix, "");
  perror("");
}

// Where a task's thread leaves once its task has ended (hand_over_locked).
// An ended task's frames are abandoned, as a switched context's are: they
// belong to a task that no longer exists, and running their clean-ups (as
// pthread_exit's unwinding would) touches what its deletion already freed
// while the next task may be releasing its TCB.
thread_local jmp_buf *thread_end = nullptr;

void *thread_start(void *tcb) {
  learn_thread_stack();
  jmp_buf end;
  if (setjmp(end) == 0) {
    thread_end = &end;
    vvtentr(static_cast<TCB *>(tcb));
  }
  thread_end = nullptr;
  return nullptr;
}

// The task whose thread holds the processor (scheduler mutex held). The
// dispatcher makes the next task RUNNING and current and hands the
// processor over in one hold of the mutex, but the thread that chose it
// may still run the rest of its switch (and, when its task has ended,
// leaves for good) afterwards: the next task's thread must not go on
// before the hand-over, whether it reaches its wait late (a new thread) or
// wakes without a signal. So a task thread runs once its task is RUNNING
// and the processor was handed to it, or nobody holds it: no task does
// after a release, nor once a split task's thread has left the dispatcher
// (it keeps the processor until then, so that nobody runs beside it while
// it still does the dispatcher's work).
TCB *processor_holder = nullptr;

bool may_run(const TCB *t) {
  if (t->state != TASK_RUNNING) return false;
  const TCB *h = processor_holder;
  return h == t || !h;
}

void wait_until_running(TCB *t) {
  while (!may_run(t)) {
    int rc = pthread_cond_wait(&t->run_condition, scheduler_mutex());
    if (rc != 0) report("htwait_to_run: pthread_cond_wait() rc=%d errno=%d\n", rc, 25);
  }
  processor_holder = t;
}

}  // namespace

namespace zyn::tasks {

pthread_mutex_t *scheduler_lock = nullptr;

void scheduler_lock_failed(bool locking) {
  perror(locking ? "htmtxlck: Cannot lock mutex" : "htmtxulk: Cannot unlock mutex");
  exit_now(1);
}

void wake_dispatcher() {
  if (thread_mode()) pthread_cond_broadcast(&something_ready);
}

bool wait_for_ready() {
  TaskManagerBlock *b = tmb();
  if (!thread_mode() || !b->scheduler_mutex || b->split_count <= 0) return false;
  pthread_cond_wait(&something_ready, scheduler_mutex());
  return true;
}

bool wait_for_task_threads(int64_t milliseconds) {
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += static_cast<time_t>(milliseconds / 1000);
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    ++until.tv_sec;
  }
  pthread_mutex_lock(&threads_lock);
  int rc = 0;
  while (live_threads > 0 && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&threads_gone, &threads_lock, &until);
  bool gone = live_threads == 0;
  pthread_mutex_unlock(&threads_lock);
  return gone;
}

void release_zombies() {
  TaskManagerBlock *b = tmb();
  if (!b->release_list) return;
  TCB *list = b->release_list;
  b->release_list = nullptr;
  TCB *self = running();
  // Freeing another task's stack and TCB is no work of the task that
  // happens to run: its charge is brought up to date first and the clock
  // restarted after, so that the release (guard-page changes, unmapping,
  // which a loaded host can make slow) is charged to nobody.
  const bool charged = self && self->usage_mode && charged_at_switch(self);
  if (charged) htupdate(self);
  while (TCB *t = list) {
    list = t->release_link;
    if (t->deletion_waiters > 0 || t == self) {
      t->release_link = b->release_list;
      b->release_list = t;
      continue;
    }
    htfrstk(t);
    if (thread_mode()) {
      int rc = pthread_cond_destroy(&t->run_condition);
      if (rc != 0) report("ht_release_task_state: pthread_cond_destroy() rc=%d errno=%d\n", rc, 23);
      SchedulerLock lock;
      if (processor_holder == t) processor_holder = nullptr;
    }
    if (b->previous_task == t) b->previous_task = nullptr;
    free_tcb(t);
  }
  if (charged) htupdate(nullptr);
}

bool processor_held() { return processor_holder != nullptr; }

void release_processor(const TCB *t) {
  if (processor_holder == t) processor_holder = nullptr;
}

void hand_over(TCB *from, TCB *to) {
  if (!thread_mode()) {
    context_switch(from, to);
    release_zombies_if_any();
    return;
  }
  lock_scheduler();
  hand_over_locked(from, to);
}

void hand_over_locked(TCB *from, TCB *to) {
  processor_holder = to;
  if (from && from->state == TASK_ZOMBIE) {
    // The last steps of an ended task's thread: once the mutex is released,
    // the next task may release this TCB, or the task manager may end.
    tmb()->previous_task = nullptr;
    pthread_cond_signal(&to->run_condition);
    unlock_scheduler();
    count_thread(-1);
    if (thread_end) longjmp(*thread_end, 1);
    pthread_exit(nullptr);
  }
  pthread_cond_signal(&to->run_condition);
  if (!from || from->state == TASK_SPLIT) {
    unlock_scheduler();
    return;
  }
  wait_until_running(from);
  unlock_scheduler();
}

}  // namespace zyn::tasks

extern "C" {

TCB *ht_get_thread_tcb(void) {
  GCB *g = gcb();
  if (!g || !g->task_block) return nullptr;
  if (thread_mode() && task_key_made) {
    auto *t = static_cast<TCB *>(pthread_getspecific(task_key));
    if (!t) {
      printf("Cannot get the tcb key \n");
      fflush(stdout);
    }
    return t;
  }
  if (g->current_task_cell && *g->current_task_cell) return static_cast<TCB *>(*g->current_task_cell);
  return static_cast<TCB *>(g->running_tcb);
}

void ht_create_perthread_tcb(void) {
  if (!thread_mode() || task_key_made) return;
  int rc = pthread_key_create(&task_key, nullptr);
  if (rc != 0) {
    report("ht_create_perthread_tcb: pthread_key_create() rc=%d errno=%d\n", rc, 25);
    return;
  }
  task_key_made = true;
}

int32_t ht_set_thread_tcb(TCB *tcb) {
  if (!thread_mode() || !task_key_made) return 0;
  int rc = pthread_setspecific(task_key, tcb);
  if (rc != 0) report("ht_set_thread_tcb: pthread_setspecific() rc=%d errno=%d\n", rc, 19);
  return 0;
}

int32_t ht_init_main_task(TCB *main) {
  if (!thread_mode()) return 0;
  TaskManagerBlock *b = tmb();
  main->thread_id = pthread_self();
  processor_holder = main;
  ht_create_perthread_tcb();
  ht_set_thread_tcb(main);
  gcb()->main_thread_word = static_cast<uint64_t>(b->main_thread_word);
  pthread_cond_init(&main->run_condition, nullptr);
  TKHandle *h = gcb()->tk_handle;
  b->supervisor_thread = h && h->current_thread ? h->current_thread(h) : nullptr;
  return 0;
}

int32_t ht_init_host_tcb(TCB *tcb) {
  if (thread_mode()) pthread_cond_init(&tcb->run_condition, nullptr);
  return 0;
}

int32_t ht_final_init(TCB *t) {
  if (!thread_mode()) {
    // A task that is made runnable needs a stack of its own to run on,
    // whatever its image asked for.
    if (!t->stack_base) {
      TaskAttributes need{};
      need.stack_size = 1;
      if (int32_t rc = htgtstk(t, &need)) return rc;
    }
    context_prepare(t, vvtentr);
    return 0;
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) wynever(RC_INTERNAL, "ht_final_init", "pthread_attr_init");
  if (pthread_attr_setstacksize(&attr, t->stack_size) != 0)
    wynever(RC_INTERNAL, "ht_final_init", "pthread_attr_setstacksize");
  if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0)
    wynever(RC_INTERNAL, "ht_final_init", "pthread_attr_setdetachstate");
  count_thread(1);
  if (pthread_create(&t->thread_id, &attr, thread_start, t) != 0) {
    count_thread(-1);
    wynever(RC_INTERNAL, "ht_final_init", "pthread_create");
  }
  if (pthread_attr_destroy(&attr) != 0) wynever(RC_INTERNAL, "ht_final_init", "pthread_attr_destroy");
  return 0;
}

void htenter(TCB *t) {
  if (thread_mode()) {
    char local = 0;
    t->stack_base = &local - t->stack_size;
    ht_set_thread_tcb(t);
    bktThreadInit(tmb()->supervisor_thread);
    if (gcb()->signal_table) tktSetSignalHandlers(static_cast<void *const *>(gcb()->signal_table));
  } else {
    context_started(t, tmb()->previous_task);
  }
  bkzfloat();
  htwait_to_run(t);
}

void htwait_to_run(TCB *t) {
  if (!thread_mode()) return;
  lock_scheduler();
  wait_until_running(t);
  unlock_scheduler();
}

void vvtentr(TCB *t) {
  htenter(t);
  if (!thread_mode()) release_zombies();
  wtpoll();
  if (t->start_ecb) {
    ECB *start[1] = {t->start_ecb};
    int32_t which = 0;
    wtgwait(&which, 1, 1, start);
  }
  if (t->usage_mode != USAGE_OFF) {
    vtustart(t);
    if (t->usage.baseline) htutinit(t);
  }
  jmp_buf entry_frame;
  t->deletion_jump = &entry_frame;
  if (int code = setjmp(entry_frame)) {
    t->deletion_jump = nullptr;
    wtdelet(t, code, 1);
    if (neighbours().crash) neighbours().crash();
    wynever(RC_INTERNAL, "vvtentr", "Unexpected return from vtdelet()");
  }
  if (t->entry) t->entry(t->entry_argc, t->entry_argv);
  t->deletion_jump = nullptr;
  wtdelet(t, 0, 0);
  wynever(RC_INTERNAL, "vvtentr", "Unexpected return from vtdelet()");
}

void htdisp_next_task(TCB *from, TCB *to) { hand_over(from, to); }

}  // extern "C"

// Threads: creation on a caller-supplied or kernel-mapped stack, exit by
// unwinding to the kernel's start routine, the wait over events and threads,
// the current thread (the task key), the default wait object, and the
// thread block's set_task_value.
#include "kernel.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace zyn::qkrn {

namespace {

// Smallest stack size create_thread accepts. The macro steps in when sysconf has no value; an
// answer of 8192 is raised to 16384, while 20000 stays.
uint64_t min_stack() {
  long v = sysconf(_SC_THREAD_STACK_MIN);
  uint64_t m = v > 0 ? static_cast<uint64_t>(v) : PTHREAD_STACK_MIN;
  return m < 16384 ? 16384 : m;
}

TKStatus thread_unref(TKThread *tp) {
  if (!is_object(tp, TK_KIND_THREAD)) return TK_E_INVALID;
  Thread *t = reinterpret_cast<Thread *>(tp);
  // Whoever takes the count to zero frees the record; the acquire-release order makes the other
  // holders' writes visible before that.
  if (__atomic_sub_fetch(&t->refs, 1u, __ATOMIC_ACQ_REL) == 0) {
    drop_name(t->k, &t->pub.name);
    record_free(t->k, t);
  }
  return TK_OK;
}

TKStatus default_wait_release(TKThread *) { return TK_OK; }

// The flag changes under g_wait_lock because thread_wait tests it and goes to sleep under that
// lock; otherwise a wake-up could fall between the two and be lost.
void mark_ended(Thread *t) {
  pthread_mutex_lock(&g_wait_lock);
  t->ended = 1;
  pthread_cond_broadcast(&g_wait_cond);
  pthread_mutex_unlock(&g_wait_lock);
}

// Posts the thread's exit event once. A thread the kernel started is marked
// ended only once its OS thread has been joined (reap_threads), so a waiter
// on the thread object may free a stack it supplied; any other thread is
// marked ended at once.
void thread_finish(Thread *t, int32_t code) {
  // The first caller to turn exit_posted from 0 to 1 does the work; a later call, even with
  // another code, changes nothing.
  uint32_t was = 0;
  if (!cas(t->exit_posted, was, 1u)) return;
  if (Event *e = t->exit_event) {
    t->exit_event = nullptr;
    event_post(&e->pub, code);
    event_unref(&e->pub);
  }
  if (!t->kernel_made) mark_ended(t);
}

// Ends the calling thread only: tp must be what the task key holds. It does not return on success.
// The jump back to thread_start runs no cleanup for the frames it leaves, so the entry routine
// must have released what they hold.
TKStatus thread_exit(TKThread *tp, int32_t code) {
  if (!is_object(tp, TK_KIND_THREAD)) return TK_E_INVALID;
  Thread *t = reinterpret_cast<Thread *>(tp);
  if (pthread_getspecific(t->k->task_key) != t) return TK_E_NOTOWNER;
  thread_finish(t, code);
  // set_task_value can store a thread object under another OS thread's key, so the identity is
  // checked too: the jump buffer is valid only on the stack that filled it.
  if (t->kernel_made && pthread_equal(pthread_self(), static_cast<pthread_t>(load(t->pub.os_thread))))
    siglongjmp(t->unwind, 1);
  for (;;) pause();
}

void *thread_start(void *p) {
  Thread *t = static_cast<Thread *>(p);
  Kernel *k = t->k;
  store(t->pub.os_thread, static_cast<uint64_t>(pthread_self()));
  pthread_setspecific(k->task_key, t);
  if (t->pub.name) {
    char os_name[16];
    copy_cstr(os_name, sizeof os_name, t->pub.name);
    pthread_setname_np(pthread_self(), os_name);
  }
  altstack_ensure();
  store(t->pub.status, 1u);
  // The direct return is 0 and runs the entry. After thread_exit's jump it is 1, which skips the
  // entry and the second finish. The saved signal mask comes back with the jump.
  if (sigsetjmp(t->unwind, 1) == 0) {
    t->entry(t->argument);
    thread_finish(t, 0);
  }
  if (t->pub.thread_kind == TK_THREAD_CLIENT) {
    // The signal thread joins it; once the kernel is destroyed nobody will,
    // so the thread detaches itself.
    pthread_mutex_lock(&k->threads_lock);
    bool reaped = k->signal_thread_running;
    if (reaped) {
      t->next_finished = k->finished;
      k->finished = t;
    }
    pthread_mutex_unlock(&k->threads_lock);
    if (reaped) {
      reaper_wake(k);
    } else {
      pthread_detach(pthread_self());
      mark_ended(t);
      thread_unref(&t->pub);
    }
  }
  return nullptr;
}

Thread *thread_record(Kernel *k, const char *name) {
  Thread *t = static_cast<Thread *>(record_alloc(k, TK_KIND_THREAD, sizeof(Thread)));
  if (!t) return nullptr;
  if (!set_name(k, &t->pub.name, name)) {
    record_free(k, t);
    return nullptr;
  }
  t->k = k;
  t->refs = 2;  // the creator's and the thread's own
  t->kernel_made = 1;
  t->pub.release = thread_unref;
  t->pub.wait = thread_wait;
  t->pub.exit = thread_exit;
  return t;
}

// Call with g_wait_lock held and only for kinds thread_wait has checked, since whatever is not an
// event is read as a Thread.
bool signalled(void *o) {
  if (is_object(o, TK_KIND_EVENT)) return static_cast<Event *>(o)->posted;
  return static_cast<Thread *>(o)->ended;
}

TKStatus set_task_value(TKThreadBlock *tb, void *value) {
  Kernel *k = reinterpret_cast<Kernel *>(reinterpret_cast<char *>(tb) - offsetof(Kernel, thread_block));
  if (fail_hit(k, FAIL_TSD, nullptr)) return TK_E_TSD;
  if (pthread_setspecific(k->task_key, value) != 0) return TK_E_TSD;
  altstack_ensure();
  return TK_OK;
}

}  // namespace

// Waits for one object with TK_WAIT_ANY, otherwise for all. out receives the index of the first
// ready object, or count when all were awaited; a timeout of 0 waits without limit. The waiter
// serves only to find the kernel whose counter is raised.
TKStatus thread_wait(void *waiter, uint32_t count, void *const *objects, uint32_t *out, uint8_t flag,
                     uint32_t timeout_ms) {
  if (count == 0 || !objects) return TK_E_INVALID;
  for (uint32_t i = 0; i < count; ++i)
    if (!is_object(objects[i], TK_KIND_EVENT) && !is_object(objects[i], TK_KIND_THREAD)) return TK_E_INVALID;
  bool any = flag & TK_WAIT_ANY;
  timespec deadline{};
  if (timeout_ms) {
    // With the clock at 10.7 s and a timeout of 1500 ms the sums are 11 s and 1,200,000,000 ns;
    // the carry makes that 12 s and 200,000,000 ns, as tv_nsec must stay below a billion.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  TKStatus rc = TK_OK;
  pthread_mutex_lock(&g_wait_lock);
  for (;;) {
    // Everything is recounted after each wake-up, which may be spurious or concern another object.
    // first == count means none is ready: of three objects with only index 1 ready, any-mode
    // returns 1 while all-mode sees done == 1 and sleeps again.
    uint32_t first = count, done = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (signalled(objects[i])) {
        if (first == count) first = i;
        ++done;
      }
    }
    if (any ? first < count : done == count) {
      if (out) *out = any ? first : count;
      break;
    }
    int w = timeout_ms ? pthread_cond_clockwait(&g_wait_cond, &g_wait_lock, CLOCK_MONOTONIC, &deadline)
                       : pthread_cond_wait(&g_wait_cond, &g_wait_lock);
    if (w == ETIMEDOUT) {
      rc = TK_E_TIMEOUT;
      break;
    }
  }
  pthread_mutex_unlock(&g_wait_lock);
  if (rc == TK_OK) {
    Kernel *k = nullptr;
    if (is_object(waiter, TK_KIND_THREAD) || is_object(waiter, TK_KIND_DEFAULT_WAIT))
      k = static_cast<Thread *>(waiter)->k;
    if (k && (load(k->stats.flags) & TK_STATS_COUNTING)) add(k->thread_block.waits_completed, uint64_t(1));
  }
  return rc;
}

TKThread *create_thread(TKHandle *h, const TKThreadRequest *req, TKJournal *jnl, const char *name) {
  Kernel *k = live(h);
  if (!k) return nullptr;
  reap_threads(k, 0);
  TKStatus st = TK_OK;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (!req || !req->entry) {
    st = TK_E_INVALID;
  } else if ((req->flags & TK_THREAD_STACK_SUPPLIED) && req->start && req->start->stack) {
    // Run on the caller's memory: base aligned up to 16, size cut to match.
    uintptr_t raw = reinterpret_cast<uintptr_t>(req->start->stack);
    // Example: raw 0x1009 gives base 0x1010, and a size of 65536 loses 7 bytes and is cut to
    // 65520. A size no larger than the loss becomes 0 instead of wrapping, and fails the minimum
    // test.
    uintptr_t base = (raw + 15) & ~uintptr_t(15);
    uint64_t size = req->stack_size > base - raw ? (req->stack_size - (base - raw)) & ~uint64_t(15) : 0;
    if (size < min_stack() || pthread_attr_setstack(&attr, reinterpret_cast<void *>(base), size) != 0)
      st = TK_E_INVALID;
  } else {
    if (req->stack_size < min_stack() ||
        pthread_attr_setstacksize(&attr, round_up(req->stack_size, page_size())) != 0)
      st = TK_E_INVALID;
  }
  if (st == TK_OK && fail_hit(k, FAIL_THREAD, name)) st = TK_E_NOMEM;
  Thread *t = nullptr;
  if (st == TK_OK) {
    t = thread_record(k, name);
    if (!t) st = TK_E_NOMEM;
  }
  if (st == TK_OK) {
    t->entry = req->entry;
    t->argument = req->start ? req->start->argument : nullptr;
    // The thread gets its own reference, so the caller may release the event before thread_finish
    // posts it.
    if (is_object(req->exit_event, TK_KIND_EVENT)) {
      t->exit_event = reinterpret_cast<Event *>(req->exit_event);
      event_ref(t->exit_event);
    }
    pthread_t os;
    // t must be complete by now, as thread_start may read it before pthread_create returns.
    if (pthread_create(&os, &attr, thread_start, t) != 0) {
      if (t->exit_event) event_unref(&t->exit_event->pub);
      drop_name(k, &t->pub.name);
      record_free(k, t);
      t = nullptr;
      st = TK_E_NOMEM;
    } else {
      store(t->pub.os_thread, static_cast<uint64_t>(os));
      if (load(k->stats.flags) & TK_STATS_COUNTING) add(k->thread_block.threads_created, uint64_t(1));
      trace(k, "thread \"%s\" started", name ? name : "");
    }
  }
  pthread_attr_destroy(&attr);
  if (st != TK_OK) {
    report_status(jnl, st);
    return nullptr;
  }
  return &t->pub;
}

Thread *internal_thread(Kernel *k, const char *name, void (*fn)(void *), void *arg) {
  Thread *t = thread_record(k, name);
  if (!t) return nullptr;
  t->pub.thread_kind = TK_THREAD_INTERNAL;
  t->entry = fn;
  t->argument = arg;
  sigset_t all, old;
  // A new thread inherits its creator's signal mask, so blocking everything around the creation
  // makes the internal thread start with its signals blocked; the creator then gets its old mask
  // back.
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t os;
  int rc = pthread_create(&os, nullptr, thread_start, t);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    drop_name(k, &t->pub.name);
    record_free(k, t);
    return nullptr;
  }
  store(t->pub.os_thread, static_cast<uint64_t>(os));
  return t;
}

// Joins finished threads. With deadline_ms 0 it does not wait for one still running; otherwise one
// absolute deadline covers the whole list, on the realtime clock pthread_timedjoin_np uses.
// Threads not joined go back for a later call.
void reap_threads(Kernel *k, uint32_t deadline_ms) {
  pthread_mutex_lock(&k->threads_lock);
  // The list is taken whole so that the joins run without threads_lock, which finishing threads
  // need to queue themselves.
  Thread *list = k->finished;
  k->finished = nullptr;
  pthread_mutex_unlock(&k->threads_lock);
  timespec until{};
  if (deadline_ms) {
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += deadline_ms / 1000;
    until.tv_nsec += static_cast<long>(deadline_ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
  }
  Thread *keep = nullptr;
  while (list) {
    Thread *t = list;
    list = t->next_finished;
    pthread_t os = static_cast<pthread_t>(load(t->pub.os_thread));
    int rc = deadline_ms ? pthread_timedjoin_np(os, nullptr, &until) : pthread_tryjoin_np(os, nullptr);
    if (rc == 0) {
      mark_ended(t);
      thread_unref(&t->pub);
    } else {
      t->next_finished = keep;
      keep = t;
    }
  }
  if (keep) {
    pthread_mutex_lock(&k->threads_lock);
    while (keep) {
      Thread *t = keep;
      keep = t->next_finished;
      t->next_finished = k->finished;
      k->finished = t;
    }
    pthread_mutex_unlock(&k->threads_lock);
  }
}

TKThread *current_thread(TKHandle *h) {
  Kernel *k = live(h);
  if (!k) return nullptr;
  return static_cast<TKThread *>(pthread_getspecific(k->task_key));
}

// The separate kind lets this object act as a waiter in thread_wait but not as something waited
// for.
void default_wait_init(Kernel *k, Thread *t) {
  t->pub.tag = TK_TAG;
  t->pub.kind = TK_KIND_DEFAULT_WAIT;
  t->pub.name = "qkrn default wait";
  t->pub.release = default_wait_release;
  t->pub.wait = thread_wait;
  t->pub.exit = nullptr;
  t->k = k;
}

// The keys are copied by value, so both must exist in k before this runs.
void thread_block_init(Kernel *k) {
  TKThreadBlock &tb = k->thread_block;
  tb.task_key = static_cast<uint64_t>(k->task_key);
  tb.signal_key = static_cast<uint64_t>(k->signal_key);
  tb.nomem_routine = nomem_report;
  tb.set_task_value = set_task_value;
  tb.set_signal_table = set_signal_table;
  tb.set_async_thread = set_async_thread;
  tb.clear_async_thread = clear_async_thread;
}

}  // namespace zyn::qkrn

// The supervisor's host-signal table and its asynchronous catchers:
// shutdown signals with their counting and timer, timer ticks, the
// kernel's danger notice, the inquiry signal and the child notices.
//
// The kernel calls these on the supervisor thread while a task may be
// running there. They write single words (atomically where a task writes
// the same word), wake IDLETASK or EVENTTSK, and leave everything that
// touches the scheduler or the pools to the running task's next poll point.
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kernelhelp.h"
#include "options_display.h"
#include "options_services.h"
#include "tasks_unix_signals.h"
#include "traceback_internal.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int kShutdownSignalsBeforeExit = 3;
constexpr int kTimerExpiriesBeforeExit = 3;
constexpr int kShutdownSeconds = 10;
constexpr int kServerShutdownSeconds = 60;
constexpr long kLongestShutdownSeconds = 3600;
constexpr int32_t kInquiryKeyword = 0x10000;  // WMSNAP state: the WTDEBUG report keyword

int g_shutdown_signals = 0;
int g_quit_received = 0;
// Set while an expiry of the shutdown timer acts as a SIGQUIT.
int g_timer_acting = 0;
int g_timer_expiries = 0;
// The shutdown timer's period outside a server: ZYN_SHUTDOWN_TIMER_SECONDS
// when it holds a whole number of seconds from 1 to an hour, else the
// default. Read when the handlers are set, never in a handler.
int g_shutdown_seconds = kShutdownSeconds;
// The ordinary task a repeated shutdown signal found running: it is
// deleted, and the system crashes, at its next poll point.
TCB *g_escalated_task = nullptr;

int shutdown_seconds_setting() {
  const char *text = getenv("ZYN_SHUTDOWN_TIMER_SECONDS");
  if (!text || !*text) return kShutdownSeconds;
  char *end = nullptr;
  errno = 0;
  long seconds = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 1 || seconds > kLongestShutdownSeconds) return kShutdownSeconds;
  return static_cast<int>(seconds);
}

TaskManagerBlock *block() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->task_block : nullptr;
}

int32_t shutdown_reason(int32_t signal) {
  switch (signal) {
    case SIGHUP: return 56;
    case SIGQUIT: return 57;
    case SIGXCPU: return 58;
    case SIGXFSZ: return 59;
    case SIGTERM: return 60;
    default: return 0;
  }
}

}  // namespace

extern "C" {

const SignalHandlerRow zyn_init_handler_array[] = {
    {SIGHUP, 0, catchshut},
    {SIGINT, 0, htctbrk},
    {SIGQUIT, 0, catchshut},
    {SIGTRAP, 0, catchpgm},
#ifdef SIGEMT
    {SIGEMT, 0, catchpgm},
#endif
    {SIGSYS, 0, catchpgm},
    {SIGABRT, 0, catchpgm},
    {SIGABRT, 0, catchpgm},
    {SIGILL, 0, catchpgm},
    {SIGBUS, 0, catchpgm},
    {SIGSEGV, 1, catchpgm},
    {SIGFPE, 0, htctmth},
    {SIGALRM, 0, catchtimer},
    {SIGTERM, 0, catchshut},
    {SIGUSR1, 0, catchinquery},
    {SIGUSR2, 0, htctbrk},
    {SIGVTALRM, 0, catchtimer},
    {0, 0, catchdanger},
    {-1, 0, nullptr},
};

void *zyn_handler_array[kSignalTableSlots];

int32_t htsiginit(void) {
  learn_thread_stack();  // the supervisor thread's, before any handler walks it
  g_shutdown_seconds = shutdown_seconds_setting();
  for (const SignalHandlerRow *r = zyn_init_handler_array; r->signal >= 0; ++r)
    if (r->signal < kSignalTableSlots) zyn_handler_array[r->signal] = reinterpret_cast<void *>(r->handler);
  gcb()->signal_table = zyn_handler_array;
  tktSetSignalHandlers(zyn_handler_array);
  tktSetAsyncThreadId(nullptr);
  double coredump = 0;
  if (wyrnget("COREDUMP", 8, 0, 0, 0, &coredump, nullptr) == 0 && coredump != 0)
    tktConfigureSignals(nullptr, TK_SIGNALS_ALLOW_CORE);
  BKT_unknown_pid_notify(ht_unknown_pid);
  return 0;
}

void vtsigdef(void) { tktConfigureSignals(nullptr, TK_SIGNALS_EXEC_DEFAULTS); }

void vtsigcleanup(void) {
  tktConfigureSignals(nullptr, TK_SIGNALS_CLEANUP);
  // The kernel's signal thread outlives the supervisor's blocks: nothing of
  // it may reach them once the task manager has ended.
  tktConfigureSignals(nullptr, TK_SIGNALS_SIGCHLD_ROUTINE);
  BKT_unknown_pid_notify(nullptr);
  tktClearAsyncThreadid();
}

int32_t vtsetsig(int32_t signal, HostSignalHandler handler, int32_t flags) {
  if (signal == 0) return 0;
  struct sigaction sa{};
  sa.sa_sigaction = reinterpret_cast<void (*)(int, siginfo_t *, void *)>(handler);
  sa.sa_flags = flags | SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(signal, &sa, nullptr);
  return signal;
}

int32_t htumask_unmask_signal(int32_t signal) {
  if (signal == 0) return 0;
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  return pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
}

void htsetshutdown_timeout(void) {
  TaskManagerBlock *b = block();
  bool server = b && b->server_record && b->crash_count == 0;
  __atomic_store_n(&zyn_handler_array[SIGALRM], reinterpret_cast<void *>(shutdown_timeout), __ATOMIC_SEQ_CST);
  itimerval t{};
  t.it_value.tv_sec = server ? kServerShutdownSeconds : g_shutdown_seconds;
  setitimer(ITIMER_REAL, &t, nullptr);
}

void shutdown_timeout(int32_t, siginfo_t *information, void *context) {
  if (__atomic_fetch_add(&g_timer_expiries, 1, __ATOMIC_SEQ_CST) >= kTimerExpiriesBeforeExit) {
    vu_restore_echo();
    _exit(kShutdownTimerExit);
  }
  __atomic_store_n(&g_timer_acting, 1, __ATOMIC_SEQ_CST);
  catchshut(SIGQUIT, information, context);
  __atomic_store_n(&g_timer_acting, 0, __ATOMIC_SEQ_CST);
}

void catchshut(int32_t signal, siginfo_t *, void *) {
  // A prompt waiting at the terminal gives up at once: nothing else can run
  // while it waits.
  vu_shutdown_notice();
  if (signal == SIGQUIT && !__atomic_load_n(&g_timer_acting, __ATOMIC_SEQ_CST))
    __atomic_store_n(&g_quit_received, 1, __ATOMIC_SEQ_CST);
  int before = __atomic_fetch_add(&g_shutdown_signals, 1, __ATOMIC_SEQ_CST);
  if (before >= kShutdownSignalsBeforeExit) {
    vu_restore_echo();
    _exit(kShutdownSignalExit);
  }
  TaskManagerBlock *b = block();
  if (!b) return;
  if (!b->server_record) htsetshutdown_timeout();
  htwidle();
  b->shutdown_reason = shutdown_reason(signal);
  GCB *g = gcb();
  if (before == 0 && (signal == SIGHUP || signal == SIGTERM)) {
    g->attention = 1;
    g->break_hook = b->break_hook;
    b->shutdown_pending = 1;
    __atomic_fetch_add(&b->attention_count, 1, __ATOMIC_SEQ_CST);
    return;
  }
  b->shutdown_pending = 1;
  __atomic_fetch_add(&b->attention_count, 1, __ATOMIC_SEQ_CST);
  TCB *me = ht_get_thread_tcb();
  if (!me || (me->class_flags & TASK_CLASS_SYSTEM)) return;
  g->attention = 0;
  g->break_hook = nullptr;
  if (me->poll_hold) {
    __atomic_fetch_or(&me->task_flags, TASK_DELETE_DEFERRED, __ATOMIC_SEQ_CST);
    return;
  }
  if (before >= 1) __atomic_store_n(&g_escalated_task, me, __ATOMIC_SEQ_CST);
}

void catchtimer(int32_t, siginfo_t *, void *) {
  TaskManagerBlock *b = block();
  if (!b || b->time_slice == 0) return;
  __atomic_fetch_or(&b->flags, TM_TIME_SLICE_DUE, __ATOMIC_SEQ_CST);
  gcb()->break_hook = b->break_hook;
}

void catchdanger(int32_t, siginfo_t *, void *) {
  TaskManagerBlock *b = block();
  if (!b) return;
  b->danger_flag = 1;
  vt_wakeup_event_task();
}

void catchinquery(int32_t, siginfo_t *, void *) {
  TaskManagerBlock *b = block();
  if (!b || !(b->wmsnap_state & kInquiryKeyword)) return;
  b->traceback_requested = 1;
  vt_wakeup_event_task();
}

int32_t ht_unknown_pid(void) {
  TaskManagerBlock *b = block();
  if (b) {
    b->child_check = 1;
    htwidle();
  }
  return 0;
}

// Once the task manager runs, the calling task waits for the child and the
// other tasks go on (BATCHDRIVER: a one-second sleep-poll of the whole
// process, decided at the first wait and kept in the block). Before that, or
// when the task-level wait cannot take the child (all its wait slots in
// use), the host's wait, retried while a signal interrupts it.
int32_t ht_waitforpid(int32_t pid) {
  constexpr int32_t kTaskWait = 1, kSleepPoll = 2;
  TaskManagerBlock *b = block();
  const VtNeighbours &n = neighbours();
  if (b && (b->flags & TM_INITIALISED) && n.child_wait) {
    if (b->batchdriver_mode == 0) {
      double batch = 0;
      const bool on = wyrnget("BATCHDRIVER", 11, 0, 0, 0, &batch, nullptr) == 0 && batch != 0;
      b->batchdriver_mode = on ? kSleepPoll : kTaskWait;
    }
    int32_t id = pid;
    int32_t status = 0;
    if (n.child_wait(&id, b->batchdriver_mode, &status) == 0) return status;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

void catchdeath(void) {
  if (const VtNeighbours &n = neighbours(); n.crash) n.crash();
}

int32_t vtintrt(int32_t value) { return value; }
int32_t vtinthd(int32_t value) { return value; }
void vtfpsync(void) {}
int32_t htinit_host_init(void) { return 0; }
void htresint_reset_interrupt(void) {}
void ht_setup_childsupport(void) {}
int32_t htnewstk(void) { return 1; }

}  // extern "C"

namespace zyn::tasks {

void reset_shutdown_counts() {
  __atomic_store_n(&g_shutdown_signals, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_quit_received, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_timer_expiries, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&g_escalated_task, nullptr, __ATOMIC_SEQ_CST);
}

bool quit_received() { return __atomic_load_n(&g_quit_received, __ATOMIC_SEQ_CST) != 0; }

int32_t shutdown_signal_count() { return __atomic_load_n(&g_shutdown_signals, __ATOMIC_SEQ_CST); }

bool take_shutdown_escalation(TCB *me) {
  TCB *expected = me;
  return me && __atomic_compare_exchange_n(&g_escalated_task, &expected, nullptr, false, __ATOMIC_SEQ_CST,
                                           __ATOMIC_SEQ_CST);
}

}  // namespace zyn::tasks


// Signals: the kernel's entry for every signal a table names, routing of
// asynchronous signals to the named thread, alternate signal stacks, the
// signal thread "qkrn signal" (SIGCHLD work and the danger notice), the
// test signals, and configure_signals / install_signal_handlers.
//
// Handlers run with errno saved and use only async-signal-safe calls; the
// routing state they read is plain words written with atomic stores.
#include "kernel.h"
#include "test_controls.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zyn::qkrn {

namespace {

// The write end of the signal thread's pipe, -1 when there is none.
int g_pipe_write = -1;

// ---- Alternate stacks ------------------------------------------------------

pthread_key_t g_altstack_key;
// Both altstack_ensure and altstack_drop pass through this, so the key and the size are set before
// either uses them.
pthread_once_t g_altstack_once = PTHREAD_ONCE_INIT;
uint64_t g_altstack_size;  // usable bytes, above one guard page

// Runs as the key's destructor when a thread ends, and directly from altstack_drop. The base is
// the start of the mapping, guard page included; the stack begins one page above it.
void altstack_free(void *base) {
  if (!base) return;
  stack_t cur;
  char *usable = static_cast<char *>(base) + page_size();
  // Disable it only when it is still the thread's stack; someone else may
  // have replaced it, and then it is theirs to manage.
  if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == usable) {
    // The stack must be switched off before it is unmapped, or the next SA_ONSTACK handler would
    // start on memory that is gone.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  munmap(base, g_altstack_size + page_size());
}

// Takes four times the system's suggested size, but at least 256 KiB, in whole pages. A suggestion
// of 8192 gives 32768, so the minimum applies; a failed sysconf falls back to SIGSTKSZ.
void altstack_key_init() {
  pthread_key_create(&g_altstack_key, altstack_free);
  long min = sysconf(_SC_SIGSTKSZ);
  uint64_t four = 4 * static_cast<uint64_t>(min > 0 ? min : SIGSTKSZ);
  g_altstack_size = round_up(four > 0x40000 ? four : 0x40000, page_size());
}

// ---- Routing state ------------------------------------------------------

bool synchronous(int s) {
  // SIGABRT belongs here although abort() sends it from software: its si_code is not positive, so
  // qk_sigentry keeps it on its thread as a directed signal, not as a fault.
  switch (s) {
    case SIGSEGV: case SIGBUS: case SIGILL: case SIGFPE: case SIGTRAP: case SIGSYS: case SIGABRT:
#ifdef SIGEMT
    case SIGEMT:
#endif
      return true;
    default:
      return false;
  }
}

// default_action returns at once for these, since resetting the handler and raising them again
// would achieve nothing.
bool ignored_by_default(int s) { return s == SIGCHLD || s == SIGURG || s == SIGWINCH || s == SIGCONT; }

// Signals that install_tables must leave alone: they cannot be caught, have a handler of their
// own, or lie outside the table. An unset test signal is 0, which the first test already refuses.
bool reserved_signal(Kernel *k, int s) {
  return s <= 0 || s >= TK_SIGNAL_TABLE_SLOTS || s == SIGKILL || s == SIGSTOP || s == SIGCHLD || s == SIGIO ||
         s == k->danger_signal || s == k->attention_signal;
}

// Signal-safe trace line: "qkrn trace: signal <s>: <what>".
void sig_trace(Kernel *k, int s, const char *what) {
  // The line is built by hand because the printf family is not async-signal-safe, while write is.
  // Digits come out lowest first, so 17 is stored as "7", "1" and copied backwards.
  if (!k->trace_on) return;
  char line[96];
  size_t n = 0;
  for (const char *p = "qkrn trace: signal "; *p;) line[n++] = *p++;
  char digits[8];
  int d = 0;
  unsigned v = static_cast<unsigned>(s);
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && d < 8);
  while (d) line[n++] = digits[--d];
  line[n++] = ':';
  line[n++] = ' ';
  // Stops one byte short so that the newline still fits.
  for (const char *p = what; *p && n < sizeof line - 1;) line[n++] = *p++;
  line[n++] = '\n';
  ssize_t w = write(2, line, n);
  (void)w;
}

// The table of the thread, else of the asynchronous thread, else the
// process table. Kernel-internal threads use none.
void *const *table_for(Kernel *k) {
  TKThread *t = static_cast<TKThread *>(pthread_getspecific(k->task_key));
  if (is_object(t, TK_KIND_THREAD) && t->thread_kind == TK_THREAD_INTERNAL) return nullptr;
  if (void *const *own = static_cast<void *const *>(pthread_getspecific(k->signal_key))) return own;
  uint64_t async = load(k->thread_block.async_thread);
  if (async) {
    // The scan runs from the newest entry down, so a thread that registered several tables is
    // served by its latest.
    uint32_t n = load(k->table_count);
    for (uint32_t i = n; i-- > 0;)
      if (load(k->table_owner[i]) == async) return load(k->tables[i]);
  }
  return load(k->process_table);
}

void default_action(int s) {
  if (ignored_by_default(s)) return;
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(s, &sa, nullptr);
  // A signal is normally blocked while its handler runs, so without unblocking it the raise would
  // stay pending and the default action would not happen here.
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, s);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(s);
}

// Entry for signals found in tables. A fault or a signal aimed at this thread is handled here;
// others go first to the asynchronous thread, if one is named and is not the caller. Handling
// means the slot of the table chosen by table_for, or the default action when there is no table or
// the slot is null.
void qk_sigentry(int s, siginfo_t *info, void *uc) {
  int saved = errno;
  Kernel *k = current_kernel();
  if (!k) {
    default_action(s);
    errno = saved;
    return;
  }
  // A positive si_code means the system raised it for an instruction of this thread. A SIGSEGV
  // sent with kill() has code 0 and is routed like an asynchronous signal.
  bool fault = synchronous(s) && info && info->si_code > 0;
  // pthread_kill from this process arrives with SI_TKILL and our own pid. That stops a forwarded
  // signal from being forwarded again.
  bool directed = info && info->si_code == SI_TKILL && info->si_pid == getpid();
  if (!fault && !directed) {
    uint64_t async = load(k->thread_block.async_thread);
    if (async && !pthread_equal(static_cast<pthread_t>(async), pthread_self())) {
      if (pthread_kill(static_cast<pthread_t>(async), s) == 0) {
        sig_trace(k, s, "forwarded to the asynchronous thread");
        errno = saved;
        return;
      }
      // Forgetting the thread spares later signals the failed attempt, and table_for below no
      // longer looks for that thread's table.
      store(k->thread_block.async_thread, uint64_t(0));
      sig_trace(k, s, "asynchronous thread gone; handled here");
    }
  }
  void *const *table = table_for(k);
  TKSignalHandler h = table ? reinterpret_cast<TKSignalHandler>(load(table[s])) : nullptr;
  if (h) {
    sig_trace(k, s, "table handler");
    // errno goes back before the call, since nothing restores it afterwards; the table's handler
    // must preserve it itself.
    errno = saved;
    h(s, info, uc);
    return;
  }
  sig_trace(k, s, "default action");
  default_action(s);
  errno = saved;
}

// Passes one byte to signal_thread_main: C for a child, D for danger, R for finished threads, Q to
// stop. Signal handlers may call it, since the write end is non-blocking and a full pipe cannot
// hold them up.
void wake(char what) {
  int fd = load(g_pipe_write);
  if (fd < 0) return;
  ssize_t w = write(fd, &what, 1);
  (void)w;
}

void sigchld_entry(int, siginfo_t *, void *) {
  int saved = errno;
  wake('C');
  errno = saved;
}

void test_signal_entry(int s, siginfo_t *, void *) {
  int saved = errno;
  Kernel *k = current_kernel();
  // The two tests are independent, so one number given for both signals does both. The danger
  // notice is passed to the signal thread, while the attention routine runs right here in the
  // handler.
  if (k && s == k->danger_signal) wake('D');
  if (k && s == k->attention_signal) {
    if (void (*r)(void) = load(k->handle.attention_notify)) r();
  }
  errno = saved;
}

bool install(int s, void (*fn)(int, siginfo_t *, void *), int flags) {
  struct sigaction sa{};
  sa.sa_sigaction = fn;
  sa.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&sa.sa_mask);
  return sigaction(s, &sa, nullptr) == 0;
}

void set_default(int s) {
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(s, &sa, nullptr);
}

// Installs the kernel's entry for every non-null slot of every table.
void install_tables(Kernel *k) {
  // The lock keeps the table list and the mask steady, so calling this again installs only slots
  // filled since the last time.
  pthread_mutex_lock(&k->tables_lock);
  for (uint32_t i = 0; i < k->table_count; ++i) {
    void *const *t = k->tables[i];
    for (int s = 1; s < TK_SIGNAL_TABLE_SLOTS; ++s) {
      // Bit s of the mask marks signal s as installed: signal 15 is 0x8000. Slot 0 is not visited,
      // because it holds the danger handler.
      if (!load(t[s]) || reserved_signal(k, s) || (k->installed_mask & (uint64_t(1) << s))) continue;
      // The alternate stack lets a handler run after the normal stack has overflowed. SA_NODEFER
      // lets a second fault inside a handler reach the entry again; for the others SA_RESTART
      // resumes interrupted system calls.
      int flags = SA_ONSTACK | (synchronous(s) ? SA_NODEFER : SA_RESTART);
      if (install(s, qk_sigentry, flags)) store(k->installed_mask, k->installed_mask | (uint64_t(1) << s));
    }
  }
  pthread_mutex_unlock(&k->tables_lock);
}

// Looks the table up itself because it runs on the signal thread, an internal thread for which
// table_for gives none.
void danger_notice(Kernel *k) {
  void *const *table = nullptr;
  uint64_t async = load(k->thread_block.async_thread);
  pthread_mutex_lock(&k->tables_lock);
  if (async)
    for (uint32_t i = k->table_count; i-- > 0 && !table;)
      if (k->table_owner[i] == async) table = k->tables[i];
  if (!table) table = k->process_table;
  pthread_mutex_unlock(&k->tables_lock);
  TKSignalHandler h = table ? reinterpret_cast<TKSignalHandler>(load(table[0])) : nullptr;
  trace(k, "danger notice%s", h ? "" : ": no handler");
  if (!h) return;
  siginfo_t zero;
  memset(&zero, 0, sizeof zero);
  // Called with no lock held, so the handler may set a table itself. It gets signal 0, a zeroed
  // siginfo and no context.
  h(0, &zero, nullptr);
}

void signal_thread_main(void *arg) {
  Kernel *k = static_cast<Kernel *>(arg);
  int fd = k->sig_pipe[0];
  for (;;) {
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // Bytes read together collapse into one round: "CCD" gives one children_on_sigchld and one
    // danger notice. A Q returns at once, leaving other work in the same read undone.
    bool child = false, danger = false, reap = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 'Q') return;
      child |= buf[i] == 'C';
      danger |= buf[i] == 'D';
      reap |= buf[i] == 'R';
    }
    if (reap) reap_threads(k, 1000);
    if (child) children_on_sigchld(k);
    if (danger) danger_notice(k);
  }
}

// Valid only for the block embedded in a Kernel, since it steps back by that member's offset.
Kernel *kernel_of_tb(TKThreadBlock *tb) {
  return reinterpret_cast<Kernel *>(reinterpret_cast<char *>(tb) - offsetof(Kernel, thread_block));
}

// Gives 0, meaning no signal, unless the whole value is a decimal number inside the table: "12"
// gives 12, while "12x" and "-3" give 0.
int signal_env(const char *name) {
  const char *v = getenv(name);
  if (!v || !*v) return 0;
  char *end;
  long s = strtol(v, &end, 10);
  return *end == '\0' && s > 0 && s < TK_SIGNAL_TABLE_SLOTS ? static_cast<int>(s) : 0;
}

}  // namespace

void altstack_ensure() {
  pthread_once(&g_altstack_once, altstack_key_init);
  if (pthread_getspecific(g_altstack_key)) return;
  uint64_t pg = page_size();
  void *base = mmap(nullptr, g_altstack_size + pg, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return;
  // An overflow of the alternate stack then faults instead of overwriting whatever is mapped
  // below.
  mprotect(base, pg, PROT_NONE);  // guard page below the stack
  stack_t st{};
  st.ss_sp = static_cast<char *>(base) + pg;
  st.ss_size = g_altstack_size;
  if (sigaltstack(&st, nullptr) != 0) {
    munmap(base, g_altstack_size + pg);
    return;
  }
  // Stored only once the stack is in use, so a set key means a live mapping that the destructor
  // will release.
  pthread_setspecific(g_altstack_key, base);
}

void altstack_drop() {
  pthread_once(&g_altstack_once, altstack_key_init);
  void *base = pthread_getspecific(g_altstack_key);
  // Cleared before the free, so the destructor does not unmap the same stack again at thread end.
  pthread_setspecific(g_altstack_key, nullptr);
  altstack_free(base);
}

void danger_raise(Kernel *k) { wake('D'); }
void reaper_wake(Kernel *k) { wake('R'); }

bool signals_boot(Kernel *k, char *err, size_t errcap) {
  struct sigaction ign{};
  // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
  if (pipe2(k->sig_pipe, O_CLOEXEC) != 0) {
    snprintf(err, errcap, "cannot make the signal pipe: %s", strerror(errno));
    return false;
  }
  // Only the write end is non-blocking; the read end blocks, so the signal thread sleeps until
  // there is work.
  fcntl(k->sig_pipe[1], F_SETFL, O_NONBLOCK);
  // Published before the SIGCHLD handler goes in, because wake drops its byte while this is still
  // -1.
  store(g_pipe_write, k->sig_pipe[1]);
  if (!install(SIGCHLD, sigchld_entry, SA_RESTART | SA_NOCLDSTOP)) {
    snprintf(err, errcap, "cannot install the SIGCHLD handler: %s", strerror(errno));
    return false;
  }
  Thread *t = internal_thread(k, "qkrn signal", signal_thread_main, k);
  if (!t) {
    snprintf(err, errcap, "cannot start the signal thread: out of memory");
    return false;
  }
  k->signal_thread = t;
  pthread_mutex_lock(&k->threads_lock);
  k->signal_thread_running = 1;
  pthread_mutex_unlock(&k->threads_lock);
  altstack_ensure();
  k->danger_signal = signal_env("QKRN_DANGER_SIGNAL");
  k->attention_signal = signal_env("QKRN_ATTENTION_SIGNAL");
  if (k->danger_signal) install(k->danger_signal, test_signal_entry, SA_RESTART | SA_ONSTACK);
  if (k->attention_signal) install(k->attention_signal, test_signal_entry, SA_RESTART | SA_ONSTACK);
  trace(k, "signals: SIGPIPE ignored, SIGCHLD handled, signal thread started");
  return true;
}

void signals_shutdown(Kernel *k) {
  pthread_mutex_lock(&k->threads_lock);
  // Read and cleared under one lock, so only one caller stops and joins the thread.
  bool running = k->signal_thread_running;
  k->signal_thread_running = 0;
  pthread_mutex_unlock(&k->threads_lock);
  if (running) {
    wake('Q');
    pthread_join(static_cast<pthread_t>(k->signal_thread->pub.os_thread), nullptr);
    // Threads that ended while the signal thread was stopping are still on
    // the finished list; from now on ending threads detach themselves.
    reap_threads(k, 1000);
  }
  for (int s = 1; s < TK_SIGNAL_TABLE_SLOTS; ++s)
    if (k->installed_mask & (uint64_t(1) << s)) set_default(s);
  store(k->installed_mask, uint64_t(0));
  set_default(SIGCHLD);
  if (k->danger_signal) set_default(k->danger_signal);
  if (k->attention_signal) set_default(k->attention_signal);
  set_default(SIGPIPE);
  // Withdrawn before the close, so a later wake returns early instead of writing to a descriptor
  // number that may have been reused.
  store(g_pipe_write, -1);
  close(k->sig_pipe[1]);
  close(k->sig_pipe[0]);
}

TKStatus set_signal_table(TKThreadBlock *tb, void *const table[TK_SIGNAL_TABLE_SLOTS]) {
  Kernel *k = kernel_of_tb(tb);
  // The pointer is kept, not the table's contents, so the table must outlive its use. Null clears
  // only this thread's own choice; registered tables stay.
  pthread_setspecific(k->signal_key, table);
  uint64_t self = static_cast<uint64_t>(pthread_self());
  if (table) {
    pthread_mutex_lock(&k->tables_lock);
    uint32_t i = 0;
    while (i < k->table_count && !(k->tables[i] == table && k->table_owner[i] == self)) ++i;
    if (i == k->table_count && i < kMaxTables) {
      k->tables[i] = table;
      store(k->table_owner[i], self);
      // The count grows after the slot is filled, because handlers read the list without the lock.
      store(k->table_count, i + 1);
    }
    store(k->process_table, static_cast<void *const *>(table));
    pthread_mutex_unlock(&k->tables_lock);
    // Called after the unlock because install_tables takes the same lock.
    install_tables(k);
  }
  altstack_ensure();
  return TK_OK;
}

TKStatus set_async_thread(TKThreadBlock *tb, TKThread *t) {
  if (t && !is_object(t, TK_KIND_THREAD)) return TK_E_INVALID;
  // A null thread names the caller.
  uint64_t os = t ? load(t->os_thread) : static_cast<uint64_t>(pthread_self());
  store(tb->async_thread, os);
  return TK_OK;
}

TKStatus clear_async_thread(TKThreadBlock *tb) {
  store(tb->async_thread, uint64_t(0));
  return TK_OK;
}

TKStatus install_signal_handlers(TKHandle *h) {
  Kernel *k = live(h);
  if (!k) return TK_E_NOOBJECT;
  // Picks up slots that were still null when their table was set.
  install_tables(k);
  return TK_OK;
}

TKStatus configure_signals(TKHandle *h, void (*routine)(void), uint32_t mode) {
  Kernel *k = live(h);
  if (!k) return TK_E_NOOBJECT;
  switch (mode) {
    case TK_SIGNALS_CHILD_WAIT_END:
      add(k->child_wait_depth, -1);
      return TK_OK;
    case TK_SIGNALS_CHILD_WAIT_BEGIN:
      add(k->child_wait_depth, 1);
      return TK_OK;
    case TK_SIGNALS_ALLOW_CORE: {
      struct rlimit rl;
      if (getrlimit(RLIMIT_CORE, &rl) == 0) {
        // Raising the soft limit to the hard limit needs no privilege.
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_CORE, &rl);
      }
      prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
      return TK_OK;
    }
    case TK_SIGNALS_EXEC_DEFAULTS: {
      // Between fork and exec: sigaction, sigprocmask and sigaltstack only.
      uint64_t mask = load(k->installed_mask);
      for (int s = 1; s < TK_SIGNAL_TABLE_SLOTS; ++s)
        if (mask & (uint64_t(1) << s)) set_default(s);
      // An exec resets caught signals by itself, but an ignored SIGPIPE and the blocked mask would
      // carry over into the new program.
      set_default(SIGCHLD);
      set_default(SIGPIPE);
      if (k->danger_signal) set_default(k->danger_signal);
      if (k->attention_signal) set_default(k->attention_signal);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
      return TK_OK;
    }
    case TK_SIGNALS_CLEANUP: {
      pthread_mutex_lock(&k->tables_lock);
      // Handlers are removed before the tables are forgotten. The signal thread and SIGCHLD
      // handling stay in place.
      for (int s = 1; s < TK_SIGNAL_TABLE_SLOTS; ++s)
        if (k->installed_mask & (uint64_t(1) << s)) set_default(s);
      store(k->installed_mask, uint64_t(0));
      store(k->table_count, 0u);
      store(k->process_table, static_cast<void *const *>(nullptr));
      pthread_mutex_unlock(&k->tables_lock);
      pthread_setspecific(k->signal_key, nullptr);
      trace(k, "signals: tables forgotten");
      return TK_OK;
    }
    case TK_SIGNALS_SIGCHLD_ROUTINE:
      store(k->sigchld_routine, routine);
      return TK_OK;
    default:
      return TK_E_INVALID;
  }
}

}  // namespace zyn::qkrn

using namespace zyn::qkrn;

// Calls the attention routine on the caller's thread.
extern "C" QKRN_EXPORT void qkrnTestAttention(void) {
  Kernel *k = current_kernel();
  if (!k) return;
  if (void (*r)(void) = load(k->handle.attention_notify)) r();
}

// Raises the danger notice; it runs on the signal thread.
extern "C" QKRN_EXPORT void qkrnTestDanger(void) {
  // Returns once the byte is sent, without waiting for the notice to run.
  if (Kernel *k = current_kernel()) danger_raise(k);
}

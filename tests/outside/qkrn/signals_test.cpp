// Signals: installation from tables, local and asynchronous routing, real
// faults on the faulting thread, alternate stacks, configure_signals, the
// attention routine, and the child-process operations.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "counter_wait.h"
#include "kernel_fixture.h"

using namespace qkrntest;

namespace {

// Handlers and test bodies meet only in these globals: a test fills its table, hands it to
// set_signal_table, causes a signal and then reads what the handler stored. They are atomic
// because a handler may run on a thread other than the one that checks. SetUp clears g_calls
// alone, so g_signo and g_thread mean nothing until the count has moved.
std::atomic<int> g_calls;
std::atomic<uint64_t> g_thread;
std::atomic<int> g_signo;
// Must be filled by sigsetjmp on the thread that is about to fault, in a function that has not
// returned when fault_handler jumps.
sigjmp_buf g_fault_return;

// The count is raised last, so a test that has seen g_calls reach 1 also sees the signal number
// and thread of that call.
void record_handler(int32_t s, siginfo_t *, void *) {
  g_signo = s;
  g_thread = static_cast<uint64_t>(pthread_self());
  ++g_calls;
}

// Leaves by a jump because a plain return would run the faulting instruction again and raise the
// same signal without end.
void fault_handler(int32_t s, siginfo_t *info, void *) {
  g_signo = s;
  ++g_calls;
  siglongjmp(g_fault_return, 1);
}

// A null new action makes sigaction report the current one and change nothing.
struct sigaction query(int s) {
  struct sigaction sa;
  sigaction(s, nullptr, &sa);
  return sa;
}

class qkrnSignals : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_calls = 0;
    memset(table, 0, sizeof table);
  }
  // The handlers go first, while h is still usable and the table, a member of this fixture, still
  // exists.
  void TearDown() override {
    h->configure_signals(h, nullptr, TK_SIGNALS_CLEANUP);
    KernelTest::TearDown();
  }
  // Indexed by signal number. The kernel goes on using this array after set_signal_table returns:
  // install_signal_handlers takes no table, yet it picks up a slot filled in between. The array
  // must therefore outlive the installed handlers.
  void *table[TK_SIGNAL_TABLE_SLOTS];
};

TEST_F(qkrnSignals, TablesInstallTheKernelsEntry) {
  struct sigaction before = query(SIGUSR2);
  table[SIGUSR1] = reinterpret_cast<void *>(record_handler);
  table[SIGSEGV] = reinterpret_cast<void *>(fault_handler);
  table[SIGKILL] = reinterpret_cast<void *>(record_handler);  // never installed
  // Success is expected in spite of the SIGKILL slot, for which the system accepts no handler.
  ASSERT_EQ(TK_OK, h->thread_block->set_signal_table(h->thread_block, table));
  struct sigaction usr1 = query(SIGUSR1), segv = query(SIGSEGV);
  EXPECT_TRUE(usr1.sa_flags & SA_SIGINFO);
  EXPECT_TRUE(usr1.sa_flags & SA_ONSTACK);
  EXPECT_TRUE(usr1.sa_flags & SA_RESTART);
  // SIGUSR1 stays blocked while its handler runs. SIGSEGV must not be, so that a second fault
  // inside the handler can still be delivered.
  EXPECT_FALSE(usr1.sa_flags & SA_NODEFER);
  EXPECT_TRUE(segv.sa_flags & SA_NODEFER);
  EXPECT_TRUE(segv.sa_flags & SA_ONSTACK);
  EXPECT_EQ(usr1.sa_sigaction, segv.sa_sigaction) << "one kernel entry";
  // A slot filled later needs a rescan.
  table[SIGUSR2] = reinterpret_cast<void *>(record_handler);
  EXPECT_EQ(before.sa_handler, query(SIGUSR2).sa_handler);
  ASSERT_EQ(TK_OK, h->install_signal_handlers(h));
  EXPECT_EQ(usr1.sa_sigaction, query(SIGUSR2).sa_sigaction);
  // Clean-up puts them back to the default.
  ASSERT_EQ(TK_OK, h->configure_signals(h, nullptr, TK_SIGNALS_CLEANUP));
  EXPECT_EQ(SIG_DFL, query(SIGUSR1).sa_handler);
  EXPECT_EQ(SIG_DFL, query(SIGSEGV).sa_handler);
  EXPECT_EQ(SIG_IGN, query(SIGPIPE).sa_handler) << "SIGPIPE stays ignored until destroy";
}

TEST_F(qkrnSignals, DirectedSignalsAreHandledOnTheReceivingThread) {
  table[SIGUSR1] = reinterpret_cast<void *>(record_handler);
  ASSERT_EQ(TK_OK, h->thread_block->set_signal_table(h->thread_block, table));
  // raise returns only after the handler has run on the calling thread, so the count can be
  // checked at once, without waiting.
  raise(SIGUSR1);
  EXPECT_EQ(1, g_calls.load());
  EXPECT_EQ(SIGUSR1, g_signo.load());
  EXPECT_EQ(static_cast<uint64_t>(pthread_self()), g_thread.load());
}

struct Sleeper {
  TKHandle *h;
  TKEvent *stop;
};

// A time-out of 0 sets no limit, so the thread stays alive as a target for signals until the test
// posts the stop event.
void sleeper_entry(void *arg) {
  Sleeper *s = static_cast<Sleeper *>(arg);
  void *objs[] = {s->stop};
  s->h->default_wait->wait(s->h->default_wait, 1, objs, nullptr, 0, 0);
}

TEST_F(qkrnSignals, AsynchronousSignalsGoToTheNamedThread) {
  table[SIGUSR1] = reinterpret_cast<void *>(record_handler);
  ASSERT_EQ(TK_OK, h->thread_block->set_signal_table(h->thread_block, table));
  Sleeper s{h, h->create_event(h, nullptr, nullptr, nullptr)};
  // The first member is the stack memory, null here, and the second is the argument of the entry.
  // The pair and the sleeper are locals, so the thread has to end before the test returns.
  TKStartPair pair{nullptr, &s};
  TKThreadRequest req{};
  req.entry = sleeper_entry;
  req.start = &pair;
  req.stack_size = 1 << 20;
  TKThread *t = h->create_thread(h, &req, nullptr, "async receiver");
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(TK_OK, h->thread_block->set_async_thread(h->thread_block, t));
  EXPECT_EQ(t->os_thread, h->thread_block->async_thread);
  // Whichever thread the process-wide signal lands on, it is handled on
  // the named thread.
  kill(getpid(), SIGUSR1);
  ASSERT_TRUE(zyntest::wait_for_count(g_calls, 1));
  EXPECT_EQ(t->os_thread, g_thread.load());
  // The pool is a kernel object too, but not a thread, and must be refused even when it arrives
  // under a thread pointer.
  EXPECT_EQ(TK_E_INVALID, h->thread_block->set_async_thread(h->thread_block,
                                                            reinterpret_cast<TKThread *>(h->default_pool)));
  EXPECT_EQ(TK_OK, h->thread_block->clear_async_thread(h->thread_block));
  EXPECT_EQ(0u, h->thread_block->async_thread);
  // The order matters: the post lets the thread end, the wait confirms that it has, and only then
  // are the thread and the event it was waiting on released.
  s.stop->post(s.stop, 0);
  void *objs[] = {t};
  ASSERT_EQ(TK_OK, t->wait(t, 1, objs, nullptr, 0, 10000));
  t->release(t);
  s.stop->release(s.stop);
}

TEST_F(qkrnSignals, RealFaultsRunOnTheFaultingThread) {
  table[SIGSEGV] = reinterpret_cast<void *>(fault_handler);
  ASSERT_EQ(TK_OK, h->thread_block->set_signal_table(h->thread_block, table));
  long pg = sysconf(_SC_PAGESIZE);
  // A page without access rights is mapped but cannot be touched, so the write below is certain to
  // raise SIGSEGV and cannot hit other memory.
  void *guard = mmap(nullptr, static_cast<size_t>(pg), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, guard);
  // Returns 0 on the first pass and 1 when fault_handler jumps back, which skips the write. The
  // second argument saves the signal mask, so the jump also restores it.
  if (sigsetjmp(g_fault_return, 1) == 0) {
    *static_cast<volatile char *>(guard) = 1;
    ADD_FAILURE() << "the write should fault";
  }
  EXPECT_EQ(1, g_calls.load());
  EXPECT_EQ(SIGSEGV, g_signo.load());
  munmap(guard, static_cast<size_t>(pg));
}

TEST_F(qkrnSignals, ThreadsGetAlternateStacks) {
  stack_t st;
  ASSERT_EQ(0, sigaltstack(nullptr, &st));
  EXPECT_FALSE(st.ss_flags & SS_DISABLE);
  EXPECT_GE(st.ss_size, 256u * 1024);
  struct Arg {
    stack_t st;
  } arg{};
  TKStartPair pair{nullptr, &arg};
  TKThreadRequest req{};
  // An alternate stack belongs to one thread, so the new thread has to ask for its own. The result
  // is read only after the wait has shown that the thread ended.
  req.entry = [](void *a) { sigaltstack(nullptr, &static_cast<Arg *>(a)->st); };
  req.start = &pair;
  req.stack_size = 1 << 20;
  TKThread *t = h->create_thread(h, &req, nullptr, nullptr);
  void *objs[] = {t};
  ASSERT_EQ(TK_OK, t->wait(t, 1, objs, nullptr, 0, 10000));
  EXPECT_FALSE(arg.st.ss_flags & SS_DISABLE);
  EXPECT_GE(arg.st.ss_size, 256u * 1024);
  EXPECT_NE(st.ss_sp, arg.st.ss_sp);
  t->release(t);
  // Destroy takes the caller's stack away.
  ASSERT_EQ(TK_OK, h->destroy(h));
  ASSERT_EQ(0, sigaltstack(nullptr, &st));
  EXPECT_TRUE(st.ss_flags & SS_DISABLE);
  EXPECT_EQ(SIG_DFL, query(SIGPIPE).sa_handler);
  EXPECT_EQ(SIG_DFL, query(SIGCHLD).sa_handler);
  // TearDown uses h again, so the destroyed handle has to be replaced before the test ends.
  h = boot();
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(SIG_IGN, query(SIGPIPE).sa_handler);
}

TEST_F(qkrnSignals, ConfigureModes) {
  EXPECT_EQ(TK_E_INVALID, h->configure_signals(h, nullptr, 3));
  EXPECT_EQ(TK_E_INVALID, h->configure_signals(h, nullptr, 0));
  EXPECT_EQ(TK_OK, h->configure_signals(h, nullptr, TK_SIGNALS_ALLOW_CORE));
  EXPECT_EQ(TK_OK, h->configure_signals(h, nullptr, TK_SIGNALS_CHILD_WAIT_BEGIN));
  EXPECT_EQ(TK_OK, h->configure_signals(h, nullptr, TK_SIGNALS_CHILD_WAIT_END));
  // Mode 16, in a forked child before exec: defaults, empty mask, no
  // alternate stack.
  table[SIGUSR1] = reinterpret_cast<void *>(record_handler);
  ASSERT_EQ(TK_OK, h->thread_block->set_signal_table(h->thread_block, table));
  pid_t pid = fork();
  // The child works on its own copy of the signal state and can answer only through its exit
  // status. It leaves by _exit so that the exit handlers inherited from the test program do not
  // run a second time.
  if (pid == 0) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    // Blocks a signal on purpose: without it, an empty mask afterwards would prove nothing.
    sigprocmask(SIG_BLOCK, &block, nullptr);
    h->configure_signals(h, nullptr, TK_SIGNALS_EXEC_DEFAULTS);
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    stack_t st;
    sigaltstack(nullptr, &st);
    bool ok = query(SIGUSR1).sa_handler == SIG_DFL && query(SIGPIPE).sa_handler == SIG_DFL &&
              query(SIGCHLD).sa_handler == SIG_DFL && !sigismember(&now, SIGUSR2) && (st.ss_flags & SS_DISABLE);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

std::atomic<int> g_sigchld_routine;

TEST_F(qkrnSignals, SigchldRoutineAndUnknownChildren) {
  // Static so that a lambda without captures, which can become a plain function pointer, can reach
  // it.
  static std::atomic<int> unknown;
  unknown = 0;
  g_sigchld_routine = 0;
  h->child_ops->unknown_child = []() -> int32_t {
    ++unknown;
    return 0;
  };
  ASSERT_EQ(TK_OK, h->configure_signals(h, [] { ++g_sigchld_routine; }, TK_SIGNALS_SIGCHLD_ROUTINE));
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  EXPECT_TRUE(zyntest::wait_for_count(g_sigchld_routine, 1));
  EXPECT_TRUE(zyntest::wait_for_count(unknown, 1));
  // The kernel reaped nothing: the child is still ours to wait for.
  int status = 0;
  EXPECT_EQ(pid, waitpid(pid, &status, 0));
  // During a synchronous child wait no unknown-child calls are made.
  ASSERT_EQ(TK_OK, h->configure_signals(h, nullptr, TK_SIGNALS_CHILD_WAIT_BEGIN));
  // Taken afresh because the waits above only show that the counts were reached. The checks below
  // compare against these values, not against fixed numbers.
  int before = unknown.load(), routine_before = g_sigchld_routine.load();
  pid = fork();
  if (pid == 0) _exit(0);
  EXPECT_TRUE(zyntest::wait_for_count(g_sigchld_routine, routine_before + 1));
  // The routine has already run for this child, so the pause gives an unwanted unknown-child call
  // time to show up.
  usleep(50000);
  EXPECT_EQ(before, unknown.load());
  EXPECT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_EQ(TK_OK, h->configure_signals(h, nullptr, TK_SIGNALS_CHILD_WAIT_END));
  ASSERT_EQ(TK_OK, h->configure_signals(h, nullptr, TK_SIGNALS_SIGCHLD_ROUTINE));
}

TEST_F(qkrnSignals, RegisteredChildrenAreReaped) {
  TKChildOps *c = h->child_ops;
  EXPECT_EQ(TK_E_INVALID, c->register_pid(c, 0, 0));
  EXPECT_EQ(TK_E_INVALID, c->register_pid(c, -4, 0));
  int32_t ws = -1;
  EXPECT_EQ(TK_PID_UNKNOWN, c->pid_status(c, getpid(), &ws));
  // The pipe holds the child in read until the parent writes a byte. Without it the child could
  // end before it is registered or before the running check.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t pid = fork();
  if (pid == 0) {
    char b;
    read(fds[0], &b, 1);
    _exit(3);
  }
  ASSERT_EQ(TK_OK, c->register_pid(c, pid, 0));
  EXPECT_EQ(TK_PID_RUNNING, c->pid_status(c, pid, &ws));
  write(fds[1], "x", 1);
  // The signal thread reaps it; waitpid then finds nothing left.
  int answer = 0;
  // Gives up after 2000 rounds of 10 ms, about 20 seconds, and stops as soon as the child is
  // reported as ended.
  for (int i = 0; i < 2000 && answer != TK_PID_ENDED; ++i) {
    usleep(10000);
    answer = c->pid_status(c, pid, &ws);
  }
  ASSERT_EQ(TK_PID_ENDED, answer);
  EXPECT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(3, WEXITSTATUS(ws));
  EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));
  EXPECT_EQ(TK_PID_ENDED, c->pid_status(c, pid, &ws)) << "cached until cancelled";
  EXPECT_EQ(TK_OK, c->cancel_pid(c, pid));
  EXPECT_EQ(TK_PID_UNKNOWN, c->pid_status(c, pid, &ws));
  close(fds[0]);
  close(fds[1]);
}

TEST_F(qkrnSignals, AttentionRoutine) {
  static std::atomic<int> attention;
  attention = 0;
  library().attention();  // no routine yet: nothing happens
  h->attention_notify = [] { ++attention; };
  library().attention();
  EXPECT_EQ(1, attention.load());
  // The signal is chosen by its number, passed as text. The routine is set again after the new
  // boot, while the count carries on from 1, hence the wait for 2.
  Boot({{"QKRN_ATTENTION_SIGNAL", std::to_string(SIGURG)}});
  h->attention_notify = [] { ++attention; };
  kill(getpid(), SIGURG);
  EXPECT_TRUE(zyntest::wait_for_count(attention, 2));
}

}  // namespace

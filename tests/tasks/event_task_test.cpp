// The event task's passes seen from outside: ECBs posted from host threads
// reach the tasks that wait on them, a process in which every task waits
// for something nobody can post is reported as deadlocked, and an
// attention with a kernel task but no kernel message handler becomes task
// signal 0 to the kernel task.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "rc_common.h"
#include "tasks_items.h"
#include "tasks_signals.h"
#include "task_fixture.h"

// The deadlock report is wrapped at link time so that the test sees who
// made it and can end the wait that caused it.
extern "C" void __real_vvtdeadlock_detected(void);
// Task signals are watched the same way, for the ones the event task sends.
extern "C" int32_t __real_wtsignl(void *task, int32_t signal, void *argument, ECB *ecb);
// The idle task's waits in the descriptor poll are counted while a test
// asks for it: a deadlock told at once needs none of them.
extern "C" int32_t __real_vt_get_fd_io(int32_t block);

namespace tasktest {
namespace {

std::atomic<int> deadlock_reports{0};
std::string deadlock_reporter;
int64_t ready_at_report = -1;
ECB *deadlock_release = nullptr;
// Run once after the next report, the release posted.
void (*after_deadlock_report)() = nullptr;
std::atomic<bool> counting_long_polls{false};
std::atomic<int> long_polls{0};

}  // namespace
}  // namespace tasktest

extern "C" int32_t __wrap_vt_get_fd_io(int32_t block) {
  using namespace tasktest;
  if (block && counting_long_polls) ++long_polls;
  return __real_vt_get_fd_io(block);
}

extern "C" void __wrap_vvtdeadlock_detected(void) {
  using namespace tasktest;
  ++deadlock_reports;
  deadlock_reporter = wtselfo()->name;
  ready_at_report = v_global_gcb_anchor->ready_count;
  __real_vvtdeadlock_detected();
  if (ECB *e = deadlock_release) {
    deadlock_release = nullptr;
    wtgpost(e, 0);
  }
  if (void (*hook)() = after_deadlock_report) {
    after_deadlock_report = nullptr;
    hook();
  }
}

namespace tasktest {
namespace {

struct SentSignal {
  void *task;
  int32_t signal;
  bool ecb_on_senders_stack;
};
std::vector<SentSignal> event_task_signals;

// True when the address lies on the stack the calling task runs on.
bool on_own_stack(const void *address) {
  const char *at = static_cast<const char *>(address);
  TCB *self = wtselfo();
  if (self && self->stack_base) return at >= self->stack_base && at < self->stack_base + self->stack_size;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void *base = nullptr;
  size_t size = 0;
  pthread_attr_getstack(&attr, &base, &size);
  pthread_attr_destroy(&attr);
  return at >= static_cast<const char *>(base) && at < static_cast<const char *>(base) + size;
}

}  // namespace
}  // namespace tasktest

extern "C" int32_t __wrap_wtsignl(void *task, int32_t signal, void *argument, ECB *ecb) {
  using namespace tasktest;
  TCB *self = v_global_gcb_anchor && v_global_gcb_anchor->task_block ? wtselfo() : nullptr;
  if (self && self == v_global_gcb_anchor->task_block->event_task)
    event_task_signals.push_back({task, signal, ecb && on_own_stack(ecb)});
  return __real_wtsignl(task, signal, argument, ecb);
}

namespace tasktest {
namespace {

class EventTask : public SystemTasks {};

int32_t wait_for_posting(ECB *e) {
  ECB *v[] = {e};
  int32_t index = -1;
  return wtgwait(&index, 1, 1, v);
}

// Several host threads post many ECBs at once, well past the first refill
// of the queue's pool; each reaches MAIN with the code its poster asked
// for, failed posts with the internal-error code.
TEST_P(EventTask, PostsFromHostThreadsReachTheWaitingTask) {
  vtdoit();  // the system tasks are under way
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::vector<ECB> ecbs(kThreads * kPerThread);
  std::vector<std::thread> posters;
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const int n = t * kPerThread + i;
        if (vtextpst(nullptr, &ecbs[n], n % 3 == 0) != 0) ++refused;
      }
    });
  // MAIN waits for each ECB in turn; the posters keep running meanwhile.
  for (size_t n = 0; n < ecbs.size(); ++n) ASSERT_EQ(0, wait_for_posting(&ecbs[n])) << n;
  for (auto &p : posters) p.join();
  EXPECT_EQ(0, refused.load());
  for (size_t n = 0; n < ecbs.size(); ++n) {
    EXPECT_EQ(1, ecbs[n].posted) << n;
    EXPECT_EQ(n % 3 == 0 ? RC_INTERNAL : 0, ecbs[n].code) << n;
  }
  // Nothing is left queued.
  ECB *left = nullptr;
  int32_t failed = 0;
  EXPECT_EQ(0, vt_get_next_external_post(&left, &failed));
}

TEST_P(EventTask, APostFromAHostThreadWakesMainFromAnIdleProcess) {
  vtdoit();
  ECB e{};
  // The post is made only once MAIN waits and IDLETASK may be blocked in
  // its descriptor wait: the wake-up must get through to it.
  std::thread poster([&] {
    while (__atomic_load_n(&main()->state, __ATOMIC_SEQ_CST) != TASK_WAITING) std::this_thread::yield();
    EXPECT_EQ(0, vtextpst(nullptr, &e, 0));
  });
  EXPECT_EQ(0, wait_for_posting(&e));
  poster.join();
  EXPECT_EQ(1, e.posted);
  EXPECT_EQ(0, e.code);
  EXPECT_EQ(1, vtextpst(nullptr, nullptr, 0));  // no ECB, nothing queued
}

// Two tasks hand the processor back and forth and never let the process go
// idle: a post from a host thread still reaches MAIN, at one of their
// switches.
TEST_P(EventTask, APostFromAHostThreadReachesMainWhileTwoTasksHandOver) {
  vtdoit();
  ECB e{};
  Relay relay;
  relay.until = &e;
  relay.max_rounds = std::numeric_limits<long>::max();
  static std::chrono::steady_clock::time_point give_up;
  give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  relay.each_round = [](Relay &r) {
    if (r.rounds % 256 == 0 && std::chrono::steady_clock::now() > give_up) r.max_rounds = r.rounds;
  };
  ASSERT_TRUE(start_relay(relay));
  std::thread poster([&] {
    while (__atomic_load_n(&relay.rounds, __ATOMIC_SEQ_CST) < 1000) std::this_thread::yield();
    EXPECT_EQ(0, vtextpst(nullptr, &e, 0));
  });
  EXPECT_EQ(0, wait_for_posting(&e));
  poster.join();
  ECB *ends[] = {&relay.ends[0], &relay.ends[1]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 2, 2, ends));
  EXPECT_EQ(1, e.posted);
  EXPECT_EQ(std::numeric_limits<long>::max(), relay.max_rounds) << "the relay ran out of time before the post arrived";
}

// With deadlock detection on, MAIN waiting on an ECB nobody can post
// leaves only IDLETASK ready: the event task reports it.
TEST_P(EventTask, EveryTaskWaitingOnPlainEcbsIsReportedAsDeadlock) {
  vtdoit();
  deadlock_reports = 0;
  deadlock_reporter.clear();
  ready_at_report = -1;
  ECB never{};
  deadlock_release = &never;
  tmb_.flags |= TM_DEADLOCK_DETECTION;
  EXPECT_EQ(0, wait_for_posting(&never));
  tmb_.flags &= ~TM_DEADLOCK_DETECTION;
  EXPECT_EQ(nullptr, deadlock_release);
  EXPECT_LE(1, deadlock_reports.load());
  EXPECT_EQ("EVENTTSK", deadlock_reporter);
  EXPECT_EQ(1, ready_at_report);  // IDLETASK alone
}

// Two deadlocks in one run, an unshared suspicion between them. The first
// is reported; the hook then queues an event callback that readies MAIN, so
// the event task's pass that the idle task's next suspicion starts finds
// MAIN ready and does not share it. MAIN then waits on an ECB nobody can
// post, a second deadlock: it is told at once too, with no long wait of the
// idle task between (after one, it would be seen only at the end of the
// longest poll).
ECB readied_by_a_pass, second_deadlock;
TEST_P(EventTask, ADeadlockAfterASuspicionTheEventTaskDidNotShareIsToldAtOnce) {
  vtdoit();
  deadlock_reports = 0;
  ECB first_deadlock{};
  readied_by_a_pass = second_deadlock = ECB{};
  deadlock_release = &first_deadlock;
  after_deadlock_report = [] {
    deadlock_release = &second_deadlock;
    vtaddcb(reinterpret_cast<CallbackNode **>(&v_global_gcb_anchor->task_block->event_callbacks[0]),
            [](int64_t, int64_t) { wtgpost(&readied_by_a_pass, 0); }, 0, 0);
    // Queued without waking the event task: it runs in the pass that the
    // idle task's next suspicion starts.
    v_global_gcb_anchor->task_block->flags &= ~TM_EVENT_WORK;
  };
  long_polls = 0;
  counting_long_polls = true;
  tmb_.flags |= TM_DEADLOCK_DETECTION;
  EXPECT_EQ(0, wait_for_posting(&first_deadlock));
  EXPECT_EQ(1, deadlock_reports.load());
  EXPECT_EQ(0, wait_for_posting(&readied_by_a_pass));
  EXPECT_EQ(1, deadlock_reports.load());
  EXPECT_EQ(0, wait_for_posting(&second_deadlock));
  tmb_.flags &= ~TM_DEADLOCK_DETECTION;
  counting_long_polls = false;
  EXPECT_EQ(nullptr, deadlock_release);
  EXPECT_EQ(nullptr, after_deadlock_report);
  EXPECT_EQ(2, deadlock_reports.load());
  EXPECT_EQ(0, long_polls.load());
}

// Without detection the event task never reports, however often it runs.
TEST_P(EventTask, NoDeadlockReportWithoutDetection) {
  vtdoit();
  deadlock_reports = 0;
  for (int i = 0; i < 50; ++i) {
    ECB e{};
    ASSERT_EQ(0, vtextpst(nullptr, &e, 0));
    ASSERT_EQ(0, wait_for_posting(&e));
  }
  EXPECT_EQ(0, deadlock_reports.load());
}

int kernel_wakeups = 0;
std::vector<std::string> kernel_ends;

// A kernel task that only waits.
int32_t kernel_body(int32_t, void **) {
  ECB never{};
  for (;;) {
    wait_for_posting(&never);
    ++kernel_wakeups;
  }
}

// An attention with a kernel task and neither a server nor a kernel
// message handler ends up as task signal 0, the end request, to the
// kernel task: it ends, and the attention count is taken back however
// many attentions were counted.
TEST_P(EventTask, AttentionWithoutKernelHandlerEndsTheKernelTaskBySignalZero) {
  for (uint8_t count : {1, 3}) {
    SCOPED_TRACE(count);
    vtdoit();
    TCB *kernel = spawn("KERNEL", kernel_body);
    ASSERT_NE(nullptr, kernel);
    vtdoit();
    ASSERT_EQ(TASK_WAITING, kernel->state);
    kernel_ends.clear();
    kernel_wakeups = 0;
    wtetxr(kernel, [](int32_t, TCB *task) { kernel_ends.push_back(std::string(task->name) + " ends"); });
    TCB *saved_kernel = tmb_.kernel_task;
    tmb_.kernel_task = kernel;
    tmb_.server_record = nullptr;
    event_task_signals.clear();
    tmb_.attention_count = count;
    wtgpost(&tmb_.event_ecb, 0);
    vtdoit();
    tmb_.kernel_task = saved_kernel;
    EXPECT_EQ(0, tmb_.attention_count);
    ASSERT_EQ(1u, event_task_signals.size());
    const SentSignal &sent = event_task_signals.front();
    EXPECT_EQ(kernel, sent.task);
    EXPECT_EQ(TASK_SIGNAL_END, sent.signal);
    // The completion ECB is posted when the kernel task takes the signal
    // or drops it, after the event task's pass that sent it has ended.
    EXPECT_FALSE(sent.ecb_on_senders_stack);
    EXPECT_EQ(std::vector<std::string>{"KERNEL ends"}, kernel_ends);
    EXPECT_EQ(0, kernel_wakeups);  // ended in its wait, never resumed
    EXPECT_EQ(nullptr, task_named("KERNEL"));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EventTask, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest

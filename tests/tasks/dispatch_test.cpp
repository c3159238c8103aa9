// The dispatcher and the yield loop: run-queue order, strict turns at one
// priority, suspension of ordinary tasks, queue operations that must change
// nothing, priority changes, split and join.
#include <fenv.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "rc_tasks.h"
#include "task_fixture.h"
#include "vt_internal.h"

namespace tasktest {
namespace {

// Notes its name before each yield, so the order of the notes is the order in which the dispatcher
// gave out the turns. Two such tasks in one queue interleave name by name only if a yielding task
// goes behind the other.
int32_t yield_three_times(int32_t, void **) {
  for (int i = 0; i < 3; ++i) {
    note(wtselfo()->name);
    vtdoit();
  }
  return 0;
}

int32_t note_name(int32_t, void **) {
  note(wtselfo()->name);
  return 0;
}

using Dispatch = BothModes;

// Passes the vector's size as the number of ECBs that must be posted, so the wait ends only when
// the last task has ended. The tasks hold the addresses of the elements: the vector must not grow
// between their spawn and this wait. A failed ASSERT leaves only this helper, and the calling test
// goes on.
void wait_all_ended(std::vector<ECB> &ends) {
  std::vector<ECB *> v;
  for (ECB &e : ends) v.push_back(&e);
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, static_cast<int32_t>(v.size()), static_cast<int32_t>(v.size()), v.data()));
}

TEST_P(Dispatch, EqualPrioritiesTakeStrictTurns) {
  std::vector<ECB> ends(2);
  ASSERT_NE(nullptr, spawn("A", yield_three_times, 5, 0, nullptr, &ends[0]));
  ASSERT_NE(nullptr, spawn("B", yield_three_times, 5, 0, nullptr, &ends[1]));
  wait_all_ended(ends);
  EXPECT_EQ(joined(), "A B A B A B");
}

TEST_P(Dispatch, LowerQueuesRunFirstWhateverTheOrderOfReadying) {
  std::vector<ECB> ends(5);
  const int priorities[] = {7, 3, 9, 2, 5};
  for (int i = 0; i < 5; ++i) {
    std::string name = "P" + std::to_string(priorities[i]);
    ASSERT_NE(nullptr, spawn(name.c_str(), note_name, priorities[i], 0, nullptr, &ends[static_cast<size_t>(i)]));
  }
  // The five tasks are queued and none has run yet. MAIN is RUNNING, not READY, so it isn't
  // counted.
  EXPECT_EQ(5, gcb_.ready_count);
  wait_all_ended(ends);
  EXPECT_EQ(joined(), "P2 P3 P5 P7 P9");
  EXPECT_EQ(0, gcb_.ready_count);
}

// O1 and O2 are readied first and in an earlier queue than S, yet only S, created with
// WTCREAT_SYSTEM, may run during the suspension. Had the dispatcher taken them out of their queue
// rather than passed over them, the later order O1 O2 would be lost.
TEST_P(Dispatch, SuspensionHoldsOrdinaryTasksInTheirPlaces) {
  std::vector<ECB> ends(3);
  EXPECT_EQ(DISPATCH_SUSPENDED, wtesupr());
  ASSERT_NE(nullptr, spawn("O1", note_name, 1, 0, nullptr, &ends[0]));
  ASSERT_NE(nullptr, spawn("O2", note_name, 1, 0, nullptr, &ends[1]));
  ASSERT_NE(nullptr, spawn("S", note_name, 6, 0, nullptr, &ends[2], nullptr, WTCREAT_SYSTEM));
  ECB *v[] = {&ends[2]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(joined(), "S");
  EXPECT_EQ(DISPATCH_NORMAL, wtdsupr());
  // S's ECB is already posted and drops out of the second wait. Removing the last element moves
  // nothing, so the addresses that O1 and O2 hold stay good.
  ends.pop_back();
  wait_all_ended(ends);
  EXPECT_EQ(joined(), "S O1 O2");
}

TCB *suspended_task = nullptr;
int32_t yield_while_suspended(int32_t, void **) {
  note("before");
  vtdoit();
  note("after");
  return 0;
}

TEST_P(Dispatch, AnOrdinaryTaskThatYieldsWhileSuspendedWaitsForTheResumption) {
  ECB end{};
  suspended_task = spawn("ORD", yield_while_suspended, 5, 0, nullptr, &end);
  ASSERT_NE(nullptr, suspended_task);
  vtdoit();
  EXPECT_EQ(joined(), "before");
  wtesupr();
  // ORD is ready in its queue after its own yield, so each of these yields offers it to the
  // dispatcher again. It has to be passed over every time, not just at the first look.
  for (int i = 0; i < 3; ++i) vtdoit();
  EXPECT_EQ(joined(), "before");
  wtdsupr();
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(joined(), "before after");
}

// Takes one task that never gets a routine through NOT_INIT, READY and WAITING by calling the
// queue functions directly. A repeated insert must not count the task twice, and a repeated
// removal must not take the count below 0.
TEST_P(Dispatch, QueueOperationsOnTheWrongStateChangeNothing) {
  TCB *t = nullptr;
  ASSERT_EQ(0, wtcreat(&t, "Q", 1, kSelf, 0));
  t->priority = 4;
  vvtremq(t);  // NOT_INIT: untouched
  EXPECT_EQ(TASK_NOT_INIT, t->state);
  vvtinsq(t);
  EXPECT_EQ(TASK_READY, t->state);
  EXPECT_EQ(1, gcb_.ready_count);
  vvtinsq(t);
  EXPECT_EQ(1, gcb_.ready_count);
  EXPECT_TRUE(vt_tcb_sane(t));
  vvtinsq(main());  // RUNNING
  EXPECT_EQ(1, gcb_.ready_count);
  EXPECT_EQ(TASK_RUNNING, main()->state);
  vvtremq(t);
  EXPECT_EQ(TASK_WAITING, t->state);
  EXPECT_EQ(0, gcb_.ready_count);
  EXPECT_EQ(nullptr, tmb_.run_heads[4]);
  EXPECT_EQ(nullptr, tmb_.run_tails[4]);
  vvtremq(t);
  EXPECT_EQ(0, gcb_.ready_count);
  // The task was never started, so it goes back to the state it was created in before it is
  // deleted.
  t->state = TASK_NOT_INIT;
  EXPECT_EQ(0, wtdelet(t, 0, 0));
}

TEST_P(Dispatch, NewPriorityMovesAReadyTaskToTheEndOfItsQueue) {
  TCB *t[3];
  for (TCB *&x : t) {
    ASSERT_EQ(0, wtcreat(&x, "W", 1, kSelf, 0));
    x->state = TASK_WAITING;
  }
  t[0]->priority = 2;
  t[1]->priority = 2;
  // Queue 2 now holds t[0], t[1], while t[2] sits in the queue of the priority it was created
  // with. The first change below makes queue 2 t[0], t[1], t[2]; the second, to the priority t[0]
  // already has, still moves it to the end: t[1], t[2], t[0].
  for (TCB *x : t) vvtinsq(x);
  EXPECT_EQ(0, wtstpri(t[2], 2));
  EXPECT_EQ(0, wtstpri(t[0], 2));
  EXPECT_EQ(tmb_.run_heads[2], t[1]);
  EXPECT_EQ(t[1]->run_link, t[2]);
  EXPECT_EQ(t[2]->run_link, t[0]);
  EXPECT_EQ(tmb_.run_tails[2], t[0]);
  EXPECT_EQ(nullptr, tmb_.run_heads[5]);
  EXPECT_EQ(3, gcb_.ready_count);
  for (TCB *x : t) {
    EXPECT_TRUE(vt_tcb_sane(x));
    vvtremq(x);
    x->state = TASK_NOT_INIT;
    wtdelet(x, 0, 0);
  }
}

// The dispatcher looks only at queues whose bit is set: a bit left behind
// or missing after any queue change would skip or misplace a task.
void expect_bits_follow_queues(const TaskManagerBlock &b) {
  for (int q = 0; q < kPriorities; ++q)
    EXPECT_EQ((b.run_queue_bits >> q) & 1u, b.run_heads[q] ? 1u : 0u) << "queue " << q;
  // The shift drops the bits of the real queues, so a stray bit above the last queue shows up
  // here.
  EXPECT_EQ(0u, b.run_queue_bits >> kPriorities);
}

TEST_P(Dispatch, QueueBitsFollowEveryQueueChange) {
  TCB *t[4];
  const int32_t priorities[] = {3, 3, 7, 0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(0, wtcreat(&t[i], "B", 1, kSelf, 0));
    t[i]->state = TASK_WAITING;
    t[i]->priority = priorities[i];
    vvtinsq(t[i]);
  }
  // With tasks in queues 0, 3 and 7 the word is 1 + 8 + 128 = 0x89. The steps below take it to
  // 0x288, 0x288, 0x280, 0x208, 0x208 and 0x208.
  expect_bits_follow_queues(tmb_);
  struct Step {
    const char *what;
    void (*apply)(TCB **);
  };
  // Each step starts from the queues the step before it left, so their order matters. Two of them
  // change a queue without changing its bit: one task leaves while another stays, and one joins a
  // queue that isn't empty.
  const Step steps[] = {
      {"the only task of queue 0 moves to 9", [](TCB **x) { wtstpri(x[3], 9); }},
      {"the head of queue 3 leaves, one stays", [](TCB **x) { vvtremq(x[0]); }},
      {"the last task of queue 3 leaves", [](TCB **x) { vvtremq(x[1]); }},
      {"queue 7's task moves to the empty queue 3", [](TCB **x) { wtstpri(x[2], 3); }},
      {"a removed task comes back", [](TCB **x) { vvtinsq(x[0]); }},
      {"a READY task is readied again", [](TCB **x) { vvtinsq(x[0]); }},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    s.apply(t);
    expect_bits_follow_queues(tmb_);
  }
  // Queue 3 holds t[2] then t[0]; queue 9 holds t[3].
  {
    zyn::tasks::SchedulerLock lock;
    EXPECT_EQ(t[2], zyn::tasks::take_next_eligible());
    EXPECT_EQ(t[0], zyn::tasks::take_next_eligible());
    expect_bits_follow_queues(tmb_);
    EXPECT_EQ(t[3], zyn::tasks::take_next_eligible());
    EXPECT_EQ(nullptr, zyn::tasks::take_next_eligible());
  }
  expect_bits_follow_queues(tmb_);
  EXPECT_EQ(0u, tmb_.run_queue_bits);
  // The tasks were picked by hand and not dispatched, so the count is set by hand to match the
  // empty queues.
  gcb_.ready_count = 0;
  for (TCB *x : t) {
    x->state = TASK_NOT_INIT;
    wtdelet(x, 0, 0);
  }
}

TEST_P(Dispatch, PriorityChangesOfReadyTasksDecideTheOrder) {
  std::vector<ECB> ends(3);
  TCB *a = spawn("A", note_name, 5, 0, nullptr, &ends[0]);
  TCB *b = spawn("B", note_name, 5, 0, nullptr, &ends[1]);
  TCB *c = spawn("C", note_name, 7, 0, nullptr, &ends[2]);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(0, wtstpri(c, 2));  // from the last non-empty queue to the first
  EXPECT_EQ(0, wtstpri(a, 8));  // queue 5 keeps B
  EXPECT_EQ(0, wtstpri(b, 0));  // queue 5 empties
  expect_bits_follow_queues(tmb_);
  wait_all_ended(ends);
  EXPECT_EQ(joined(), "B C A");
  expect_bits_follow_queues(tmb_);
}

// MAIN is the only task that can run, so the yield picks it again. The current pool and the
// previous task belong to a real switch and must stay as they were.
TEST_P(Dispatch, ADispatchThatPicksTheRunningTaskChangesNothing) {
  void *pool = gcb_.current_pool;
  TCB *prev = tmb_.previous_task;
  vtdoit();
  EXPECT_EQ(main(), wtselfo());
  EXPECT_EQ(TASK_RUNNING, main()->state);
  EXPECT_EQ(pool, gcb_.current_pool);
  EXPECT_EQ(prev, tmb_.previous_task);
  EXPECT_EQ(0, gcb_.ready_count);
}

// Every request for the event task makes a yield post its ECB with 0; a
// yield with none leaves the ECB alone.
TEST_P(Dispatch, AYieldPostsTheEventEcbForEveryKindOfEventWork) {
  struct Case {
    const char *what;
    void (*set)(TaskManagerBlock &);
    bool posts;
  };
  const Case cases[] = {
      {"nothing", [](TaskManagerBlock &) {}, false},
      {"attention count", [](TaskManagerBlock &t) { t.attention_count = 1; }, true},
      {"event work flag", [](TaskManagerBlock &t) { t.flags |= TM_EVENT_WORK; }, true},
      {"traceback request", [](TaskManagerBlock &t) { t.traceback_requested = 1; }, true},
      {"child check", [](TaskManagerBlock &t) { t.child_check = 1; }, true},
      {"wake-up word", [](TaskManagerBlock &t) { t.wakeup = 1; }, true},
  };
  const TaskManagerBlock saved = tmb_;
  for (const Case &c : cases) {
    tmb_.event_ecb = ECB{};
    // A post stores 0, so a code of 7 that survives the yield shows that the ECB wasn't touched at
    // all.
    tmb_.event_ecb.code = 7;
    c.set(tmb_);
    vtdoit();
    EXPECT_EQ(c.posts ? 1 : 0, tmb_.event_ecb.posted) << c.what;
    EXPECT_EQ(c.posts ? 0 : 7, tmb_.event_ecb.code) << c.what;
    // The request is withdrawn before the next case, which would otherwise pass on the strength of
    // this one.
    tmb_.attention_count = saved.attention_count;
    tmb_.flags = saved.flags;
    tmb_.traceback_requested = saved.traceback_requested;
    tmb_.child_check = saved.child_check;
    tmb_.wakeup = saved.wakeup;
  }
  tmb_.event_ecb = ECB{};
}

TEST_P(Dispatch, SplitTwiceThenJoinOnce) {
  EXPECT_EQ(0, wtsplit());
  EXPECT_EQ(0, wtsplit());
  EXPECT_EQ(thread_mode_ ? TASK_SPLIT : TASK_RUNNING, main()->state);
  // In thread mode the first split takes the task out of RUNNING and the second adds nothing, so
  // the total is 1. In context mode the task stays RUNNING and both calls are counted. One join
  // ends the split either way.
  EXPECT_EQ(thread_mode_ ? 1 : 2, main()->split_total);
  EXPECT_EQ(0, wtjoin());
  EXPECT_EQ(TASK_RUNNING, main()->state);
  EXPECT_EQ(0, tmb_.split_count);
}

// The floating-point modes a task sees: the rounding mode and, on x86_64,
// the SSE and x87 control words, each of which a switch keeps apart.
struct FloatMode {
  int rounding;
  uint32_t sse;
  uint16_t x87;
  bool operator==(const FloatMode &) const = default;
};

FloatMode float_mode() {
  // On other targets both control words stay 0 and compare equal, which leaves the rounding mode
  // to decide.
  FloatMode m{fegetround(), 0, 0};
#if defined(__x86_64__)
  m.sse = __builtin_ia32_stmxcsr() & ~0x3Fu;  // the control bits, not the exception flags
  __asm__ volatile("fnstcw %0" : "=m"(m.x87));
#endif
  return m;
}

// Yields with the SSE exception flags clear, so that two tasks whose SSE
// words differ only by the change under test have equal words otherwise.
void yield_with_clear_flags() {
#if defined(__x86_64__)
  __builtin_ia32_ldmxcsr(__builtin_ia32_stmxcsr() & ~0x3Fu);
#endif
  vtdoit();
}

// The two single-word changes catch a switch that saves or compares just one of the control words;
// a rounding change alters both and would hide that.
enum class FloatChange { kRounding, kSseOnly, kX87Only };

// Changes the running task's mode: the rounding mode (both words on
// x86_64), flush-to-zero (the SSE word alone) or the x87 precision.
void change_float_mode(FloatChange change) {
  switch (change) {
    case FloatChange::kRounding:
      fesetround(FE_UPWARD);
      break;
#if defined(__x86_64__)
    case FloatChange::kSseOnly:
      __builtin_ia32_ldmxcsr(__builtin_ia32_stmxcsr() | 0x8000);
      break;
    case FloatChange::kX87Only: {
      uint16_t control;
      __asm__ volatile("fnstcw %0" : "=m"(control));
      // The precision field is cleared before it is set: 0x37F becomes 0x07F, then 0x27F. Setting
      // 0x200 alone would leave a field of 0x300 as it was.
      control = static_cast<uint16_t>((control & ~0x300) | 0x200);
      __asm__ volatile("fldcw %0" : : "m"(control));
      break;
    }
#else
    default:
      break;
#endif
  }
}

// The tasks are spawned without arguments, so the test passes the change and MAIN's environment
// through these globals. They must be set before the task first runs.
FloatChange float_change;
fenv_t main_env;
int float_mismatches = 0;

// Starts from MAIN's modes (a task starts in the supervisor's), so that
// the change is the only difference.
int32_t keep_own_float_mode(int32_t, void **) {
  fesetenv(&main_env);
  change_float_mode(float_change);
  const FloatMode mine = float_mode();
  for (int i = 0; i < 3; ++i) {
    yield_with_clear_flags();
    if (!(float_mode() == mine)) ++float_mismatches;
  }
  return 0;
}

// The changes a target can make to one word alone.
std::vector<FloatChange> float_changes() {
  std::vector<FloatChange> changes = {FloatChange::kRounding};
#if defined(__x86_64__)
  changes.push_back(FloatChange::kSseOnly);
  changes.push_back(FloatChange::kX87Only);
#endif
  return changes;
}

TEST_P(Dispatch, EveryTaskKeepsItsOwnFloatingPointMode) {
  const std::vector<FloatChange> changes = float_changes();
  fenv_t saved;
  fegetenv(&saved);
  main_env = saved;
  for (FloatChange change : changes) {
    float_change = change;
    float_mismatches = 0;
    const FloatMode mine = float_mode();
    std::vector<ECB> ends(1);
    ASSERT_NE(nullptr, spawn("FLOAT", keep_own_float_mode, 5, 0, nullptr, &ends[0]));
    // Gives FLOAT its turn up to its first yield, with its mode already changed. MAIN must come
    // back with the mode it had.
    yield_with_clear_flags();
    EXPECT_EQ(mine, float_mode()) << static_cast<int>(change);
    // The task's mode differs from MAIN's, or the test proves nothing.
    change_float_mode(change);
    EXPECT_FALSE(float_mode() == mine);
    // MAIN's mode is put back first, since the loop compares with the mode taken before the
    // change.
    fesetenv(&saved);
    for (int i = 0; i < 3; ++i) {
      yield_with_clear_flags();
      EXPECT_EQ(mine, float_mode()) << static_cast<int>(change);
    }
    wait_all_ended(ends);
    EXPECT_EQ(0, float_mismatches) << static_cast<int>(change);
  }
  fesetenv(&saved);
}

// FLOAT and MAIN hand the processor to each other on one-ECB waits, which
// context mode switches inline, not through the dispatcher: FLOAT's mode
// is its own after every wait and MAIN's is MAIN's.
ECB float_ping, float_pong;
bool float_mode_differs = false;
int32_t hand_over_in_own_float_mode(int32_t, void **) {
  fesetenv(&main_env);
  const FloatMode main_mode = float_mode();
  change_float_mode(float_change);
  const FloatMode mine = float_mode();
  float_mode_differs = !(mine == main_mode);
  ECB *ping[] = {&float_ping};
  int32_t index = -1;
  for (int round = 0; round < 3; ++round) {
    wtgwait(&index, 1, 1, ping);
    // The ECB is cleared before the next wait on it. Still posted, it would let that wait return
    // at once, with no switch to test.
    wtgclr(&float_ping);
    if (!(float_mode() == mine)) ++float_mismatches;
#if defined(__x86_64__)
    __builtin_ia32_ldmxcsr(__builtin_ia32_stmxcsr() & ~0x3Fu);
#endif
    wtgpost(&float_pong, 0);
  }
  return 0;
}

TEST_P(Dispatch, EveryTaskKeepsItsOwnFloatingPointModeAcrossOneEcbWaits) {
  fenv_t saved;
  fegetenv(&saved);
  main_env = saved;
  for (FloatChange change : float_changes()) {
    float_change = change;
    float_mismatches = 0;
    float_mode_differs = false;
    float_ping = float_pong = ECB{};
    std::vector<ECB> ends(1);
    ASSERT_NE(nullptr, spawn("FLOAT", hand_over_in_own_float_mode, kDefaultPriority, 0, nullptr, &ends[0]));
    const FloatMode mine = float_mode();
    ECB *pong[] = {&float_pong};
    int32_t index = -1;
    for (int round = 0; round < 3; ++round) {
      // In round 0 FLOAT hasn't started, so its first wait finds this post already made. In rounds
      // 1 and 2 it is already waiting on float_ping, and the post readies it.
      wtgpost(&float_ping, 0);
#if defined(__x86_64__)
      __builtin_ia32_ldmxcsr(__builtin_ia32_stmxcsr() & ~0x3Fu);
#endif
      ASSERT_EQ(0, wtgwait(&index, 1, 1, pong));
      ASSERT_EQ(0, index);
      wtgclr(&float_pong);
      EXPECT_EQ(mine, float_mode()) << static_cast<int>(change) << " round " << round;
    }
    wait_all_ended(ends);
    EXPECT_TRUE(float_mode_differs) << static_cast<int>(change);
    EXPECT_EQ(0, float_mismatches) << static_cast<int>(change);
  }
  fesetenv(&saved);
}

INSTANTIATE_TEST_SUITE_P(Modes, Dispatch, ::testing::Bool(), mode_name);

// A split task reads a pipe that a slow child feeds while another task runs.
int pipe_fd = -1;
std::string read_text;
// Between split and join the task touches only its own buffer and the pipe. The notes and
// read_text are shared with other tasks and are written outside that stretch. A failed read or end
// of file leaves read_text empty.
int32_t split_reader(int32_t, void **) {
  note("split");
  wtsplit();
  char buffer[16] = {};
  ssize_t n = read(pipe_fd, buffer, sizeof buffer - 1);
  wtjoin();
  read_text.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  note("joined");
  return 0;
}

int32_t counter_task(int32_t, void **) {
  note("other ran");
  return 0;
}

// Fixed to thread mode: in context mode a split task stays RUNNING, and its blocking read would
// hold up every other task.
class SplitInThreadMode : public TaskTest {
 protected:
  SplitInThreadMode() : TaskTest(true) {}
};

// READER's queue comes first, so it splits and blocks in the read for about 0.3 seconds, during
// which OTHER runs. If the read held the processor, the notes would be "split joined other ran".
// The pipe belongs to the popen stream, so pclose must wait until READER has ended.
TEST_F(SplitInThreadMode, ASplitTaskBlocksInTheHostWhileAnotherTaskRuns) {
  FILE *child = popen("sh -c 'sleep 0.3; echo x'", "r");
  ASSERT_NE(nullptr, child);
  pipe_fd = fileno(child);
  std::vector<ECB> ends(2);
  ASSERT_NE(nullptr, spawn("READER", split_reader, 4, 0, nullptr, &ends[0]));
  ASSERT_NE(nullptr, spawn("OTHER", counter_task, 5, 0, nullptr, &ends[1]));
  wait_all_ended(ends);
  pclose(child);
  EXPECT_EQ(joined(), "split other ran joined");
  EXPECT_EQ(read_text, "x\n");
  EXPECT_EQ(0, tmb_.split_count);
}

}  // namespace
}  // namespace tasktest

// Task timers: the list's order and replacement on a hand-driven clock,
// the next-deadline answers, deletion of a task whose timer is armed, and
// real sleeps that let other tasks run (or, in mode 3, stop them all).
#include <time.h>

#include <cstring>
#include <string>

#include "task_fixture.h"
#include "timers.h"

namespace tasktest {
namespace {

// Milliseconds. The time stands still unless a test moves it, so deadlines can be hit exactly.
double fake_now = 0;
double fake_clock() { return fake_now; }

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Swaps the timer clock for fake_clock around each test and puts the previous one back before the
// base class tears down, so later tests do not inherit a stopped clock.
class Timers : public BothModes {
 protected:
  void SetUp() override {
    BothModes::SetUp();
    fake_now = 1000;
    previous_ = zyn::tasks::set_timer_clock(fake_clock);
  }
  void TearDown() override {
    zyn::tasks::set_timer_clock(previous_);
    BothModes::TearDown();
  }
  std::vector<TCB *> timer_list() {
    std::vector<TCB *> v;
    // The limit of 100 keeps a list that loops back on itself from hanging the test.
    for (TCB *t = static_cast<TCB *>(tmb_.timer_list); t && v.size() < 100; t = t->timer_link) v.push_back(t);
    return v;
  }
  zyn::tasks::TimerClock previous_ = nullptr;
};

// Each task sleeps on its own timer for argv[0] milliseconds, then notes its name.
int32_t sleeper(int32_t, void **argv) {
  // The pointer carries the number itself, not an address. With no ECB given, the call returns
  // only when the time is up.
  wttimer(reinterpret_cast<intptr_t>(argv[0]), 0, nullptr);
  note(wtselfo()->name);
  return 0;
}

TEST_P(Timers, DueTimersFireByDeadlineAndEqualDeadlinesInTheOrderSet) {
  struct Case {
    const char *name;
    intptr_t ms;
  } cases[] = {{"A", 100}, {"B", 100}, {"C", 40}, {"D", 100}, {"E", 40}, {"F", 250}};
  // Both vectors get their full size now, because the tasks hold pointers to the elements and
  // growth would move them.
  std::vector<ECB> ends(std::size(cases));
  std::vector<void *> args(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    args[i] = reinterpret_cast<void *>(cases[i].ms);
    ASSERT_NE(nullptr, spawn(cases[i].name, sleeper, 5, 1, &args[i], &ends[i]));
  }
  // Let every task arm its timer: each runs once and waits.
  for (int i = 0; i < 3; ++i) vtdoit();
  std::string order;
  for (TCB *t : timer_list()) order += t->name;
  // Set at 1000, the deadlines are 1040 for C and E, 1100 for A, B and D, and 1250 for F. Equal
  // deadlines keep the order in which they were set.
  EXPECT_EQ(order, "CEABDF");
  for (TCB *t : timer_list()) EXPECT_EQ(1, t->timer_armed);

  fake_now += 99.5;  // 0.5 ms short of A, B, D: not due yet
  // At 1099.5 this call fires C and E only; they note their names once vtdoit lets them run.
  EXPECT_EQ(1, vttschd() >= 0);
  vtdoit();
  EXPECT_EQ(joined(), "C E");
  fake_now += 0.5;
  // At 1100 A, B and D fire, and F at 1250 leaves 150 ms.
  EXPECT_EQ(150, vttschd());
  vtdoit();
  EXPECT_EQ(joined(), "C E A B D");
  fake_now += 150;
  EXPECT_EQ(1, vttschd());  // emptied by this call
  EXPECT_EQ(0, vttschd());  // was empty
  ECB *v[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) v[i] = &ends[i];
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 6, 6, v));
  EXPECT_EQ(joined(), "C E A B D F");
  EXPECT_TRUE(timer_list().empty());
}

// The answer is the time to the next deadline, but at most 5000: 12000 gives 5000, while 30 gives
// 30.
TEST_P(Timers, NextDeadlineAnswers) {
  struct Case {
    int64_t ms;
    int64_t answer;
  } cases[] = {{12000, 5000}, {5001, 5000}, {5000, 5000}, {30, 30}, {1, 1}};
  for (const Case &c : cases) {
    ECB e{};
    // With an ECB given, the call arms the timer and returns at once.
    ASSERT_EQ(0, wttimer(c.ms, 0, &e));
    EXPECT_EQ(c.answer, vttschd()) << c.ms;
    EXPECT_EQ(0, e.posted);
    ASSERT_EQ(0, wttimer(0, 0, nullptr));  // cancels
    EXPECT_EQ(0, main()->timer_armed);
    EXPECT_EQ(nullptr, tmb_.timer_list);
  }
}

TEST_P(Timers, ZeroOrNegativePostsAtOnceAndArmsNothing) {
  // INT64_MIN has no positive counterpart, so it checks that the extreme value is handled like any
  // other negative one.
  for (int64_t ms : {0LL, -1LL, static_cast<long long>(INT64_MIN)}) {
    ECB e{};
    ASSERT_EQ(0, wttimer(ms, 0, &e));
    EXPECT_EQ(1, e.posted) << ms;
    EXPECT_EQ(0, e.code);
    EXPECT_EQ(0, main()->timer_armed);
    EXPECT_EQ(nullptr, tmb_.timer_list);
  }
}

// A task has one timer. At 300 ms both deadlines have passed, yet only the second ECB is posted.
TEST_P(Timers, ANewTimerReplacesTheArmedOne) {
  ECB first{}, second{};
  ASSERT_EQ(0, wttimer(100, 0, &first));
  ASSERT_EQ(0, wttimer(200, 0, &second));
  ASSERT_EQ(1u, timer_list().size());
  fake_now += 300;
  vttschd();
  EXPECT_EQ(0, first.posted);
  EXPECT_EQ(1, second.posted);
  EXPECT_EQ(0, main()->timer_armed);
}

TEST_P(Timers, ATimerAlreadyDueFiresInTheSettingCall) {
  // Another task's timer comes due while MAIN sets its own: both fire there.
  ECB other{}, mine{};
  void *arg = reinterpret_cast<void *>(intptr_t{10});
  ASSERT_NE(nullptr, spawn("S", sleeper, 5, 1, &arg, &other));
  vtdoit();
  ASSERT_EQ(1u, timer_list().size());
  // The clock now stands exactly on the deadline of S, which counts as due.
  fake_now += 10;
  ASSERT_EQ(0, wttimer(50, 0, &mine));
  ASSERT_EQ(1u, timer_list().size());
  EXPECT_EQ(main(), timer_list()[0]);
  ECB *v[] = {&other};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(joined(), "S");
  // Cancels MAIN's timer, which would otherwise still refer to the local ECB.
  wttimer(0, 0, nullptr);
}

// Outlives the tasks that arm timers on it, so the test can check afterwards that it was never
// posted.
ECB unused_timer_ecb;
int32_t arm_and_end(int32_t, void **) {
  wttimer(100000, 0, &unused_timer_ecb);
  return 0;
}

// Every switch of two tasks that hand the processor back and forth looks
// at the timers: one that falls due meanwhile reaches its waiter at once.
TEST_P(Timers, ATimerThatFallsDueWhileTwoTasksHandOverIsDelivered) {
  ECB due{};
  ASSERT_EQ(0, wttimer(10, 0, &due));
  Relay relay;
  relay.until = &due;
  // If the timer is never delivered, the relay still ends after this many rounds, and the test
  // fails instead of hanging.
  relay.max_rounds = 100000;
  relay.each_round = [](Relay &r) {
    // Moves the clock past the 10 ms deadline in the middle of the relay, so the post must come
    // between rounds 100 and 109.
    if (r.rounds == 100) fake_now += 20;
  };
  ASSERT_TRUE(start_relay(relay));
  ECB *v[] = {&due};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  ECB *ends[] = {&relay.ends[0], &relay.ends[1]};
  // Both relay tasks must have ended before relay and its ECBs go out of scope.
  ASSERT_EQ(0, wtgwait(&index, 2, 2, ends));
  EXPECT_EQ(1, due.posted);
  EXPECT_LE(100, relay.rounds);
  EXPECT_GT(110, relay.rounds) << "the timer waited for the relay to give up";
}

TEST_P(Timers, ATaskThatEndsWithAnArmedTimerLeavesTheList) {
  ECB ends[2] = {};
  ECB mine{};
  ASSERT_EQ(0, wttimer(300000, 0, &mine));
  ASSERT_NE(nullptr, spawn("A", arm_and_end, 5, 0, nullptr, &ends[0]));
  ASSERT_NE(nullptr, spawn("B", arm_and_end, 5, 0, nullptr, &ends[1]));
  ECB *v[] = {&ends[0], &ends[1]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 2, 2, v));
  ASSERT_EQ(1u, timer_list().size());
  EXPECT_EQ(main(), timer_list()[0]);
  // The timers of A and B would be due by now, had they stayed listed. MAIN's has 100000 ms left,
  // which is answered as 5000.
  fake_now += 200000;
  EXPECT_EQ(5000, vttschd());
  EXPECT_EQ(0, unused_timer_ecb.posted);
  wttimer(0, 0, nullptr);
}

TEST_P(Timers, TimingRecord) {
  int64_t record[kTimingWords];
  // Filled with ones, so a word that wttinfo leaves unwritten reads -1 and fails the checks.
  memset(record, 0xff, sizeof record);
  tmb_.run_flag = 0;
  EXPECT_EQ(record, wttinfo(record));
  for (int64_t w : record) EXPECT_EQ(0, w);
  tmb_.run_flag = 1;
  memset(record, 0xff, sizeof record);
  wttinfo(record);
  EXPECT_GE(record[0], 0);
  EXPECT_GE(record[1], 0);
  for (int i = 2; i < kTimingWords; ++i) EXPECT_EQ(0, record[i]);
  EXPECT_EQ(nullptr, wttinfo(nullptr));
  EXPECT_EQ(0, wttstat(reinterpret_cast<void *>(1), nullptr, "t", 1));
}

INSTANTIATE_TEST_SUITE_P(Modes, Timers, ::testing::Bool(), mode_name);

// Real clock from here on.
using RealTimers = BothModes;

bool timer_returned = false;
int yields_meanwhile = 0;
// Yields until the test sets timer_returned, or for 20 seconds at most if the timer never comes
// back.
int32_t keep_running(int32_t, void **) {
  const double give_up = now_ms() + 20000;
  while (!timer_returned && now_ms() < give_up) {
    ++yields_meanwhile;
    vtdoit();
  }
  return 0;
}

TEST_P(RealTimers, HalfASecondPassesWhileAnotherTaskKeepsRunning) {
  timer_returned = false;
  yields_meanwhile = 0;
  ECB end{};
  ASSERT_NE(nullptr, spawn("BUSY", keep_running, 5, 0, nullptr, &end));
  const double start = now_ms();
  ASSERT_EQ(0, wttimer(500, 0, nullptr));
  const double waited = now_ms() - start;
  // Set before the wait below; otherwise BUSY would run on until its time limit.
  timer_returned = true;
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_GE(waited, 500.0);
  // Stays below the 20 seconds of keep_running, so the test cannot pass merely because BUSY gave
  // up.
  EXPECT_LT(waited, 15000.0);
  EXPECT_GT(yields_meanwhile, 1);
  EXPECT_EQ(0, main()->timer_armed);
}

int ran_during_sleep = 0;
int32_t count_once(int32_t, void **) {
  ++ran_during_sleep;
  return 0;
}

// READY could run at once, but a sleep in mode 3 hands the processor to nobody. The task gets its
// turn only in the wtgwait that follows.
TEST_P(RealTimers, ModeThreeSleepsEveryTask) {
  ran_during_sleep = 0;
  ECB end{};
  ASSERT_NE(nullptr, spawn("READY", count_once, 5, 0, nullptr, &end));
  const double start = now_ms();
  ASSERT_EQ(0, wttimer(60, 3, nullptr));
  EXPECT_GE(now_ms() - start, 60.0);
  EXPECT_EQ(0, ran_during_sleep);
  EXPECT_EQ(0, main()->timer_armed);
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(1, ran_during_sleep);
}

INSTANTIATE_TEST_SUITE_P(Modes, RealTimers, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest

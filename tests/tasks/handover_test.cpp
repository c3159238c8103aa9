// Thread mode's hand-over: the dispatcher makes the next task RUNNING before
// the thread that chose it has handed the processor over; the next task's
// thread must still wait for the hand-over, even when it wakes without a
// signal (which POSIX allows) or reaches its wait late. Otherwise it runs
// beside a thread that is still in the dispatcher, and an ended task's
// thread may touch its TCB, the next task's or the task manager after they
// are gone.
//
// The dispatcher reads the hundredth-second clock for a watched task (one
// made while WTPOLL was set) between its choice and the hand-over; this
// binary wraps that clock, so the test stands in that gap on the thread
// that hands over and wakes the chosen task's thread there.
//
// A split task's thread keeps the processor until it has left the
// dispatcher: the task timers' clock stands in its yield steps, where a
// post readies another task, which must not start beside them.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "timers.h"
#include "usage_fixture.h"
#include "vt_internal.h"

namespace usagetest {
namespace {

// The gap being watched: from one task to the next, on from's thread.
struct Gap {
  TCB *from = nullptr;
  TCB *to = nullptr;
  int entered = 0;
  bool open = false;
  bool to_started = false;
  bool to_started_in_gap = false;
  std::mutex lock;
  std::condition_variable changed;
};
Gap *gap = nullptr;
struct SplitSteps;
SplitSteps *steps = nullptr;

// How long the gap stays open for the woken thread to go on, if it wrongly
// does: natively it takes microseconds.
constexpr auto kGapTime = std::chrono::milliseconds(200);

void at_clock_read() {
  Gap *g = gap;
  if (!g) return;
  std::unique_lock<std::mutex> hold(g->lock);
  if (!g->from || ht_get_thread_tcb() != g->from || zyn::tasks::tmb()->current_task != g->to) return;
  if (g->entered++ != 0) return;
  g->open = true;
  pthread_cond_broadcast(&g->to->run_condition);
  g->changed.wait_for(hold, kGapTime, [g] { return g->to_started; });
  g->open = false;
  g->changed.notify_all();
}

// The second task notes whether it started while the first task's thread
// was still in the gap; if it did, it lets that thread leave the gap first.
int32_t note_start(int32_t, void **) {
  std::unique_lock<std::mutex> hold(gap->lock);
  gap->to_started = true;
  gap->to_started_in_gap = gap->open;
  gap->changed.notify_all();
  gap->changed.wait(hold, [] { return !gap->open; });
  return 0;
}

int32_t end_at_once(int32_t, void **) { return 0; }
int32_t yield_then_end(int32_t, void **) {
  vtdoit();
  return 0;
}
int32_t split_then_end(int32_t, void **) {
  wtsplit();
  wtjoin();
  return 0;
}

class HandOver : public Usage {
 protected:
  HandOver() : Usage(true) {}
  void SetUp() override {
    Usage::SetUp();
    doubles().hundredths = 5;
    doubles().clock_read = at_clock_read;
    // Tasks made from here on are watched; the limit is never reached.
    tmb_.wtpoll_limit = int64_t{1} << 40;
  }
  void TearDown() override {
    doubles().clock_read = nullptr;
    gap = nullptr;
    zyn::tasks::set_timer_clock(nullptr);
    steps = nullptr;
    Usage::TearDown();
  }
};

TEST_F(HandOver, TheNextTaskWaitsForTheHandOverEvenWhenWokenWithoutIt) {
  struct Case {
    const char *name;
    TaskEntry first;
  } cases[] = {{"from a task that ends", end_at_once},
               {"from a task that yields", yield_then_end},
               {"from a task that splits", split_then_end}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Gap g;
    gap = &g;
    ECB ends[2] = {};
    TCB *a = spawn("A", c.first, 5, 0, nullptr, &ends[0]);
    TCB *b = spawn("B", note_start, 5, 0, nullptr, &ends[1]);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    {
      std::lock_guard<std::mutex> hold(g.lock);
      g.from = a;
      g.to = b;
    }
    ECB *v[] = {&ends[0], &ends[1]};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 2, 2, v));
    std::lock_guard<std::mutex> hold(g.lock);
    ASSERT_EQ(1, g.entered) << "the dispatcher no longer reads the clock between its choice and the hand-over";
    EXPECT_TRUE(g.to_started);
    EXPECT_FALSE(g.to_started_in_gap);
    gap = nullptr;
  }
}

// The split task's yield steps: A arms a timer, so that its yield loop
// reads the timer clock after A is marked split; there, on A's thread, the
// test readies B and gives B's thread time to start if it wrongly may.
struct SplitSteps {
  TCB *split = nullptr;
  ECB go{};
  bool posted = false;
  bool inside = false;
  bool started = false;
  bool started_inside = false;
  std::mutex lock;
  std::condition_variable changed;
};
zyn::tasks::TimerClock real_timer_clock = nullptr;

double timer_clock_in_split_steps() {
  SplitSteps *s = steps;
  if (s && ht_get_thread_tcb() == s->split && s->split->state == TASK_SPLIT) {
    std::unique_lock<std::mutex> hold(s->lock);
    if (!s->posted) {
      s->posted = true;
      s->inside = true;
      hold.unlock();
      wtgpost(&s->go, 0);
      hold.lock();
      s->changed.wait_for(hold, kGapTime, [s] { return s->started; });
      s->inside = false;
      s->changed.notify_all();
    }
  }
  return real_timer_clock();
}

int32_t wait_for_go(int32_t, void **) {
  ECB *go[] = {&steps->go};
  int32_t index = -1;
  wtgwait(&index, 1, 1, go);
  std::unique_lock<std::mutex> hold(steps->lock);
  steps->started = true;
  steps->started_inside = steps->inside;
  steps->changed.notify_all();
  steps->changed.wait(hold, [] { return !steps->inside; });
  return 0;
}

int32_t split_with_a_timer(int32_t, void **) {
  ECB timer{};
  wttimer(600000, 0, &timer);
  wtsplit();
  wtjoin();
  wttimer(0, 0, &timer);  // disarmed
  return 0;
}

TEST_F(HandOver, ASplitTaskKeepsTheProcessorUntilItLeavesTheDispatcher) {
  SplitSteps s;
  steps = &s;
  real_timer_clock = zyn::tasks::set_timer_clock(timer_clock_in_split_steps);
  ECB ends[2] = {};
  TCB *b = spawn("B", wait_for_go, 5, 0, nullptr, &ends[1]);
  ASSERT_NE(nullptr, b);
  TCB *a = spawn("A", split_with_a_timer, 5, 0, nullptr, &ends[0]);
  ASSERT_NE(nullptr, a);
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.split = a;
  }
  ECB *v[] = {&ends[0], &ends[1]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 2, 2, v));
  zyn::tasks::set_timer_clock(real_timer_clock);
  std::lock_guard<std::mutex> hold(s.lock);
  ASSERT_TRUE(s.posted) << "the split task's yield no longer reads the timer clock";
  EXPECT_TRUE(s.started);
  EXPECT_FALSE(s.started_inside) << "B ran beside the split task's dispatcher steps";
  steps = nullptr;
}

}  // namespace
}  // namespace usagetest

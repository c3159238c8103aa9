// Semaphores, task signals, deletion requests and REBs among real tasks,
// in context mode and in thread mode.
#include <csignal>
#include <cstring>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "rc_tasks.h"
#include "task_fixture.h"
#include "tasks_attention.h"
#include "tasks_queues.h"
#include "tasks_reb.h"
#include "tasks_sem.h"
#include "tasks_signals.h"

namespace tasktest {
namespace {

using Cooperation = BothModes;

TaskSemaphore g_sem;
ECB g_go;

std::string self_name() { return wtselfo()->name; }

void wait_for(ECB *e) {
  ECB *v[] = {e};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
}

void wait_all(std::vector<ECB> &ends) {
  std::vector<ECB *> v;
  for (ECB &e : ends) v.push_back(&e);
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, static_cast<int32_t>(v.size()), static_cast<int32_t>(v.size()), v.data()));
}

// Takes g_sem in the mode given as argc, holds it across two yields.
int32_t semaphore_user(int32_t mode, void **) {
  int32_t rc = vtsgt(&g_sem, mode);
  note(self_name() + "+" + (rc ? std::to_string(rc) : ""));
  vtdoit();
  vtdoit();
  note(self_name() + "-");
  vtsfr(&g_sem);
  return 0;
}

TEST_P(Cooperation, SemaphoreWaitersAreServedFirstComeFirstServed) {
  wtsini(&g_sem);
  ASSERT_EQ(0, vtsgt(&g_sem, SEM_EXCLUSIVE));
  std::vector<ECB> ends(4);
  const char *names[] = {"S1", "S2", "X", "S3"};
  const int32_t modes[] = {SEM_SHARED, SEM_SHARED, SEM_EXCLUSIVE, SEM_SHARED};
  TCB *tasks[4];
  for (int i = 0; i < 4; ++i) ASSERT_NE(nullptr, tasks[i] = spawn(names[i], semaphore_user, 5, modes[i], nullptr, &ends[i]));
  vtdoit();  // every task asks and waits
  for (int i = 0; i < 4; ++i) EXPECT_EQ(TASK_WAITING, tasks[i]->state) << i;
  ASSERT_EQ(reinterpret_cast<intptr_t>(&g_sem), vtsfr(&g_sem));
  wait_all(ends);
  EXPECT_EQ("S1+ S2+ S1- S2- X+ X- S3+ S3-", joined());
  EXPECT_EQ(nullptr, g_sem.holder);
}

int32_t note_signal(TaskSignalRecord *r) {
  note(self_name() + ":sig" + std::to_string(r->index) + "@" + std::to_string(wtselfo()->priority));
  return 0;
}

int32_t interruptible_user(int32_t, void **) {
  wtspush(kSelf, 2, note_signal);
  return semaphore_user(SEM_EXCLUSIVE, nullptr);
}

TEST_P(Cooperation, ASignalledWaiterAsksAgainBehindTheOthers) {
  wtsini(&g_sem);
  ASSERT_EQ(0, vtsgt(&g_sem, SEM_EXCLUSIVE));
  std::vector<ECB> ends(2);
  TCB *w = spawn("W", interruptible_user, 5, 0, nullptr, &ends[0]);
  ASSERT_NE(nullptr, spawn("V", semaphore_user, 5, SEM_EXCLUSIVE, nullptr, &ends[1]));
  vtdoit();
  ASSERT_NE(nullptr, w->sem_wait);
  ECB delivered{};
  ASSERT_EQ(0, wtsignl(w, 2, nullptr, &delivered));
  EXPECT_EQ(nullptr, w->sem_wait);
  vtdoit();  // W takes the signal and queues again, now last
  EXPECT_EQ(1, delivered.posted);
  vtsfr(&g_sem);
  wait_all(ends);
  EXPECT_EQ("W:sig2@2 V+ V- W+ W-", joined());
}

int32_t waits_for_go(int32_t, void **) {
  wtspush(kSelf, 2, note_signal);
  wait_for(&g_go);
  note(self_name() + " done@" + std::to_string(wtselfo()->priority));
  return 0;
}

TEST_P(Cooperation, ALateTaskRunsAtTwoUntilItsSignalIsDelivered) {
  wtgclr(&g_go);
  std::vector<ECB> ends(2);
  TCB *t = spawn("T", waits_for_go, 7, 0, nullptr, &ends[0]);
  const int32_t own = wtselfo()->priority;
  wtstpri(kSelf, 8);  // let T run first and wait
  vtdoit();
  wtstpri(kSelf, own);
  ASSERT_EQ(TASK_WAITING, t->state);
  ASSERT_NE(nullptr, spawn("P", [](int32_t, void **) -> int32_t {
                         note("P");
                         return 0;
                       }, 5, 0, nullptr, &ends[1]));
  ECB delivered{};
  ASSERT_EQ(0, wtsignl(t, 2, nullptr, &delivered));
  EXPECT_EQ(2, t->priority);
  EXPECT_EQ(7, t->saved_priority);
  wait_for(&ends[1]);  // T, now before P, takes its signal first
  EXPECT_EQ(1, delivered.posted);
  EXPECT_EQ(7, t->priority);
  wtgpost(&g_go, 0);
  wait_for(&ends[0]);
  EXPECT_EQ("T:sig2@2 P T done@7", joined());
}

int32_t holds_then_waits(int32_t, void **) {
  EXPECT_EQ(0, vtsgt(&g_sem, SEM_EXCLUSIVE));
  note(self_name() + " holds");
  wait_for(&g_go);  // never posted: ends by deletion
  note("not reached");
  return 0;
}

int32_t asks_for_the_semaphore(int32_t, void **) {
  int32_t rc = vtsgt(&g_sem, SEM_EXCLUSIVE);
  note(self_name() + " got " + std::to_string(rc));
  vtsfr(&g_sem);
  return 0;
}

TEST_P(Cooperation, DeletingAnotherTaskWaitsUntilItDeletedItselfAndItsHoldsGoOnWithStatus3010) {
  wtsini(&g_sem);
  wtgclr(&g_go);
  std::vector<ECB> ends(2);
  TCB *h = spawn("H", holds_then_waits, 5, 0, nullptr, &ends[0]);
  ASSERT_NE(nullptr, spawn("U", asks_for_the_semaphore, 5, 0, nullptr, &ends[1]));
  vtdoit();
  ASSERT_EQ(TASK_WAITING, h->state);
  ASSERT_EQ(0, wtdelet(h, 77, 0));
  EXPECT_EQ(1, ends[0].posted);
  EXPECT_EQ(77, ends[0].code);
  wait_for(&ends[1]);
  EXPECT_EQ("H holds U got " + std::to_string(RC_SEM_HOLDER_DELETED), joined());
}

int32_t holds_attention(int32_t, void **) {
  wtselfo()->poll_hold = 1;  // attention stays queued
  wait_for(&g_go);
  return 0;
}

TCB *g_receiver = nullptr;

int32_t sends_attention_and_waits(int32_t, void **) {
  EXPECT_EQ(0, wtsignl(g_receiver, TASK_SIGNAL_ATTENTION, nullptr, nullptr));
  note("sender released");
  return 0;
}

TEST_P(Cooperation, ASenderIsReleasedWhenItsReceiverIsDeleted) {
  wtgclr(&g_go);
  std::vector<ECB> ends(2);
  g_receiver = spawn("R", holds_attention, 5, 0, nullptr, &ends[0]);
  TCB *s = spawn("S", sends_attention_and_waits, 5, 0, nullptr, &ends[1]);
  vtdoit();
  vtdoit();
  ASSERT_EQ(1, g_receiver->signal_count);
  ASSERT_NE(nullptr, s->sent_signals);
  EXPECT_EQ("", joined());
  ASSERT_EQ(0, wtdelet(g_receiver, 5, 1));  // forced: the poll hold does not defer it
  wait_for(&ends[1]);
  EXPECT_EQ("sender released", joined());
  EXPECT_EQ(5, ends[0].code);
}

void note_cleanup(REB *r, int64_t slot) { note(std::string(r->name, 3) + " slot " + std::to_string(slot)); }

int32_t works_under_a_reb(int32_t, void **) {
  REB *parent = wtrcgov(kSelf);
  REB *mine = nullptr;
  EXPECT_EQ(0, wtrcrt(kSelf, parent, "OWN", 3, 0, 0, 0, &mine));
  int32_t rc = 0;
  vtrcset(kSelf, mine, &rc);
  int64_t id = 0;
  EXPECT_EQ(0, wtrscrt(mine, &id, nullptr, note_cleanup));
  wtrdel(mine);
  note(wtrcgov(kSelf) == parent ? "back under the parent" : "lost");
  REB *kept = nullptr;
  EXPECT_EQ(0, wtrcrt(kSelf, parent, "END", 3, REB_SHARE_PARENT_POOL, 0, 0, &kept));
  EXPECT_EQ(0, wtrscrt(kept, &id, nullptr, note_cleanup));
  return 0;  // the task's end deletes the REB it still owns
}

TEST_P(Cooperation, ATasksRebsFollowItsCurrentRebAndEnd) {
  reb_.handle = &reb_;
  std::vector<ECB> ends(1);
  ASSERT_NE(nullptr, spawn("T", works_under_a_reb, 5, 0, nullptr, &ends[0]));
  wait_all(ends);
  EXPECT_EQ("OWN slot 65536 back under the parent END slot 65536", joined());
  EXPECT_EQ(nullptr, reb_.first_child);
}

// Two tasks that hand the processor back and forth: an attention the
// catcher records meanwhile is acted on at one of their next switches.
// With no console ECB to post, the running task gets the attention signal,
// whose default ends it.
TEST_P(Cooperation, AnAttentionRaisedWhileTwoTasksHandOverIsTakenAtOnce) {
  ECB never{};
  Relay relay;
  relay.until = &never;
  relay.max_rounds = 100000;
  relay.each_round = [](Relay &r) {
    if (r.rounds == 100) htctbrk(SIGINT, nullptr, nullptr);
  };
  ASSERT_TRUE(start_relay(relay));
  ECB *ends[] = {&relay.ends[0], &relay.ends[1]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 2, ends));
  EXPECT_EQ(0u, gcb_.attention);
  EXPECT_FALSE(relay.finished);
  EXPECT_LE(100, relay.rounds);
  EXPECT_GT(103, relay.rounds) << "the attention waited for the relay to give up";
  // The other task ends too.
  relay.max_rounds = relay.rounds;
  relay.finished = true;
  wtgpost(&relay.ping, 0);
  wtgpost(&relay.pong, 0);
  ASSERT_EQ(0, wtgwait(&index, 2, 2, ends));
}

// Two tasks hand the processor back and forth on one-ECB waits, the switch
// context mode makes inline while nothing asks for a step of the long way.
// Whatever is set for one of them between two rounds is acted on at the
// very next switch, as the long way acts on it: each case sets its word
// in round 100 and looks in round 101, from RELAYA, at RELAYB.
struct SwitchStep {
  const char *what;
  void (*set)(TaskManagerBlock &b, TCB *other);
  bool (*taken)(TaskManagerBlock &b, TCB *other);  // the step was taken
  void (*undo)(TaskManagerBlock &b, TCB *other);
};
constexpr int64_t kNoTicks = -123456789;
struct {
  int32_t mode;
  UsageRecord *baseline;
} saved_usage;
ECB short_go;
int32_t wait_for_short_go(int32_t, void **) {
  wait_for(&short_go);
  return 0;
}

const SwitchStep kSwitchSteps[] = {
    {"a task that ended meanwhile is released",
     [](TaskManagerBlock &, TCB *) { wtgpost(&short_go, 0); },
     [](TaskManagerBlock &b, TCB *) { return b.release_list == nullptr && task_named("SHORT") == nullptr; },
     [](TaskManagerBlock &, TCB *) {}},
    {"a task with a poll stamp gets a new one",
     [](TaskManagerBlock &, TCB *o) { o->last_poll = -1; },
     [](TaskManagerBlock &, TCB *o) { return o->last_poll != -1; },
     [](TaskManagerBlock &, TCB *o) { o->last_poll = 0; }},
    {"a task accounted at switches is charged",
     [](TaskManagerBlock &b, TCB *o) {
       b.charged_ticks[0] = kNoTicks;
       saved_usage = {o->usage_mode, o->usage.baseline};
       o->usage_mode = USAGE_STIMER;
       o->usage.baseline = nullptr;  // no baseline: charged at every switch from it
     },
     [](TaskManagerBlock &b, TCB *) { return b.charged_ticks[0] != kNoTicks; },
     [](TaskManagerBlock &, TCB *o) {
       o->usage_mode = saved_usage.mode;
       o->usage.baseline = saved_usage.baseline;
     }},
    {"the poll point restores a lifted priority",
     [](TaskManagerBlock &, TCB *o) { o->saved_priority = kDefaultPriority - 1; },
     [](TaskManagerBlock &, TCB *o) { return o->saved_priority == 0 && o->priority == kDefaultPriority - 1; },
     [](TaskManagerBlock &, TCB *o) { wtstpri(o, kDefaultPriority); }},
    {"a traceback request posts the event ECB",
     [](TaskManagerBlock &b, TCB *o) {
       b.event_ecb = ECB{};
       o->traceback_request = 1;
     },
     [](TaskManagerBlock &b, TCB *o) { return o->traceback_request == 0 && b.event_ecb.posted == 1; },
     [](TaskManagerBlock &b, TCB *) { b.event_ecb = ECB{}; }},
};
const SwitchStep *step_under_test;
bool step_taken;

TEST_P(Cooperation, EveryStepOfTheSwitchIsTakenWhileTwoTasksHandOver) {
  for (const SwitchStep &step : kSwitchSteps) {
    short_go = ECB{};
    ECB short_end{};
    ASSERT_NE(nullptr, spawn("SHORT", wait_for_short_go, kDefaultPriority, 0, nullptr, &short_end));
    vtdoit();  // SHORT waits
    step_under_test = &step;
    step_taken = false;
    ECB never{};
    Relay relay;
    relay.until = &never;
    relay.max_rounds = 1000;
    relay.each_round = [](Relay &r) {
      TaskManagerBlock &b = *v_global_gcb_anchor->task_block;
      TCB *other = task_named("RELAYB");
      if (r.rounds == 100) step_under_test->set(b, other);
      if (r.rounds == 101) {
        step_taken = step_under_test->taken(b, other);
        step_under_test->undo(b, other);
        r.max_rounds = r.rounds;
      }
    };
    ASSERT_TRUE(start_relay(relay));
    ECB *ends[] = {&relay.ends[0], &relay.ends[1]};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 2, 2, ends)) << step.what;
    EXPECT_TRUE(step_taken) << step.what;
    EXPECT_EQ(101, relay.rounds) << step.what;
    wtgpost(&short_go, 0);
    wait_for(&short_end);
    drain();
  }
}

// Tasks that say they are waiting, wait for their own go and note their
// name: argc picks the go.
ECB g_said_waiting, g_own_go[3];
int32_t note_after_go(int32_t which, void **) {
  wtgpost(&g_said_waiting, 0);
  wait_for(&g_own_go[which]);
  note(self_name());
  return 0;
}

// Lets the tasks just started run until each waits for its go (MAIN waits
// between: a task of lower priority than MAIN runs only then).
void let_them_wait() {
  const auto all_wait = [] { return g_own_go[0].waiter && g_own_go[1].waiter && g_own_go[2].waiter; };
  while (!all_wait()) {
    wtgclr(&g_said_waiting);
    if (!all_wait()) wait_for(&g_said_waiting);
  }
}

// Posts ready waiters in the order they are posted, behind their priority;
// the poster goes on until it waits itself, and its one-ECB wait then hands
// the processor to the first task of the highest priority, a task of higher
// priority than the poster included.
TEST_P(Cooperation, TheOneEcbWaitHandsOverInTheOrderOfTheRunQueues) {
  g_said_waiting = ECB{};
  for (ECB &e : g_own_go) e = ECB{};
  ECB ends[3]{};
  ASSERT_NE(nullptr, spawn("LOW", note_after_go, kDefaultPriority + 1, 0, nullptr, &ends[0]));
  ASSERT_NE(nullptr, spawn("HIGH", note_after_go, kDefaultPriority - 1, 1, nullptr, &ends[1]));
  ASSERT_NE(nullptr, spawn("PEER", note_after_go, kDefaultPriority, 2, nullptr, &ends[2]));
  let_them_wait();
  journal().clear();
  wtgpost(&g_own_go[0], 0);
  wtgpost(&g_own_go[2], 0);
  wtgpost(&g_own_go[1], 0);
  note("MAIN");
  wait_for(&ends[0]);
  EXPECT_EQ("MAIN HIGH PEER LOW", joined());
  EXPECT_EQ(1, ends[1].posted);
  EXPECT_EQ(1, ends[2].posted);
}

// A wait on more than one ECB goes the general way even while the tasks
// around it switch inline: it ends on the ECB that was posted (its index),
// and a wait for two of two does not end on the first post.
ECB g_one_of_two[2], g_first_taken;
int32_t wait_on_two(int32_t, void **) {
  ECB *v[] = {&g_one_of_two[0], &g_one_of_two[1]};
  int32_t index = -1;
  if (wtgwait(&index, 1, 2, v) != 0) return 1;
  note("one of two: " + std::to_string(index));
  wtgclr(&g_one_of_two[0]);
  wtgclr(&g_one_of_two[1]);
  wtgpost(&g_first_taken, 0);
  if (wtgwait(&index, 2, 2, v) != 0) return 1;
  note("two of two");
  return 0;
}

TEST_P(Cooperation, AWaitOnSeveralEcbsEndsOnThePostedOneAndNotBeforeItsCount) {
  g_one_of_two[0] = g_one_of_two[1] = g_first_taken = ECB{};
  ECB end{};
  ASSERT_NE(nullptr, spawn("TWO", wait_on_two, kDefaultPriority, 0, nullptr, &end));
  vtdoit();  // TWO waits for one of two
  ASSERT_EQ(task_named("TWO"), g_one_of_two[1].waiter);
  wtgpost(&g_one_of_two[1], 0);
  wait_for(&g_first_taken);
  EXPECT_EQ("one of two: 1", joined());
  wtgpost(&g_one_of_two[0], 0);
  vtdoit();
  vtdoit();
  EXPECT_EQ("one of two: 1", joined()) << "a wait for two ended on one post";
  EXPECT_EQ(0, end.posted);
  wtgpost(&g_one_of_two[1], 0);
  wait_for(&end);
  EXPECT_EQ("one of two: 1 two of two", joined());
  EXPECT_EQ(0, end.code);
}

INSTANTIATE_TEST_SUITE_P(Modes, Cooperation, ::testing::Bool(), mode_name);

// In thread mode the queue mutex is a real lock: threads outside the
// scheduler (as split tasks are) may share a queue.
class ThreadModeQueues : public TaskTest {
 protected:
  ThreadModeQueues() : TaskTest(true) {}
};

TEST_F(ThreadModeQueues, ThreadsSharingAQueueNeverLoseOrTearAnElement) {
  TaskQueue q;
  ASSERT_EQ(0, wtqcret(&q, "SHRD", 0));
  ASSERT_NE(nullptr, q.mutex);
  constexpr int kThreads = 4, kPerThread = 20000;
  std::atomic<int> ready{0};
  std::vector<std::vector<TaskQueueElement>> elements(kThreads, std::vector<TaskQueueElement>(kPerThread));
  std::vector<int> removed(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int k = 0; k < kPerThread; ++k) {
        wtqadd(&q, &elements[static_cast<size_t>(i)][static_cast<size_t>(k)]);
        TaskQueueElement *e = nullptr;
        if (k % 2 && wtqrem(&q, &e) == 0) ++removed[static_cast<size_t>(i)];
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_TRUE(vt_queue_sane(&q));
  int left = 0;
  for (TaskQueueElement *e = nullptr; wtqrem(&q, &e) == 0; e = nullptr) ++left;
  int total = left;
  for (int r : removed) total += r;
  EXPECT_EQ(kThreads * kPerThread, total);
  EXPECT_EQ(RC_QUEUE_EMPTY, wtqany(&q));
}

}  // namespace
}  // namespace tasktest

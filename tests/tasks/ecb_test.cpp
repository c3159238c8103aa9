// Event control blocks: posts, n-of-m waits, clears, tests, refusals, work
// callbacks and the wait queries, in both task modes.
#include <thread>

#include "rc_tasks.h"
#include "task_fixture.h"

namespace tasktest {
namespace {

ECB ecbs[3];

int32_t post_second(int32_t, void **) {
  note("poster");
  wtgpost(&ecbs[1], 42);
  note("posted");
  return 0;
}

class Ecbs : public BothModes {
 protected:
  // Starts WAITER, which waits on `awaited` (and `spare` for a count of
  // 2), and lets it run until it waits.
  TCB *start_waiter(int32_t count, ECB *end);
};

TEST_P(Ecbs, PostWithoutWaiterStaysPostedAndKeepsTheLastCode) {
  ECB e{};
  EXPECT_EQ(0, wtgpost(&e, 5));
  EXPECT_EQ(0, wtgpost(&e, 6));
  EXPECT_EQ(1, e.posted);
  EXPECT_EQ(6, e.code);
  ECB *v[] = {&e};
  int32_t index = -1;
  EXPECT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(0, index);
  EXPECT_EQ(nullptr, e.waiter);
}

TEST_P(Ecbs, OneOfThreeReturnsTheLowestPostedIndexAtOnce) {
  for (ECB &e : ecbs) e = ECB{};
  wtgpost(&ecbs[2], 1);
  wtgpost(&ecbs[0], 1);
  ECB *v[] = {&ecbs[0], &ecbs[1], &ecbs[2]};
  int32_t index = -1;
  EXPECT_EQ(0, wtgwait(&index, 1, 3, v));
  EXPECT_EQ(0, index);
  EXPECT_EQ(main()->wait_vector, nullptr);
  EXPECT_EQ(main()->wait_kind, 0);
  for (ECB &e : ecbs) EXPECT_EQ(nullptr, e.waiter);
}

TEST_P(Ecbs, TwoOfThreeBlocksUntilAnotherTaskPosts) {
  for (ECB &e : ecbs) e = ECB{};
  wtgpost(&ecbs[2], 1);
  ASSERT_NE(nullptr, spawn("POSTER", post_second));
  ECB *v[] = {&ecbs[0], &ecbs[1], &ecbs[2]};
  int32_t index = -1;
  EXPECT_EQ(0, wtgwait(&index, 2, 3, v));
  note("main");
  EXPECT_EQ(1, index);
  EXPECT_EQ(42, ecbs[1].code);
  // A post readies the waiter but never switches: the poster goes on first.
  EXPECT_EQ(joined(), "poster posted main");
}

TEST_P(Ecbs, RefusalsLeaveTheWaitFieldsClear) {
  ECB busy{};
  TCB *other = nullptr;
  ASSERT_EQ(0, wtcreat(&other, "OTHER", 5, kSelf, 0));
  busy.waiter = other;
  ECB free_one{};
  ECB *v[] = {&free_one, &busy};
  int32_t index = 7;
  EXPECT_EQ(RC_TASK_REFUSED, wtgwait(&index, 1, 2, v));
  EXPECT_EQ(-1, index);
  // The same for a wait on that ECB alone, posted or not.
  ECB *alone[] = {&busy};
  for (int32_t posted : {0, 1}) {
    busy.posted = posted;
    index = 7;
    EXPECT_EQ(RC_TASK_REFUSED, wtgwait(&index, 1, 1, alone)) << posted;
    EXPECT_EQ(-1, index);
    EXPECT_EQ(other, busy.waiter);
    EXPECT_EQ(main()->wait_vector, nullptr);
    EXPECT_EQ(main()->wait_kind, 0);
  }
  busy.posted = 0;
  EXPECT_EQ(RC_TASK_REFUSED, wtgclr(&busy));
  // Needing more ECBs than the vector names could never end.
  EXPECT_EQ(RC_TASK_REFUSED, wtgwait(&index, 3, 2, v));
  EXPECT_EQ(main()->wait_vector, nullptr);
  EXPECT_EQ(main()->wait_needed, 0);
  // Nothing needed: done at once.
  EXPECT_EQ(0, wtgwait(&index, 0, 2, v));
  busy.waiter = nullptr;
  EXPECT_EQ(0, wtdelet(other, 0, 0));
}

TEST_P(Ecbs, ClearAndTest) {
  ECB e{};
  void *list = reinterpret_cast<void *>(0x1234);
  EXPECT_EQ(0, wtgtstl(&e, &list));
  EXPECT_EQ(reinterpret_cast<void *>(0x1234), list);
  wtgpost(&e, 9);
  EXPECT_EQ(RC_TASK_POSTED, wtgtstl(&e, &list));
  EXPECT_EQ(nullptr, list);
  EXPECT_EQ(0, wtgclr(&e));
  EXPECT_EQ(0, e.posted);
  EXPECT_EQ(0, e.code);
  EcbInit init{static_cast<int64_t>(ECB_ASYNC_HOST), nullptr};
  e.code = 3;
  EXPECT_EQ(0, wtginit(&e, &init));
  EXPECT_EQ(0, e.code);
  EXPECT_EQ(ECB_ASYNC_HOST, e.flags);
}

ECB wait_kind_ecb;
int32_t waiting_kind = -1;
int32_t asyncs = -1, forevs = -1;

int32_t observe_kind(int32_t, void **) {
  waiting_kind = main_task_of_test()->wait_kind;
  asyncs = vt_async_waits();
  forevs = vt_forev_waits();
  wtgpost(&wait_kind_ecb, 0);
  return 0;
}

struct KindCase {
  uint64_t flags;
  bool preset;
  int32_t kind;
  int32_t asyncs;
  int32_t forevs;
};

TEST_P(Ecbs, WaitKindFollowsTheFlagsAndThePreset) {
  const KindCase cases[] = {{0, false, 0, 0, 0},
                            {ECB_ASYNC_HOST, false, WAIT_KIND_ASYNC_HOST, 1, 0},
                            {ECB_EXT_COMPLETED, false, WAIT_KIND_EXTERNAL, 0, 1},
                            {ECB_EXT_COMPLETED, true, WAIT_KIND_ASYNC_HOST, 1, 0},
                            {0, true, WAIT_KIND_ASYNC_HOST, 1, 0}};
  for (const KindCase &c : cases) {
    wait_kind_ecb = ECB{};
    wait_kind_ecb.flags = c.flags;
    if (c.preset) vtasync(0);
    ASSERT_NE(nullptr, spawn("OBSERVER", observe_kind));
    ECB *v[] = {&wait_kind_ecb};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
    EXPECT_EQ(c.kind, waiting_kind) << c.flags;
    EXPECT_EQ(c.asyncs, asyncs) << c.flags;
    EXPECT_EQ(c.forevs, forevs) << c.flags;
    EXPECT_EQ(0, main()->wait_kind);
  }
  EXPECT_EQ(0, vt_async_waits());
}

// A wait on one ECB and on two (the second never posted), needed 1: the
// one-ECB wait takes its own path in context mode.
ECB awaited, spare;
int32_t wait_count = 1;
int32_t wait_index = -2, wait_rc = -2;

int32_t wait_on_awaited(int32_t, void **) {
  ECB *v[] = {&awaited, &spare};
  note("waiting");
  wait_rc = wtgwait(&wait_index, 1, wait_count, v);
  note("done");
  return 0;
}

TCB *Ecbs::start_waiter(int32_t count, ECB *end) {
  awaited = spare = ECB{};
  wait_count = count;
  wait_index = wait_rc = -2;
  journal().clear();
  TCB *t = spawn("WAITER", wait_on_awaited, kDefaultPriority, 0, nullptr, end);
  if (!t) return nullptr;
  vtdoit();
  return t;
}

TEST_P(Ecbs, APostOfAnEcbTheWaiterDoesNotWaitOnLeavesItWaiting) {
  for (int32_t count : {1, 2}) {
    ECB end{};
    TCB *w = start_waiter(count, &end);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(TASK_WAITING, w->state) << count;
    // An ECB that names the waiter without being in its vector.
    ECB stray{};
    stray.waiter = w;
    wtgpost(&stray, 1);
    EXPECT_EQ(TASK_WAITING, w->state) << count;
    EXPECT_EQ(0, w->wait_posted) << count;
    wtgpost(&awaited, 7);
    EXPECT_EQ(TASK_READY, w->state) << count;
    ECB *v[] = {&end};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
    EXPECT_EQ(0, wait_rc) << count;
    EXPECT_EQ(0, wait_index) << count;
    EXPECT_EQ(7, awaited.code);
    EXPECT_EQ(nullptr, awaited.waiter) << count;
    EXPECT_EQ(nullptr, spare.waiter) << count;
    EXPECT_EQ(joined(), "waiting done");
  }
}

// Woken out of the wait (as a task signal wakes it), the waiter ends the
// wait if its ECB was posted meanwhile, else waits again on the same ECBs.
TEST_P(Ecbs, AWaiterWokenForAnotherReasonWaitsOnUnlessItsEcbWasPosted) {
  struct Case {
    int32_t count;
    bool posted_before_it_runs;
  };
  for (Case c : {Case{1, false}, Case{1, true}, Case{2, false}, Case{2, true}}) {
    ECB end{};
    TCB *w = start_waiter(c.count, &end);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(TASK_WAITING, w->state);
    vtwakeuptask(w);
    EXPECT_EQ(TASK_READY, w->state) << c.count;
    EXPECT_EQ(nullptr, awaited.waiter) << c.count;
    if (c.posted_before_it_runs) wtgpost(&awaited, 3);
    vtdoit();
    if (!c.posted_before_it_runs) {
      EXPECT_EQ(TASK_WAITING, w->state) << c.count;
      EXPECT_EQ(w, awaited.waiter) << c.count;
      ASSERT_NE(nullptr, w->wait_vector) << c.count;
      EXPECT_EQ(c.count, w->wait_count);
      EXPECT_EQ(joined(), "waiting") << c.count;
      wtgpost(&awaited, 3);
    }
    ECB *v[] = {&end};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
    EXPECT_EQ(0, wait_rc) << c.count << c.posted_before_it_runs;
    EXPECT_EQ(0, wait_index) << c.count << c.posted_before_it_runs;
    EXPECT_EQ(nullptr, awaited.waiter);
    EXPECT_EQ(joined(), "waiting done") << c.count << c.posted_before_it_runs;
  }
}

TEST_P(Ecbs, DeletingAWaiterTakesItOutOfItsWait) {
  for (int32_t count : {1, 2}) {
    ECB end{};
    TCB *w = start_waiter(count, &end);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(TASK_WAITING, w->state);
    ASSERT_EQ(w, awaited.waiter);
    EXPECT_EQ(0, wtdelet(w, 0, 0));
    EXPECT_EQ(1, end.posted) << count;
    EXPECT_EQ(nullptr, awaited.waiter) << count;
    EXPECT_EQ(nullptr, spare.waiter) << count;
    EXPECT_EQ(joined(), "waiting") << count;
    // The ECB is free again for another wait.
    wtgpost(&awaited, 0);
    ECB *v[] = {&awaited};
    int32_t index = -1;
    EXPECT_EQ(0, wtgwait(&index, 1, 1, v));
    EXPECT_EQ(0, index);
  }
}

std::vector<int> callbacks;
ECB work_ecbs[3];
int32_t work_routine(void *data, ECB *ecb) {
  callbacks.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data)));
  wtgclr(ecb);
  if (callbacks.size() == 3) wtselfo()->work_loop_counter = 0;  // the loop ends after this pass
  return 0;
}

int32_t worker(int32_t, void **) {
  for (int i = 0; i < 3; ++i)
    if (wtreg(kSelf, &work_ecbs[i], reinterpret_cast<void *>(static_cast<intptr_t>(i)), i * 2, work_routine) != 0)
      note("register failed");
  note("registered");
  wtrun();
  note("loop ended");
  return 0;
}

TEST_P(Ecbs, WorkCallbacksRunByPriorityOncePerPost) {
  callbacks.clear();
  for (ECB &e : work_ecbs) e = ECB{};
  ECB end{};
  TCB *w = spawn("WORKER", worker, kDefaultPriority, 0, nullptr, &end);
  ASSERT_NE(nullptr, w);
  vtdoit();
  ASSERT_EQ(joined(), "registered");
  EXPECT_EQ(w->state, TASK_WAITING);
  // Posting twice queues once; all three queued before the worker runs.
  wtgpost(&work_ecbs[0], 0);
  wtgpost(&work_ecbs[0], 0);
  wtgpost(&work_ecbs[1], 0);
  wtgpost(&work_ecbs[2], 0);
  EXPECT_EQ(w->state, TASK_READY);
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(callbacks, (std::vector<int>{2, 1, 0}));
}

TEST_P(Ecbs, WorkRegistrationRefusals) {
  ECB e{};
  auto routine = [](void *, ECB *) { return 0; };
  EXPECT_EQ(RC_TASK_REFUSED, wtreg(kSelf, &e, nullptr, 5, routine));
  EXPECT_EQ(RC_TASK_REFUSED, wtreg(kSelf, &e, nullptr, -1, routine));
  EXPECT_EQ(RC_NO_TASK, wtreg(nullptr, &e, nullptr, 1, routine));
  EXPECT_EQ(0, e.flags);
  ASSERT_EQ(0, wtreg(kSelf, &e, nullptr, 1, routine));
  EXPECT_EQ(RC_TASK_REFUSED, wtreg(kSelf, &e, nullptr, 1, routine));
  // An owner-run ECB keeps its node when cleared.
  void *node = e.waiter;
  wtgpost(&e, 0);
  EXPECT_EQ(0, wtgclr(&e));
  EXPECT_EQ(node, e.waiter);
  EXPECT_EQ(0, wtunreg(kSelf, &e));
  EXPECT_EQ(nullptr, e.waiter);
  EXPECT_EQ(0, e.flags & ECB_OWNER_RUN);
  EXPECT_EQ(RC_NO_TASK, wtunreg(nullptr, &e));
  // A loop entered with its counter at -1 returns at once.
  main()->work_loop_counter = -1;
  EXPECT_EQ(0, wtrun());
  EXPECT_EQ(0, main()->work_loop_counter);
}

TEST_P(Ecbs, QueuingANodeThatIsAlreadyQueuedDoesNothing) {
  WorkNode n{};
  n.pending = nullptr;
  n.task = main();
  EXPECT_EQ(0, vtruninq(&n));
  n.pending = kWorkNodeIdle;
  n.priority = 7;
  EXPECT_EQ(0, vtruninq(&n));
}

TEST_P(Ecbs, ExternalPostRecords) {
  ECB e{};
  ExternalPostRecord r{reinterpret_cast<void *>(5), nullptr, nullptr};
  EXPECT_EQ(0, wtforev(&r, &e));
  EXPECT_EQ(nullptr, r.zero);
  EXPECT_EQ(&e, r.ecb);
  EXPECT_EQ(vtextpst, r.post);
  EXPECT_TRUE(e.flags & ECB_EXT_COMPLETED);
}

// A one-of-three wait ended by a post of each ECB in turn: the post finds
// the ECB wherever the vector names it, and the wait reports its place.
int32_t one_of_three_index = -2;

int32_t wait_one_of_three(int32_t, void **) {
  ECB *v[] = {&ecbs[0], &ecbs[1], &ecbs[2]};
  int32_t index = -2;
  const int32_t rc = wtgwait(&index, 1, 3, v);
  one_of_three_index = rc == 0 ? index : -3;
  return 0;
}

TEST_P(Ecbs, APostAnywhereInTheVectorEndsAOneOfThreeWait) {
  for (int32_t posted : {0, 1, 2}) {
    for (ECB &e : ecbs) e = ECB{};
    one_of_three_index = -2;
    ECB end{};
    TCB *w = spawn("WAITER", wait_one_of_three, kDefaultPriority, 0, nullptr, &end);
    ASSERT_NE(nullptr, w);
    vtdoit();
    ASSERT_EQ(TASK_WAITING, w->state) << posted;
    wtgpost(&ecbs[posted], 1);
    EXPECT_EQ(TASK_READY, w->state) << posted;
    EXPECT_EQ(1, w->wait_posted) << posted;
    ECB *v[] = {&end};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
    EXPECT_EQ(posted, one_of_three_index);
    for (ECB &e : ecbs) EXPECT_EQ(nullptr, e.waiter) << posted;
  }
}

// Two tasks readied one after the other share a run queue: a one-ECB wait
// hands the processor to its head, the other stays queued, and the task
// readied last runs after both; the queue is left empty and consistent.
ECB turn_go[2], turn_back;

int32_t take_turn(int32_t which, void **) {
  ECB *v[] = {&turn_go[which]};
  int32_t index = -1;
  if (wtgwait(&index, 1, 1, v) != 0) return 1;
  note(which == 0 ? "first" : "second");
  if (which == 0) {
    // The second is still queued, alone, at the head; MAIN goes behind it.
    const TaskManagerBlock *b = v_global_gcb_anchor->task_block;
    const TCB *second = task_named("SECOND");
    note(b->run_heads[kDefaultPriority] == second && b->run_tails[kDefaultPriority] == second &&
                 second->run_link == nullptr
             ? "queued"
             : "queue broken");
    wtgpost(&turn_back, 0);
  }
  return 0;
}

TEST_P(Ecbs, TasksReadiedTogetherRunInTheOrderTheyWereReadied) {
  for (int round = 0; round < 3; ++round) {
    turn_go[0] = turn_go[1] = turn_back = ECB{};
    journal().clear();
    ECB ends[2]{};
    TCB *first = spawn("FIRST", take_turn, kDefaultPriority, 0, nullptr, &ends[0]);
    TCB *second = spawn("SECOND", take_turn, kDefaultPriority, 1, nullptr, &ends[1]);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    vtdoit();
    ASSERT_EQ(TASK_WAITING, first->state) << round;
    ASSERT_EQ(TASK_WAITING, second->state) << round;
    wtgpost(&turn_go[0], 0);
    wtgpost(&turn_go[1], 0);
    ECB *v[] = {&turn_back};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
    note("main");
    EXPECT_EQ(0, index);
    EXPECT_EQ(joined(), "first queued second main") << round;
    ECB *e[] = {&ends[0], &ends[1]};
    ASSERT_EQ(0, wtgwait(&index, 2, 2, e));
    drain();
    EXPECT_EQ(nullptr, b()->run_heads[kDefaultPriority]) << round;
    EXPECT_EQ(nullptr, b()->run_tails[kDefaultPriority]) << round;
    EXPECT_EQ(0u, b()->run_queue_bits & (1u << kDefaultPriority)) << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Ecbs, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest

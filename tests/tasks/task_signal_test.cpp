// Task signals, poll points and handler stacks among hand-made tasks. The
// program is linked with the dispatcher's entry points wrapped: a wait
// returns at once (the sender's block stays on its chain), readying and
// priority changes are recorded, and a deletion jumps back into the test
// (it never returns in the system).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cfenv>
#include <csetjmp>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base_crash.h"
#include "process.h"
#include "boot_supervisor.h"
#include "fake_tasks.h"
#include "memory_services.h"
#include "options_message_vector.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "tasks_sem.h"
#include "tasks_services.h"
#include "tasks_signals.h"
#include "tasks_unix_signals.h"
#include "vt_internal.h"

namespace {

int g_waits = 0;
std::vector<TCB *> g_readied;
std::vector<std::pair<TCB *, int32_t>> g_deleted;  // (task, code)
std::jmp_buf g_deletion_jump;
bool g_catch_deletion = false;

}  // namespace

extern "C" int32_t __wrap_wtgwait(int32_t *index, int32_t, int32_t, ECB **) {
  ++g_waits;
  if (index) *index = -1;
  return 0;
}
extern "C" void __wrap_vvtinsq(TCB *t) {
  g_readied.push_back(t);
  t->state = TASK_READY;
}
extern "C" int32_t __wrap_wtstpri(void *task, int32_t priority) {
  zyn::tasks::resolve(task)->priority = priority;
  return 0;
}
int g_deletion_limit = 0;  // above it a deletion jumps back as well
extern "C" int32_t __wrap_wtdelet(void *task, int32_t code, int32_t) {
  g_deleted.emplace_back(zyn::tasks::resolve(task), code);
  if (g_deletion_limit && static_cast<int>(g_deleted.size()) > g_deletion_limit) std::longjmp(g_deletion_jump, 2);
  if (g_catch_deletion) std::longjmp(g_deletion_jump, 1);
  return 0;
}

namespace {

// Runs `step`; true when it ended in a deletion (the wrapped wtdelet jumps
// back here instead of returning).
template <typename Step>
bool ends_in_deletion(Step &&step) {
  g_catch_deletion = true;
  if (setjmp(g_deletion_jump)) {
    g_catch_deletion = false;
    return true;
  }
  step();
  g_catch_deletion = false;
  return false;
}

using tasktest::TaskWorld;

std::vector<std::string> g_handled;

template <int N>
int32_t handler(TaskSignalRecord *r) {
  g_handled.push_back("h" + std::to_string(N) + ":" + std::to_string(r ? r->index : -1));
  return N % 2 ? RC_SIGNAL_PASS_ON : 0;  // odd handlers pass the signal on
}
int32_t g_hgexcept_answer = RC_SIGNAL_PASS_ON;
int g_hgexcept_calls = 0;
int32_t fake_hgexcept(void *) {
  ++g_hgexcept_calls;
  return g_hgexcept_answer;
}

class TaskSignals : public TaskWorld {
 protected:
  void SetUp() override {
    TaskWorld::SetUp();
    g_waits = 0;
    g_readied.clear();
    g_deleted.clear();
    g_handled.clear();
    g_catch_deletion = false;
    g_deletion_limit = 0;
    g_hgexcept_answer = RC_SIGNAL_PASS_ON;
    g_hgexcept_calls = 0;
    main_ = make_task("MAIN");
    main_reb_.pool = heap();
    main_->current_reb = &main_reb_;
    tmb_->main_task = main_;
    VtNeighbours n{};
    n.hgexcept = fake_hgexcept;
    vt_set_neighbours(&n);
  }
  void TearDown() override {
    vt_set_neighbours(nullptr);
    for (MemoryPool *p : pools_) wmpoold(p);
    TaskWorld::TearDown();
  }
  TCB *task_with_pool(const char *name, int32_t priority = 5) {
    TCB *t = make_task(name, priority);
    EXPECT_EQ(0, wmtpc(&t->task_pool, 0, 1024, 0, t));
    pools_.push_back(t->task_pool);
    return t;
  }
  // Delivers task signal `index` to the running task at once; true when
  // the delivery ended in a deletion. The result goes to *result.
  bool deliver(int32_t index, TaskSignalRecord *record, ECB *ecb, int32_t *result) {
    return ends_in_deletion([&] { *result = vvtdosg(index, 0, record, ecb); });
  }
  // Runs `t`'s poll point; true when it ended in a deletion.
  bool poll_as(TCB *t) {
    run_as(t);
    return ends_in_deletion([] { wtpoll(); });
  }
  static int queued(const TCB *t) {
    int n = 0;
    for (auto *b = static_cast<SignalBlock *>(t->signal_queue); b; b = b->next) ++n;
    return n;
  }
  TCB *main_ = nullptr;
  REB main_reb_{};
  std::vector<MemoryPool *> pools_;
};

TEST_F(TaskSignals, RefusedAndIgnoredSends) {
  TCB *sender = make_task("SEND"), *target = make_task("TARGET");
  TCB *unborn = make_task("UNBORN");
  unborn->state = TASK_NOT_INIT;
  run_as(sender);
  struct Case {
    void *task;
    int32_t signal;
    int32_t rc;
  } cases[] = {
      {target, 22, RC_TASK_SIGNAL_RANGE},
      {target, -1, RC_TASK_SIGNAL_RANGE},
      {target, INT32_MIN, RC_TASK_SIGNAL_RANGE},
      {nullptr, 2, RC_TASK_GONE},
      {unborn, 2, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(c.rc, wtsignl(c.task, c.signal, nullptr, nullptr)) << c.signal;
  EXPECT_EQ(0, queued(target) + queued(unborn));
  EXPECT_EQ(0, g_waits);
  EXPECT_EQ(nullptr, sender->sent_signals);
}

TEST_F(TaskSignals, SignalsZeroToTwoLiftALaterTaskUntilThePollThatDeliversThem) {
  struct Case {
    int32_t priority, signal, lifted;
  } cases[] = {{7, 1, 2}, {7, 2, 2}, {7, 0, 2}, {7, 3, 7}, {7, 21, 7}, {0, 1, 0}, {2, 2, 2}, {1, 2, 1}, {9, 2, 2}};
  TCB *sender = make_task("SEND");
  ECB done{};
  for (const Case &c : cases) {
    TCB *t = task_with_pool("T", c.priority);
    if (c.signal != 0) wtspush(t, c.signal, handler<0>);  // delivered and handled: the task goes on
    run_as(sender);
    wtgclr(&done);
    ASSERT_EQ(0, wtsignl(t, c.signal, nullptr, &done));
    EXPECT_EQ(c.lifted, t->priority) << c.priority << " " << c.signal;
    EXPECT_NE(0u, t->class_flags & TASK_CLASS_SIGNAL);
    // A second signal keeps the first saved priority.
    wtsignl(t, c.signal == 0 ? 2 : c.signal, nullptr, nullptr);
    EXPECT_EQ(c.lifted, t->priority);
    t->state = TASK_RUNNING;
    if (c.signal == 0) {
      EXPECT_TRUE(poll_as(t));  // the end request deletes it
      continue;
    }
    EXPECT_FALSE(poll_as(t));
    EXPECT_EQ(c.priority, t->priority) << c.priority << " " << c.signal;
    EXPECT_EQ(0, t->saved_priority);
    EXPECT_EQ(0u, t->class_flags & TASK_CLASS_SIGNAL);
  }
}

TEST_F(TaskSignals, ASendWakesTheReceiverOutOfItsSemaphoreAndEcbWaits) {
  TCB *holder = make_task("HOLDER"), *waiter = make_task("WAITER"), *other = make_task("OTHER");
  TaskSemaphore s{};
  run_as(holder);
  vtsgt(&s, SEM_EXCLUSIVE);
  // Queue both on the semaphore by hand, as their vtsgt would.
  for (TCB *t : {waiter, other}) {
    run_as(t);
    vtsem_wait(vt_get_semreal(&s), &s, SEM_EXCLUSIVE);
    t->state = TASK_WAITING;
  }
  ASSERT_EQ(waiter, static_cast<SemPort *>(s.holder)->first_waiter);
  run_as(holder);
  ECB done{};
  ASSERT_EQ(0, wtsignl(waiter, 2, nullptr, &done));
  EXPECT_EQ(nullptr, waiter->sem_wait);
  EXPECT_EQ(other, static_cast<SemPort *>(s.holder)->first_waiter);
  EXPECT_EQ(1, waiter->own_ecb.posted);
  EXPECT_EQ(RC_WAIT_INTERRUPTED, waiter->own_ecb.code);
  EXPECT_EQ((std::vector<TCB *>{waiter}), g_readied);
  EXPECT_EQ(TASK_READY, waiter->state);
  // An ECB wait: every ECB loses its waiter and the wait fields are cleared.
  ECB a{}, b{};
  ECB *vector[2] = {&a, &b};
  a.waiter = b.waiter = other;
  other->wait_vector = vector;
  other->wait_count = 2;
  other->wait_needed = 2;
  other->wait_kind = WAIT_KIND_EXTERNAL;
  vtwakeuptask(other);
  EXPECT_EQ(nullptr, a.waiter);
  EXPECT_EQ(nullptr, b.waiter);
  EXPECT_EQ(nullptr, other->wait_vector);
  EXPECT_EQ(0, other->wait_count + other->wait_needed + other->wait_kind);
  EXPECT_EQ(nullptr, other->sem_wait);
  EXPECT_EQ(0, queued(other));  // waking sends nothing
  vtsfr(&s);
  vt_release_held_semaphores(other);
}

TEST_F(TaskSignals, ASenderWithoutAnEcbWaitsOnItsBlockUntilDelivery) {
  TCB *sender = make_task("SEND"), *receiver = make_task("RECV");
  run_as(sender);
  ASSERT_EQ(0, wtsignl(receiver, 2, nullptr, nullptr));
  EXPECT_EQ(1, g_waits);
  auto *b = static_cast<SignalBlock *>(sender->sent_signals);
  ASSERT_NE(nullptr, b);  // not delivered yet: still on the sender's chain
  EXPECT_EQ(&b->inline_ecb, b->ecb);
  EXPECT_EQ(96, b->size);
  receiver->state = TASK_RUNNING;
  poll_as(receiver);
  EXPECT_EQ(kSignalDelivered, b->next);
  EXPECT_EQ(1, b->inline_ecb.posted);
  sender->sent_signals = vtfreblk(sender->sent_signals, 1);
  EXPECT_EQ(nullptr, sender->sent_signals);
  EXPECT_EQ(b, tmb_->free_signal_blocks);  // recycled
  // The next send takes the recycled block.
  run_as(sender);
  ECB done{};
  wtsignl(receiver, 4, nullptr, &done);
  EXPECT_EQ(b, receiver->signal_queue);
}

TEST_F(TaskSignals, ASenderIsReleasedWhenItsReceiverIsDeletedBeforeDelivery) {
  TCB *sender = make_task("SEND"), *receiver = make_task("RECV");
  run_as(sender);
  ASSERT_EQ(0, wtsignl(receiver, 5, nullptr, nullptr));
  auto *b = static_cast<SignalBlock *>(sender->sent_signals);
  ASSERT_NE(nullptr, b);
  // The receiver's deletion frees its queue undelivered.
  receiver->signal_queue = vtfresig(receiver->signal_queue);
  EXPECT_EQ(1, b->inline_ecb.posted);
  EXPECT_EQ(kSignalDelivered, b->next);
  sender->sent_signals = vtfreblk(sender->sent_signals, 1);
  EXPECT_EQ(nullptr, sender->sent_signals);
}

TEST_F(TaskSignals, ADeletedSendersUndeliveredBlocksAreFreedByTheirDelivery) {
  TCB *sender = make_task("SEND"), *r1 = make_task("R1"), *r2 = make_task("R2");
  run_as(sender);
  wtsignl(r1, 4, nullptr, nullptr);
  wtsignl(r2, 4, nullptr, nullptr);
  auto *b2 = static_cast<SignalBlock *>(sender->sent_signals);
  auto *b1 = b2->origin;
  r1->state = TASK_RUNNING;
  poll_as(r1);  // b1 delivered, b2 not
  EXPECT_EQ(b2, vtfreblk(sender->sent_signals, 1));
  EXPECT_EQ(nullptr, b2->origin);
  EXPECT_EQ(nullptr, vtfreblk(b2, 0));  // the sender is deleted
  EXPECT_EQ(kSignalFreeOnDelivery, b2->origin);
  r2->state = TASK_RUNNING;
  poll_as(r2);
  EXPECT_EQ(b2, tmb_->free_signal_blocks);
  EXPECT_EQ(b1, b2->next);
}

TEST_F(TaskSignals, AttentionStaysQueuedUnderThePollHoldWhileSignalTwoIsDelivered) {
  TCB *sender = make_task("SEND"), *t = task_with_pool("T");
  wtspush(t, 2, handler<2>);
  wtspush(t, 1, handler<4>);
  run_as(sender);
  ECB e1{}, e2{};
  wtsignl(t, 1, nullptr, &e1);
  wtsignl(t, 2, nullptr, &e2);
  t->state = TASK_RUNNING;
  t->poll_hold = 1;
  EXPECT_FALSE(poll_as(t));
  EXPECT_EQ((std::vector<std::string>{"h2:2"}), g_handled);
  EXPECT_EQ(1, e2.posted);
  EXPECT_EQ(0, e1.posted);
  EXPECT_EQ(1, queued(t));
  EXPECT_EQ(1, t->signal_count);
  t->poll_hold = 0;
  t->attention_hold = 1;
  poll_as(t);
  EXPECT_EQ(1, queued(t));
  t->attention_hold = 0;
  poll_as(t);
  EXPECT_EQ((std::vector<std::string>{"h2:2", "h4:1"}), g_handled);
  EXPECT_EQ(1, e1.posted);
  EXPECT_EQ(0, queued(t));
  EXPECT_EQ(0, t->signal_count);
  // During the task's own deletion an attention only marks a new poll.
  run_as(sender);
  wtsignl(t, 1, nullptr, &e1);
  t->deletion_phase = DELETION_STARTED;
  poll_as(t);
  EXPECT_EQ(1, queued(t));
  EXPECT_NE(0u, t->request_flags & TASK_REQ_REPOLL);
}

TEST_F(TaskSignals, DeletionRequestsAtThePollPoint) {
  struct Case {
    int32_t poll_hold;
    uint64_t request_flags;
    int32_t phase;
    bool deleted, deferred, repoll;
  } cases[] = {
      {0, TASK_REQ_DELETE, 0, true, false, false},
      {1, TASK_REQ_DELETE, 0, false, true, false},
      {1, TASK_REQ_DELETE | TASK_REQ_FORCED, 0, true, false, false},
      {0, TASK_REQ_DELETE, DELETION_STARTED, false, false, true},
      {0, TASK_REQ_DELETE | TASK_REQ_REPOLL, DELETION_STARTED, true, false, true},
  };
  for (const Case &c : cases) {
    TCB *t = make_task("T");
    t->state = TASK_RUNNING;
    t->poll_hold = c.poll_hold;
    t->request_flags = c.request_flags;
    t->deletion_phase = c.phase;
    t->pending_end_code = 1234;
    g_deleted.clear();
    EXPECT_EQ(c.deleted, poll_as(t)) << c.poll_hold << " " << c.request_flags;
    if (c.deleted) {
      EXPECT_EQ((std::vector<std::pair<TCB *, int32_t>>{{t, 1234}}), g_deleted);
    }
    EXPECT_EQ(c.deferred, (t->task_flags & TASK_DELETE_DEFERRED) != 0);
    EXPECT_EQ(c.repoll, (t->request_flags & TASK_REQ_REPOLL) != 0);
    EXPECT_EQ(0u, t->request_flags & TASK_REQ_DELETE);
  }
  // Signal 0 from another task applies the same rule.
  TCB *sender = make_task("SEND"), *t = make_task("T");
  run_as(sender);
  ECB e{};
  wtsignl(t, 0, nullptr, &e);
  t->state = TASK_RUNNING;
  t->pending_end_code = 77;
  EXPECT_TRUE(poll_as(t));
  EXPECT_EQ(t, g_deleted.back().first);
  EXPECT_EQ(77, g_deleted.back().second);
  // A split task or a poll bypass returns at once.
  TCB *split = make_task("SPLIT");
  split->state = TASK_SPLIT;
  split->request_flags = TASK_REQ_DELETE;
  EXPECT_FALSE(poll_as(split));
  split->state = TASK_RUNNING;
  split->poll_bypass = 1;
  EXPECT_FALSE(poll_as(split));
  EXPECT_NE(0u, split->request_flags & TASK_REQ_DELETE);
}

TEST_F(TaskSignals, DefaultResultsOfTheSignalIndexes) {
  for (int32_t index = 1; index <= kTaskSignalLast; ++index) {
    TCB *t = make_task("T");
    t->state = TASK_RUNNING;
    run_as(t);
    g_deleted.clear();
    bool deleted = ends_in_deletion([&] {
      EXPECT_EQ(0, wtsignl(reinterpret_cast<void *>(1), index, nullptr, nullptr));  // to itself: at once
    });
    bool ends = index == 1 || index == 3 || index == 14 || (index >= 16 && index <= 19);
    EXPECT_EQ(ends, deleted) << index;
    if (ends) {
      EXPECT_EQ(index == 3 ? RC_TASK_WARNING : 0, g_deleted.at(0).second) << index;
    }
  }
  // Under the poll hold the deletion is deferred and the code kept.
  TCB *t = make_task("T");
  run_as(t);
  t->poll_hold = 1;
  TaskSignalRecord r{1, 24, 1, 4321, 0, nullptr};
  EXPECT_EQ(0, wtsignl(t, 1, &r, nullptr));
  EXPECT_NE(0u, t->task_flags & TASK_DELETE_DEFERRED);
  EXPECT_EQ(4321, t->pending_end_code);
  EXPECT_TRUE(g_deleted.empty() || g_deleted.back().first != t);
}

TEST_F(TaskSignals, HandlersRunNewestFirstUntilOneDoesNotPassItOn) {
  TCB *t = task_with_pool("T");
  t->state = TASK_RUNNING;
  run_as(t);
  wtspush(t, 7, handler<2>);
  wtspush(t, 7, handler<3>);
  wtspush(t, 7, handler<5>);
  ECB done{};
  TaskSignalRecord r{7, 24, 1, 99, 0, nullptr};
  wtsignl(t, 7, &r, &done);
  EXPECT_EQ((std::vector<std::string>{"h5:7", "h3:7", "h2:7"}), g_handled);
  EXPECT_EQ(1, done.posted);
  EXPECT_EQ(99, done.code);
}

TEST_F(TaskSignals, HandlerStacksGrowPopAndReplace) {
  TCB *t = task_with_pool("T");
  uint64_t before = t->task_pool->in_use;
  std::vector<TaskSignalHandler> pushed;
  TaskSignalHandler kinds[] = {handler<0>, handler<1>, handler<2>, handler<3>};
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(0, wtspush(t, 21, kinds[i % 4]));
    pushed.push_back(kinds[i % 4]);
    EXPECT_EQ(kinds[i % 4], wtgtrap(t, 21));
  }
  EXPECT_EQ(64, t->handler_stacks[20].capacity);  // 8, 16, 32, 64
  for (int i = 39; i >= 0; --i) EXPECT_EQ(pushed[static_cast<size_t>(i)], wtspop(t, 21)) << i;
  EXPECT_EQ(nullptr, wtspop(t, 21));
  EXPECT_EQ(nullptr, wtgtrap(t, 21));
  EXPECT_EQ(0, t->handler_stacks[20].count);
  // wtstrap: an empty stack takes the handler and answers null; then it replaces.
  EXPECT_EQ(nullptr, wtstrap(t, 6, handler<0>));
  EXPECT_EQ(handler<0>, wtstrap(t, 6, handler<1>));
  EXPECT_EQ(1, t->handler_stacks[5].count);
  EXPECT_EQ(handler<1>, wtgtrap(t, 6));
  EXPECT_EQ(nullptr, wtstrap(t, 21, handler<2>));  // an emptied stack with an array
  EXPECT_EQ(handler<2>, wtspop(t, 21));
  EXPECT_GT(t->task_pool->in_use, before);
  (void)before;
}

TEST_F(TaskSignals, SignalNumbersOutsideTheStacksAndNullArgumentsAreRefused) {
  TCB *t = task_with_pool("T");
  const SignalHandlerStack before[kTaskSignalLast] = {};
  for (int32_t bad : {0, 22, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(RC_TASK_SIGNAL_RANGE, wtspush(t, bad, handler<0>)) << bad;
    EXPECT_EQ(nullptr, wtstrap(t, bad, handler<0>)) << bad;
    EXPECT_EQ(nullptr, wtgtrap(t, bad)) << bad;
    EXPECT_EQ(nullptr, wtspop(t, bad)) << bad;
  }
  EXPECT_EQ(RC_TASK_GONE, wtspush(nullptr, 2, handler<0>));
  EXPECT_EQ(RC_SIGNAL_NO_HANDLER, wtspush(t, 2, nullptr));
  EXPECT_EQ(nullptr, wtstrap(nullptr, 2, handler<0>));
  EXPECT_EQ(nullptr, wtgtrap(nullptr, 2));
  EXPECT_EQ(0, memcmp(before, t->handler_storage, sizeof before));
  // No pool: the handler cannot be stored.
  TCB *poor = make_task("POOR");
  EXPECT_EQ(RC_NOMEM, wtspush(poor, 2, handler<0>));
  EXPECT_EQ(nullptr, wtgtrap(poor, 2));
}

TEST_F(TaskSignals, GeneratedCodeGetsTheCodeGeneratorsHandlerBelowTheFirstOfSignalThree) {
  TCB *t = task_with_pool("T");
  int32_t codegen_state[4] = {0, 0, 0, 0};
  t->codegen_state = codegen_state;
  ASSERT_EQ(0, wtspush(t, 3, handler<0>));
  EXPECT_EQ(2, t->handler_stacks[2].count);
  EXPECT_EQ(1, codegen_state[0]);
  EXPECT_EQ(handler<0>, wtspop(t, 3));
  EXPECT_EQ(reinterpret_cast<void *>(fake_hgexcept), reinterpret_cast<void *>(wtspop(t, 3)));
  // Installed once only; other signals never get it.
  wtspush(t, 3, handler<1>);
  wtspush(t, 4, handler<1>);
  EXPECT_EQ(1, t->handler_stacks[2].count);
  EXPECT_EQ(1, t->handler_stacks[3].count);
  // wtstrap on a fresh generated-code task keeps it below too.
  TCB *u = task_with_pool("U");
  int32_t state_u = 0;
  u->codegen_state = &state_u;
  EXPECT_EQ(nullptr, wtstrap(u, 3, handler<2>));
  EXPECT_EQ(2, u->handler_stacks[2].count);
  EXPECT_EQ(handler<2>, wtgtrap(u, 3));
}

TEST_F(TaskSignals, ChildrenInheritCopiesOfTheHandlerStacks) {
  TCB *parent = task_with_pool("PARENT"), *child = task_with_pool("CHILD");
  for (int i = 0; i < 10; ++i) wtspush(parent, 9, i % 2 ? handler<1> : handler<2>);
  wtspush(parent, 1, handler<3>);
  ASSERT_EQ(0, vtinhsig_inherit_signals(child, parent));
  uint64_t once = child->task_pool->in_use;
  ASSERT_EQ(0, vtinhsig_inherit_signals(child, parent));  // the first copies go back
  EXPECT_EQ(once, child->task_pool->in_use);
  EXPECT_EQ(10, child->handler_stacks[8].count);
  EXPECT_EQ(16, child->handler_stacks[8].capacity);
  EXPECT_NE(parent->handler_stacks[8].newest, child->handler_stacks[8].newest);
  EXPECT_EQ(0, child->handler_stacks[4].count);
  EXPECT_EQ(handler<3>, wtspop(child, 1));
  EXPECT_EQ(handler<3>, wtgtrap(parent, 1));
  for (int i = 9; i >= 0; --i) EXPECT_EQ(i % 2 ? handler<1> : handler<2>, wtspop(child, 9));
  EXPECT_EQ(10, parent->handler_stacks[8].count);
  EXPECT_EQ(RC_TASK_GONE, vtinhsig_inherit_signals(nullptr, parent));
}

TEST_F(TaskSignals, ResumeRequests) {
  TCB *t = make_task("T");
  run_as(t);
  int jump_buffer = 0;
  EXPECT_EQ(RC_TASK_NO_RESUME, wtresum(&jump_buffer, 0));
  EXPECT_EQ(nullptr, t->resume_point);
  EXPECT_EQ(0, wtresum(&jump_buffer, 5));
  EXPECT_EQ(&jump_buffer, t->resume_point);
  EXPECT_EQ(5, t->resume_code);
  t->resume_code = kResumeTargetSet;
  EXPECT_EQ(0, wtresum(nullptr, 6));
  EXPECT_EQ(kResumeTargetSet, t->resume_code);
  EXPECT_EQ(&jump_buffer, t->resume_point);
  EXPECT_EQ(0, vt_host_req());
  EXPECT_EQ(0, vtfhful());
}

// Fault recording keeps the first program exception of a task that runs no
// generated code and lets the task go on; the handlers never see it.
TEST_F(TaskSignals, FaultRecordingKeepsTheFirstExceptionAndResumes) {
  TCB *t = task_with_pool("T");
  t->state = TASK_RUNNING;
  run_as(t);
  ASSERT_EQ(0, wtspush(t, 3, handler<0>));
  tmb_->flags |= TM_FAULT_RECORDING;
  int32_t result = 0;
  ECB ecb{};
  TaskSignalRecord first{3, 48, 1, 111, 12, nullptr};
  ASSERT_FALSE(deliver(3, &first, &ecb, &result));
  EXPECT_EQ(kResumeTargetSet, result);
  EXPECT_EQ(1, ecb.posted);
  EXPECT_EQ(111, ecb.code);
  EXPECT_TRUE(g_handled.empty());
  EXPECT_EQ(3, tmb_->recorded_fault_state);
  EXPECT_EQ(0, memcmp(tmb_->recorded_fault, &first, sizeof first));
  // A second exception resumes as well; the first record stays.
  TaskSignalRecord second{3, 48, 1, 222, 13, nullptr};
  ASSERT_FALSE(deliver(3, &second, nullptr, &result));
  EXPECT_EQ(kResumeTargetSet, result);
  EXPECT_EQ(0, memcmp(tmb_->recorded_fault, &first, sizeof first));
  // Other signals are delivered as ever.
  TaskSignalRecord other{4, 24, 1, 5, 0, nullptr};
  ASSERT_FALSE(deliver(4, &other, nullptr, &result));
  EXPECT_EQ(0, result);
  // State -1 clears the recording, and this exception reaches the handlers.
  tmb_->recorded_fault_state = -1;
  ASSERT_FALSE(deliver(3, &second, nullptr, &result));
  EXPECT_EQ(0, tmb_->recorded_fault_state);
  EXPECT_EQ((std::vector<std::string>{"h0:3"}), g_handled);
  // A host trap (a record with the interrupted context) is delivered: the
  // trapping instruction would only run again.
  g_handled.clear();
  int context = 0;
  TaskSignalRecord trap{3, 48, 1, 333, 7, &context};
  ASSERT_FALSE(deliver(3, &trap, nullptr, &result));
  EXPECT_EQ((std::vector<std::string>{"h0:3"}), g_handled);
  EXPECT_EQ(0, tmb_->recorded_fault_state);
  // Without the flag nothing is recorded: the default ends the task.
  tmb_->flags &= ~TM_FAULT_RECORDING;
  ASSERT_EQ(handler<0>, wtspop(t, 3));
  EXPECT_TRUE(deliver(3, &second, nullptr, &result));
  EXPECT_EQ(t, g_deleted.at(0).first);
  EXPECT_EQ(222, g_deleted.at(0).second);
}

// Generated code has the first say on a program exception, before the
// handler stack and before fault recording; an answer other than 0x300E
// is final.
TEST_F(TaskSignals, GeneratedCodeHasTheFirstSayOnAProgramException) {
  TCB *t = task_with_pool("T");
  t->state = TASK_RUNNING;
  run_as(t);
  int32_t codegen_state[4] = {};
  t->codegen_state = codegen_state;
  ASSERT_EQ(0, wtspush(t, 3, handler<0>));  // above the code generator's own entry
  tmb_->flags |= TM_FAULT_RECORDING;
  int32_t result = -1;
  ECB ecb{};
  TaskSignalRecord r{3, 48, 1, 77, 12, nullptr};
  g_hgexcept_answer = kResumeTargetSet;
  ASSERT_FALSE(deliver(3, &r, &ecb, &result));
  EXPECT_EQ(kResumeTargetSet, result);
  EXPECT_EQ(1, g_hgexcept_calls);
  EXPECT_TRUE(g_handled.empty());
  EXPECT_EQ(77, ecb.code);
  EXPECT_EQ(0, tmb_->recorded_fault_state);
  // Passed on: the handlers run newest first (the stack's oldest entry is
  // the code generator's, which a handler that answers never reaches).
  g_hgexcept_answer = RC_SIGNAL_PASS_ON;
  ASSERT_FALSE(deliver(3, &r, nullptr, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ(2, g_hgexcept_calls);
  EXPECT_EQ((std::vector<std::string>{"h0:3"}), g_handled);
  // A delete answer from the code generator ends the task with its code.
  g_hgexcept_answer = RC_TASK_SIGNAL_END;
  EXPECT_TRUE(deliver(3, &r, nullptr, &result));
  EXPECT_EQ(77, g_deleted.at(0).second);
}

std::jmp_buf g_resume_point;
int32_t resuming_handler(TaskSignalRecord *) {
  wtresum(&g_resume_point, 42);
  return 0;
}
int32_t target_set_handler(TaskSignalRecord *) {
  static_cast<TCB *>(v_global_gcb_anchor->running_tcb)->resume_code = kResumeTargetSet;
  return 0;
}

// A handler that asks to resume sends the task to its resume point with
// the code, after the delivery's own state is undone; one that set the
// resume target answers 0x4C4E6F65 instead.
TEST_F(TaskSignals, ResumeAfterDelivery) {
  TCB *t = task_with_pool("T");
  t->state = TASK_RUNNING;
  t->priority = 2;
  t->class_flags |= TASK_CLASS_ORDINARY;
  tmb_->dispatch_mask = DISPATCH_NORMAL;  // eligible: no yield before the jump
  run_as(t);
  ASSERT_EQ(0, wtspush(t, 9, resuming_handler));
  t->class_flags |= TASK_CLASS_SIGNAL;
  t->saved_priority = 6;
  t->fault_words[kFaultCountWord] = 2;
  volatile int32_t resumed = 0;
  if (int code = setjmp(g_resume_point)) {
    resumed = code;
  } else {
    int32_t result = 0;
    deliver(9, nullptr, nullptr, &result);
    ADD_FAILURE() << "the delivery returned " << result;
  }
  EXPECT_EQ(42, resumed);
  EXPECT_EQ(0u, t->class_flags & TASK_CLASS_SIGNAL);
  EXPECT_EQ(6, t->priority);
  EXPECT_EQ(0, t->saved_priority);
  EXPECT_EQ(0, static_cast<int32_t>(t->fault_words[kFaultCountWord]));
  EXPECT_EQ(0, t->resume_code);
  // Under the poll hold the task does not jump: the delivery returns.
  t->poll_hold = 1;
  int32_t result = -1;
  ASSERT_FALSE(deliver(9, nullptr, nullptr, &result));
  EXPECT_EQ(0, result);
  t->poll_hold = 0;
  t->resume_code = 0;
  ASSERT_EQ(resuming_handler, wtspop(t, 9));
  ASSERT_EQ(0, wtspush(t, 9, target_set_handler));
  ASSERT_FALSE(deliver(9, nullptr, nullptr, &result));
  EXPECT_EQ(kResumeTargetSet, result);
  EXPECT_EQ(0, t->resume_code);
}

// A deletion by a task signal that comes back is a condition that must
// not occur: the fatal stop ends the process with the crash code.
TEST_F(TaskSignals, ADeletionThatReturnsIsFatal) {
  TCB *t = task_with_pool("T");
  t->state = TASK_RUNNING;
  run_as(t);
  EXPECT_EXIT(vvtdosg(14, 0, nullptr, nullptr), ::testing::ExitedWithCode(ZYN_CRASH_EXIT_CODE), "");
}

// A store into a page with no access: a real SIGSEGV that the
// undefined-behaviour checker does not stop first, as it would a null store.
[[gnu::noinline]] void store_into(void *page) {
  void *volatile target = page;
  *static_cast<volatile int *>(target) = 1;
}

// The task manager's SIGSEGV handler on the alternate signal stack while
// this lives; the previous action is put back and the stack switched off
// at its end.
class SegvOnSignalStack {
 public:
  SegvOnSignalStack() {
    if (ht_init_sigstk() != 0) return;
    struct sigaction handler{};
    handler.sa_sigaction = reinterpret_cast<void (*)(int, siginfo_t *, void *)>(ht_handle_segv);
    handler.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&handler.sa_mask);
    installed_ = sigaction(SIGSEGV, &handler, &previous_) == 0;
  }
  ~SegvOnSignalStack() {
    if (installed_) sigaction(SIGSEGV, &previous_, nullptr);
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  SegvOnSignalStack(const SegvOnSignalStack &) = delete;
  SegvOnSignalStack &operator=(const SegvOnSignalStack &) = delete;
  bool installed() const { return installed_; }

 private:
  struct sigaction previous_{};
  bool installed_ = false;
};

// Installing the recovery again (a program may do so on each start of its
// work) gives the same 20,480-byte alternate stack, not a new one each time
// with the old one left allocated.
TEST(SignalStack, EveryInstallGivesTheSameStack) {
  stack_t first{}, second{};
  ASSERT_EQ(0, ht_init_sigstk());
  ASSERT_EQ(0, sigaltstack(nullptr, &first));
  ASSERT_EQ(0, ht_init_sigstk());
  ASSERT_EQ(0, sigaltstack(nullptr, &second));
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ASSERT_EQ(0, sigaltstack(&off, nullptr));
  EXPECT_NE(nullptr, first.ss_sp);
  EXPECT_EQ(first.ss_sp, second.ss_sp);
  EXPECT_EQ(20480u, second.ss_size);
}

// The alternate stack is the thread's own: another thread installing the
// recovery gets a stack of its own, not the one this thread handles
// signals on.
TEST(SignalStack, EachThreadGetsAStackOfItsOwn) {
  stack_t mine{}, theirs{};
  ASSERT_EQ(0, ht_init_sigstk());
  ASSERT_EQ(0, sigaltstack(nullptr, &mine));
  std::thread other([&theirs] {
    if (ht_init_sigstk() == 0) sigaltstack(nullptr, &theirs);
  });
  other.join();
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ASSERT_EQ(0, sigaltstack(&off, nullptr));
  ASSERT_NE(nullptr, theirs.ss_sp);
  EXPECT_NE(mine.ss_sp, theirs.ss_sp);
}

// The recovery off the faulting stack: the handler keeps the fault and
// leaves for the recovery, which runs the task's program-fault handling on
// what was kept (here it ends at the task's fault-jump anchor).
TEST_F(TaskSignals, ASegvHandledOnTheSignalStackReachesTheTasksFaultHandling) {
  TCB *t = task_with_pool("T");
  t->state = TASK_RUNNING;
  run_as(t);
  std::jmp_buf anchor;
  volatile bool faulted = false;
  {
    // The handler and its stack are gone before htnewstk is asked.
    SegvOnSignalStack segv;
    ASSERT_TRUE(segv.installed());
    void *page = mmap(nullptr, 65536, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, page);
    t->fault_words[kFaultJumpWord] = reinterpret_cast<uint64_t>(&anchor);
    if (setjmp(anchor) == 0)
      store_into(page);
    else
      faulted = true;
    munmap(page, 65536);
  }
  EXPECT_TRUE(faulted);
  EXPECT_EQ(0u, t->fault_words[kFaultJumpWord]);  // the anchor is used once
  EXPECT_EQ(1, htnewstk());
}

// Each frame keeps a page of its own alive across the call, so the
// recursion can be neither flattened nor turned into a loop. It never
// ends by design: the guard page below the stack stops it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int64_t descend(int64_t depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  page[sizeof page - 1] = page[0];
  return descend(depth + 1) + page[sizeof page - 1];
}
#pragma GCC diagnostic pop
ucontext_t g_overflow_return, g_overflow_context;
void overflow_entry() { descend(0); }

// A real stack overflow: a stack with an inaccessible page below it runs
// into that page. The handler runs on the alternate signal stack and the
// recovery on its own stack (the faulting one has no room left), where the
// task's program-fault handling ends at the task's fault-jump anchor.
TEST_F(TaskSignals, AStackOverflowIsRecoveredOffTheExhaustedStack) {
  TCB *t = task_with_pool("T");
  t->state = TASK_RUNNING;
  run_as(t);
  SegvOnSignalStack segv;
  ASSERT_TRUE(segv.installed());
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = 64 * 1024 + page;
  void *area = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, area);
  ASSERT_EQ(0, mprotect(area, page, PROT_NONE));
  ASSERT_EQ(0, getcontext(&g_overflow_context));
  g_overflow_context.uc_stack.ss_sp = static_cast<char *>(area) + page;
  g_overflow_context.uc_stack.ss_size = size - page;
  g_overflow_context.uc_link = &g_overflow_return;
  makecontext(&g_overflow_context, overflow_entry, 0);
  std::jmp_buf anchor;
  volatile bool recovered = false;
  t->fault_words[kFaultJumpWord] = reinterpret_cast<uint64_t>(&anchor);
  if (setjmp(anchor) == 0)
    swapcontext(&g_overflow_return, &g_overflow_context);
  else
    recovered = true;
  munmap(area, size);
  EXPECT_TRUE(recovered);
  EXPECT_EQ(0u, t->fault_words[kFaultJumpWord]);
}

// A fault whose task a handler lets go on leaves exit code 2 for the end
// of the process (a crash would turn it into 5).
TEST_F(TaskSignals, AFaultTheTaskSurvivesLeavesTheFaultExitCode) {
  VAGC vagc{};
  gcb_->vagc = &vagc;
  TCB *t = task_with_pool("T");
  t->state = TASK_RUNNING;
  t->class_flags |= TASK_CLASS_ORDINARY;
  tmb_->dispatch_mask = DISPATCH_NORMAL;
  run_as(t);
  ASSERT_EQ(0, wtspush(t, 14, resuming_handler));
  volatile int resumed = 0;
  if (int code = setjmp(g_resume_point))
    resumed = code;
  else
    ht_handle_program_fault(SIGSEGV, nullptr, nullptr);
  gcb_->vagc = nullptr;
  EXPECT_EQ(42, resumed);
  EXPECT_EQ(ZYN_FAULT_EXIT_CODE, vagc.exit_code);
  EXPECT_EQ(1u, t->fault_words[kFaultInTaskWord]);
  EXPECT_TRUE(g_deleted.empty());
}

std::vector<std::string> g_log;
// The log slot as the fault handler calls it: a format with %s and %n and
// up to three texts.
void capture_log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string line;
  for (const char *p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      line += va_arg(args, const char *);
      ++p;
    } else if (p[0] == '%' && p[1] == 'n') {
      ++p;
    } else {
      line += *p;
    }
  }
  va_end(args);
  g_log.push_back(line);
}
int g_crashes = 0;
void count_crash() { ++g_crashes; }

// The fault handler by the task's count of nested faults: the first
// reaches the task's handlers of signal 14 and deletes the task, the
// second to fifth delete it without delivery, beyond that only message 14
// and the crash.
TEST_F(TaskSignals, ProgramFaultsByTheirNestingCount) {
  MessageVector vector{};
  vector.slot[kMvLog] = reinterpret_cast<void *>(capture_log);
  gcb_->message_vector = &vector;
  VtNeighbours n{};
  n.hgexcept = fake_hgexcept;
  n.crash = count_crash;
  n.crash_begin = count_crash;
  vt_set_neighbours(&n);
  struct Case {
    int64_t count;
    int signal;
    bool delivered, deleted;
  } cases[] = {{1, SIGSEGV, true, true},  {1, SIGBUS, true, true},   {2, SIGILL, false, true},
               {5, SIGSEGV, false, true}, {6, SIGSEGV, false, false}, {0, SIGSYS, true, true}};
  for (const Case &c : cases) {
    TCB *t = task_with_pool("FAULTY");
    t->state = TASK_RUNNING;
    run_as(t);
    ASSERT_EQ(0, wtspush(t, 14, handler<1>));  // sees it and passes it on
    t->fault_words[kFaultCountWord] = static_cast<uint64_t>(c.count);
    g_handled.clear();
    g_deleted.clear();
    g_log.clear();
    g_crashes = 0;
    bool deleted = ends_in_deletion([&] { ht_handle_program_fault(c.signal, nullptr, nullptr); });
    EXPECT_EQ(c.delivered, g_handled == std::vector<std::string>{"h1:14"}) << c.count;
    EXPECT_EQ(c.deleted, deleted) << c.count;
    if (c.deleted) {
      EXPECT_EQ(t, g_deleted.at(0).first);
      EXPECT_EQ(RC_TASK_WARNING, g_deleted.at(0).second);
    }
    EXPECT_EQ(1, g_crashes) << c.count;  // the crash starts before the deletion, or alone
    ASSERT_GE(g_log.size(), 2u) << c.count;
    EXPECT_NE(std::string::npos, g_log[0].find("FAULTY  ]")) << g_log[0];
    EXPECT_EQ("Fault and traceback information not available", g_log[1]);
    EXPECT_EQ(c.deleted ? 2u : 3u, g_log.size()) << c.count;  // message 14 beyond five
    EXPECT_EQ(c.signal == SIGSEGV || c.signal == SIGBUS ? 1u : 0u, t->fault_words[kFaultInTaskWord]);
  }
  gcb_->message_vector = nullptr;
}

// The trap sub-codes: from the signal code, or from the floating-point
// status where the target keeps one; an enabled overflow trap word takes
// the overflow and lets the program go on.
TEST(ArithmeticTraps, SubCodesFromTheSignalCodeAndStatus) {
  struct Case {
    int32_t code;
    uint32_t status;
    int32_t sub;
  } cases[] = {{FPE_FLTOVF, 0, 12}, {FPE_FLTDIV, 0, 13}, {FPE_INTDIV, 0, 7},  {FPE_FLTINV, 0, 1},
               {FPE_FLTUND, 0, 14}, {FPE_FLTRES, 0, 14}, {0, 0x1A40, 12},     {0, 0x1040, 12},
               {0, 0x9C0, 13},      {0, 0x9C0 | 0x1F, 13}, {0, 0x40, 14},      {FPE_INTOVF, 0, 14}};
  for (const Case &c : cases) {
    uint64_t word = 0;
    EXPECT_EQ(c.sub, ht_trap_subcode(c.code, c.status, &word)) << c.code << " " << c.status;
    EXPECT_EQ(0u, word);
  }
  uint64_t enabled = 1;
  EXPECT_EQ(-1, ht_trap_subcode(FPE_FLTOVF, 0, &enabled));
  EXPECT_EQ(3u, enabled);
  enabled = 1;
  EXPECT_EQ(-1, ht_trap_subcode(0, 0x1A40, &enabled));
  enabled = 1;
  EXPECT_EQ(13, ht_trap_subcode(FPE_FLTDIV, 0, &enabled));  // only overflow is taken
  EXPECT_EQ(1u, enabled);
  EXPECT_EQ(12, ht_trap_subcode(FPE_FLTOVF, 0, nullptr));
  for (int signal : {SIGILL, SIGBUS, SIGSEGV, SIGSYS, SIGTRAP, SIGABRT})
    EXPECT_EQ(signal == SIGILL ? 7 : signal == SIGBUS ? 5 : signal == SIGSEGV ? 6 : signal == SIGSYS ? 9 : 15,
              ht_fault_message(signal))
        << signal;
}

// The terminator tries every child once, however many cannot be deleted
// now (here no deletion takes effect): it never goes round them for ever.
TEST_F(TaskSignals, TerminationTriesEachChildOnceWhenNoneCanBeDeleted) {
  TCB *self = make_task("KERNEL");
  TCB *children[3] = {make_task("A"), make_task("B"), make_task("C")};
  for (TCB *c : children) {
    c->parent = self;
    c->next_sibling = self->first_child;
    self->first_child = c;
  }
  run_as(self);
  g_deletion_limit = 10;
  volatile bool looped = false;
  if (setjmp(g_deletion_jump) == 2)
    looped = true;
  else
    vtterm();
  g_deletion_limit = 0;
  EXPECT_FALSE(looped);
  ASSERT_EQ(3u, g_deleted.size());
  EXPECT_EQ(children[2], g_deleted[0].first);  // newest first
  EXPECT_EQ(children[1], g_deleted[1].first);
  EXPECT_EQ(children[0], g_deleted[2].first);
}

TaskSignalRecord g_trap_record{};
int32_t keep_trap(TaskSignalRecord *r) {
  g_trap_record = *r;
  return RC_SIGNAL_PASS_ON;
}

// The arithmetic-trap catcher with crafted signal information (as every
// target can run it) and with a SIGFPE raised for real: task signal 3
// with the sub-code, then the task's deletion unless a handler resumes;
// an enabled overflow trap word takes the overflow instead.
TEST_F(TaskSignals, ArithmeticTrapsReachTheTaskAsSignalThree) {
  TCB *t = task_with_pool("MATH");
  t->state = TASK_RUNNING;
  run_as(t);
  ASSERT_EQ(0, wtspush(t, 3, keep_trap));
  struct Case {
    int code;
    int32_t sub;
  } cases[] = {{FPE_INTDIV, 7}, {FPE_FLTDIV, 13}, {FPE_FLTOVF, 12}, {FPE_FLTINV, 1}, {FPE_FLTUND, 14}};
  for (const Case &c : cases) {
    siginfo_t information{};
    information.si_signo = SIGFPE;
    information.si_code = c.code;
    g_deleted.clear();
    g_trap_record = TaskSignalRecord{};
    bool deleted = ends_in_deletion([&] { htctmth(SIGFPE, &information, nullptr); });
    EXPECT_TRUE(deleted) << c.code;
    EXPECT_EQ(3, g_trap_record.index) << c.code;
    EXPECT_EQ(48, g_trap_record.size) << c.code;
    EXPECT_EQ(c.sub, g_trap_record.sub_code) << c.code;
    EXPECT_EQ(RC_TASK_WARNING, g_deleted.at(0).second) << c.code;
  }
  // An enabled overflow trap is taken by the word: no delivery at all.
  gcb_->fp_fault = 1;
  siginfo_t overflow{};
  overflow.si_code = FPE_FLTOVF;
  g_trap_record = TaskSignalRecord{};
  htctmth(SIGFPE, &overflow, nullptr);
  EXPECT_EQ(3u, gcb_->fp_fault);
  EXPECT_EQ(0, g_trap_record.index);
  gcb_->fp_fault = 0;
  // A real SIGFPE through the catcher (sent, so its code names no trap).
  struct sigaction handler{}, previous{};
  handler.sa_sigaction = reinterpret_cast<void (*)(int, siginfo_t *, void *)>(htctmth);
  handler.sa_flags = SA_SIGINFO;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(0, sigaction(SIGFPE, &handler, &previous));
  g_deleted.clear();
  bool deleted = ends_in_deletion([] { raise(SIGFPE); });
  sigaction(SIGFPE, &previous, nullptr);
  htumask_unmask_signal(SIGFPE);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(14, g_trap_record.sub_code);
}

uint32_t g_trap_status = 0;
int32_t keep_trap_status(TaskSignalRecord *r) {
  g_trap_record = *r;
  g_trap_status = r->context ? zyn::tasks::context_fp_status(r->context) : 0;
  return RC_SIGNAL_PASS_ON;
}
volatile double g_divisor = 0.0;

// A floating-point division trapped for real: the catcher decodes the
// signal code and the context carries the status word the host keeps, with
// the division's accrued flag. (Under the emulator no SIGFPE is delivered
// at all.)
TEST_F(TaskSignals, AFloatingPointTrapCarriesTheHostsStatusWord) {
  if (zyntest::emulated()) GTEST_SKIP() << "no SIGFPE is delivered under the emulator";
  TCB *t = task_with_pool("MATH");
  t->state = TASK_RUNNING;
  run_as(t);
  ASSERT_EQ(0, wtspush(t, 3, keep_trap_status));
  struct sigaction handler{}, previous{};
  handler.sa_sigaction = reinterpret_cast<void (*)(int, siginfo_t *, void *)>(htctmth);
  handler.sa_flags = SA_SIGINFO;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(0, sigaction(SIGFPE, &handler, &previous));
  fenv_t saved;
  fegetenv(&saved);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO);
  g_deleted.clear();
  g_trap_record = TaskSignalRecord{};
  g_trap_status = 0;
  volatile double result = 0;
  bool deleted = ends_in_deletion([&] { result = 1.0 / g_divisor; });
  fesetenv(&saved);
  sigaction(SIGFPE, &previous, nullptr);
  htumask_unmask_signal(SIGFPE);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(3, g_trap_record.index);
  EXPECT_EQ(13, g_trap_record.sub_code);
  EXPECT_NE(0u, g_trap_status & zyn::tasks::kFpAccruedDivide) << std::hex << g_trap_status;
  EXPECT_EQ(0u, g_trap_status & zyn::tasks::kFpAccruedOverflow);
}

}  // namespace

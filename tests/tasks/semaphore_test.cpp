// Semaphores driven by several hand-made tasks. The program is linked with
// the ECB wait and the error policy wrapped: a task whose get has to wait
// returns from vtsgt at once with its TCB still queued on the semaphore
// (its sem_wait set), which is how these tests see that it "blocks"; a
// release that hands the semaphore over posts that task's own ECB, as the
// dispatcher would see it.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fake_tasks.h"
#include "rc_tasks.h"
#include "tasks_sem.h"
#include "tasks_services.h"
#include "tasks_unix_signals.h"

namespace {

// One recorded call of the wrapped vterror. The member order must match the braced push_back in
// the wrapper; where and text are strings, so the tests compare and keep them by value.
struct PolicyCall {
  int32_t code;
  std::string where, text;
  int32_t extra, lowest, highest;
};
std::vector<PolicyCall> g_policy;
// Counts calls of the wrapped wait. Tests read it to prove that a get did or did not reach the
// wait; SetUp zeroes it, and a test may zero it again after its own preparation.
int g_waits = 0;

}  // namespace

// Stands in for wtgwait under the linker's wrap naming. It reports success with index -1, which
// names no entry of the caller's list, and never suspends, so one test can play several tasks one
// after another.
extern "C" int32_t __wrap_wtgwait(int32_t *index, int32_t, int32_t, ECB **) {
  ++g_waits;
  if (index) *index = -1;
  return 0;
}

// Records the call and hands the code straight back. The release tests depend on that: a refused
// vtsfr is expected to answer RC_TASK_WARNING, the code it passed here. Both strings must be
// non-null, since they are copied into std::string.
extern "C" int32_t __wrap_vterror(int32_t code, const char *where, const char *text, int32_t extra, int32_t lowest,
                                  int32_t highest) {
  g_policy.push_back({code, where, text, extra, lowest, highest});
  return code;
}

namespace {

using tasktest::TaskWorld;

class Semaphores : public TaskWorld {
 protected:
  void SetUp() override {
    TaskWorld::SetUp();
    g_policy.clear();
    g_waits = 0;
  }
  void TearDown() override {
    // Checks the semaphore records after each test, before the base class's teardown runs, so a
    // test that leaves them inconsistent fails even when its own expectations passed.
    EXPECT_TRUE(vt_semport_sane());
    TaskWorld::TearDown();
  }
  // vtsgt acts for the running task, so t is made current first and stays current afterwards. An
  // answer of 0 covers both a granted hold and a queued wait that the wrapped wait cut short;
  // waiting(t) tells the two apart.
  int32_t get(TCB *t, TaskSemaphore *s, int32_t mode) {
    run_as(t);
    return vtsgt(s, mode);
  }
  // Success is answered with the semaphore's own address, a refusal with a warning code, hence the
  // intptr_t. As with get, t remains the running task afterwards.
  intptr_t release(TCB *t, TaskSemaphore *s) {
    run_as(t);
    return vtsfr(s);
  }
  static bool waiting(const TCB *t) { return t->sem_wait != nullptr; }
  // Walks the queue from the record that holder points to, oldest waiter first; a free semaphore
  // has no record and gives an empty list. It suits tagged words only, because an untagged word
  // never has its holder field written.
  static std::vector<TCB *> waiters(TaskSemaphore *s) {
    std::vector<TCB *> v;
    auto *p = static_cast<SemPort *>(s->holder);
    for (TCB *w = p ? p->first_waiter : nullptr; w; w = w->sem_next_waiter) v.push_back(w);
    return v;
  }
  // A task signal's cancellation of a semaphore wait, then the retry the
  // woken task's vtsgt makes.
  int32_t interrupt_and_retry(TCB *t, TaskSemaphore *s, int32_t mode) {
    // t must be queued, as sem_wait names the record it is taken off. The removal has to come
    // before the new get, or t would ask while still standing in the queue. The retry is made by
    // hand because the first vtsgt has already returned.
    vtsemrm(t->sem_wait, t);
    wtgpost(&t->own_ecb, RC_WAIT_INTERRUPTED);
    return get(t, s, mode);
  }
};

TEST_F(Semaphores, ZeroedWordIsInitialisedByItsFirstGet) {
  // The four modes combine two bits: 1 is no-wait and 2 is shared, so 3 is a shared no-wait ask.
  // On a free semaphore the no-wait bit makes no difference and each of them is granted.
  for (int32_t mode : {0, 1, 2, 3}) {
    TaskSemaphore s{};
    TCB *a = make_task("A");
    EXPECT_EQ(0, get(a, &s, mode)) << mode;
    EXPECT_EQ(SEM_MAGIC, s.magic);
    ASSERT_NE(nullptr, s.holder);
    EXPECT_EQ((mode & SEM_SHARED) ? RC_SEM_OWN_SHARED : RC_SEM_OWN_EXCLUSIVE, wtstid(&s, a));
    EXPECT_EQ(reinterpret_cast<intptr_t>(&s), release(a, &s));
    EXPECT_EQ(nullptr, s.holder);
    EXPECT_EQ(0, wtstid(&s, a));
  }
}

TEST_F(Semaphores, BusyCasesTable) {
  // Each row is the mode A holds, the mode B then asks for, B's answer and whether B ends up
  // queued. A queued row expects 0, because the wrapped wait returns success without a hold.
  struct Case {
    int32_t held_mode, asked_mode, expect;
    bool queued;
  } cases[] = {
      {0, 1, RC_SEM_BUSY, false},  // exclusive held, exclusive no-wait
      {0, 3, RC_SEM_BUSY, false},  // exclusive held, shared no-wait
      {2, 1, RC_SEM_BUSY, false},  // shared held, exclusive no-wait
      {2, 3, 0, false},            // shared held, shared no-wait: admitted
      {2, 2, 0, false},            // shared held, shared: admitted
      {0, 0, 0, true},             // exclusive held, exclusive: waits
      {2, 0, 0, true},             // shared held, exclusive: waits
      {0, 2, 0, true},             // exclusive held, shared: waits
  };
  for (const Case &c : cases) {
    TaskSemaphore s{};
    wtsini(&s);
    TCB *a = make_task("A"), *b = make_task("B");
    ASSERT_EQ(0, get(a, &s, c.held_mode));
    // Drops whatever A's get counted, so that the check below sees only B's wait.
    g_waits = 0;
    EXPECT_EQ(c.expect, get(b, &s, c.asked_mode)) << c.held_mode << " " << c.asked_mode;
    EXPECT_EQ(c.queued, waiting(b));
    EXPECT_EQ(c.queued ? 1 : 0, g_waits);
    // Only an answer of 0 without queueing is a real grant. For row {2, 3, 0, false} B holds
    // shared at once; for {0, 2, 0, true} B got 0 as well but is only queued, so its query must
    // still report A's exclusive hold.
    bool b_holds = !c.queued && c.expect == 0;
    int32_t a_kind = c.held_mode ? RC_SEM_OTHER_SHARED : RC_SEM_OTHER_EXCLUSIVE;
    EXPECT_EQ(b_holds ? RC_SEM_OWN_SHARED : a_kind, wtstid(&s, b));
    // After A's release B holds in every case where it asked to wait or was admitted.
    release(a, &s);
    EXPECT_FALSE(waiting(b));
    // Refused no-wait rows skip this block: B was never queued, so A's release left the semaphore
    // free, and a release by B would only raise a warning.
    if (c.queued || b_holds) {
      EXPECT_EQ((c.asked_mode & SEM_SHARED) ? RC_SEM_OWN_SHARED : RC_SEM_OWN_EXCLUSIVE, wtstid(&s, b));
      release(b, &s);
    }
    EXPECT_EQ(nullptr, s.holder);
  }
}

TEST_F(Semaphores, OwnershipQueriesFromEachSide) {
  TaskSemaphore s{}, other{};
  TCB *a = make_task("A"), *b = make_task("B"), *c = make_task("C");
  EXPECT_EQ(0, wtgotsemaphores(a));
  get(a, &s, SEM_EXCLUSIVE);
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&s, a));
  EXPECT_EQ(RC_SEM_OTHER_EXCLUSIVE, wtstid(&s, b));
  run_as(a);
  // The value 1 is resolved against the running task, which is why run_as(a) precedes this query;
  // with another task current the answer would be that task's view.
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&s, reinterpret_cast<void *>(1)));  // 1 = the running task
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtgotsemaphores(a));
  EXPECT_EQ(0, wtgotsemaphores(b));
  release(a, &s);
  get(a, &other, SEM_SHARED);
  get(b, &other, SEM_SHARED);
  EXPECT_EQ(RC_SEM_OWN_SHARED, wtstid(&other, a));
  EXPECT_EQ(RC_SEM_OWN_SHARED, wtstid(&other, b));
  EXPECT_EQ(RC_SEM_OTHER_SHARED, wtstid(&other, c));
  EXPECT_EQ(RC_SEM_OWN_SHARED, wtgotsemaphores(b));
  // The primary's own holder leaves; the secondary still holds shared.
  release(a, &other);
  // B's hold must outlive the departure of the task that took the semaphore first, so a shared
  // hold cannot depend on the first holder's record entry staying in place.
  EXPECT_EQ(RC_SEM_OWN_SHARED, wtstid(&other, b));
  EXPECT_EQ(RC_SEM_OTHER_SHARED, wtstid(&other, a));
  release(b, &other);
  EXPECT_EQ(0, wtstid(&other, c));
}

TEST_F(Semaphores, ReleaseWithoutHoldingGoesToTheErrorPolicyAndChangesNothing) {
  TaskSemaphore s{};
  TCB *a = make_task("A"), *b = make_task("B");
  EXPECT_EQ(RC_TASK_WARNING, release(a, &s));
  get(a, &s, SEM_EXCLUSIVE);
  // Taken after A's get and before B's refused release, so the later comparison shows that the
  // refusal left the holder record alone.
  void *holder = s.holder;
  EXPECT_EQ(RC_TASK_WARNING, release(b, &s));
  // Two refusals with different reasons: the first release met a free semaphore, the second an
  // exclusive hold of another task. The size is asserted because the next lines index both
  // entries.
  ASSERT_EQ(2u, g_policy.size());
  EXPECT_EQ("attempt to free a semaphores that is not locked", g_policy[0].text);
  EXPECT_EQ("attempt to free an exclusive semaphores you do not own", g_policy[1].text);
  for (const PolicyCall &c : g_policy) {
    EXPECT_EQ(RC_TASK_WARNING, c.code);
    EXPECT_EQ("Warning: ", c.where);
    EXPECT_EQ(0, c.extra);
    EXPECT_EQ(0, c.lowest);
    EXPECT_EQ(3, c.highest);
  }
  EXPECT_EQ(holder, s.holder);
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&s, a));
  release(a, &s);
}

TEST_F(Semaphores, AHolderAskingAgainForExclusiveIsToldItHoldsItInsteadOfWaitingForItself) {
  TaskSemaphore s{};
  TCB *a = make_task("A"), *b = make_task("B");
  get(a, &s, SEM_EXCLUSIVE);
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, get(a, &s, SEM_EXCLUSIVE));
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, get(a, &s, SEM_SHARED));
  EXPECT_FALSE(waiting(a));
  // One release must undo everything, since the two repeated asks added no hold. Were a hold left
  // over, B's shared get below would have to wait and g_waits would no longer be 0.
  release(a, &s);
  // Shared with another holder: an exclusive ask by a holder cannot be met either.
  get(a, &s, SEM_SHARED);
  get(b, &s, SEM_SHARED);
  // A keeps just its shared hold and is told so. Queueing it would deadlock: the exclusive grant
  // needs every hold gone, including A's own.
  EXPECT_EQ(RC_SEM_OWN_SHARED, get(a, &s, SEM_EXCLUSIVE));
  EXPECT_EQ(0, g_waits);
  release(b, &s);
  release(a, &s);
  EXPECT_EQ(nullptr, s.holder);
}

TEST_F(Semaphores, ExclusiveWaiterBehindSharedHoldersGoesFirstThenTheSharedOneBehindIt) {
  TaskSemaphore s{};
  TCB *h1 = make_task("H1"), *h2 = make_task("H2"), *x = make_task("X"), *r = make_task("R");
  get(h1, &s, SEM_SHARED);
  get(h2, &s, SEM_SHARED);
  get(x, &s, SEM_EXCLUSIVE);
  ASSERT_TRUE(waiting(x));
  // Every hold is shared, but a task already waits: the shared ask queues
  // behind it rather than overtake it (and a no-wait one is refused).
  EXPECT_EQ(RC_SEM_BUSY, get(r, &s, SEM_SHARED | SEM_NOWAIT));
  get(r, &s, SEM_SHARED);
  EXPECT_TRUE(waiting(r));
  EXPECT_EQ((std::vector<TCB *>{x, r}), waiters(&s));
  // Releasing one of two shared holds hands nothing over; X becomes eligible only when the last
  // hold goes.
  release(h1, &s);
  EXPECT_TRUE(waiting(x));
  release(h2, &s);
  EXPECT_FALSE(waiting(x));
  // The handover itself posts X's ECB with code 0, so X owns the semaphore before it runs again
  // and need not ask a second time.
  EXPECT_EQ(1, x->own_ecb.posted);
  EXPECT_EQ(0, x->own_ecb.code);
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&s, x));
  EXPECT_TRUE(waiting(r));
  release(x, &s);
  EXPECT_FALSE(waiting(r));
  EXPECT_EQ(RC_SEM_OWN_SHARED, wtstid(&s, r));
  release(r, &s);
  EXPECT_EQ(nullptr, s.holder);
}

TEST_F(Semaphores, SharedWaitersBehindAnExclusiveHolderAreAdmittedUpToTheFirstExclusiveWaiter) {
  TaskSemaphore s{};
  TCB *h = make_task("H"), *s1 = make_task("S1"), *s2 = make_task("S2"), *s3 = make_task("S3");
  TCB *x = make_task("X"), *s4 = make_task("S4");
  get(h, &s, SEM_EXCLUSIVE);
  for (TCB *t : {s1, s2, s3}) get(t, &s, SEM_SHARED);
  get(x, &s, SEM_EXCLUSIVE);
  get(s4, &s, SEM_SHARED);
  EXPECT_EQ((std::vector<TCB *>{s1, s2, s3, x, s4}), waiters(&s));
  // One release admits the whole leading run of shared waiters. It stops at X, and S4 stays queued
  // although it is shared too, because passing X would let a stream of shared asks starve an
  // exclusive one.
  release(h, &s);
  for (TCB *t : {s1, s2, s3}) {
    EXPECT_FALSE(waiting(t));
    EXPECT_EQ(RC_SEM_OWN_SHARED, wtstid(&s, t));
  }
  EXPECT_EQ((std::vector<TCB *>{x, s4}), waiters(&s));
  // Released in a different order from the grants: X's turn depends on the last shared hold
  // ending, not on which task ends it.
  for (TCB *t : {s2, s1}) release(t, &s);
  EXPECT_TRUE(waiting(x));
  release(s3, &s);
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&s, x));
  EXPECT_EQ((std::vector<TCB *>{s4}), waiters(&s));
  release(x, &s);
  EXPECT_EQ(RC_SEM_OWN_SHARED, wtstid(&s, s4));
  release(s4, &s);
  EXPECT_EQ(nullptr, s.holder);
}

TEST_F(Semaphores, AnInterruptedWaiterAsksAgainAtTheTailAndTheOthersKeepTheirPlaces) {
  TaskSemaphore s{};
  TCB *h = make_task("H"), *a = make_task("A"), *b = make_task("B"), *c = make_task("C");
  get(h, &s, SEM_EXCLUSIVE);
  for (TCB *t : {a, b, c}) get(t, &s, SEM_EXCLUSIVE);
  // H still holds the semaphore, so the retry queues again and 0 means a wait, not a grant.
  // Leaving and asking again costs A its place: a, b, c becomes b, c, a.
  EXPECT_EQ(0, interrupt_and_retry(a, &s, SEM_EXCLUSIVE));
  EXPECT_EQ((std::vector<TCB *>{b, c, a}), waiters(&s));
  release(h, &s);
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&s, b));
  release(b, &s);
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&s, c));
  release(c, &s);
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&s, a));
  release(a, &s);
}

TEST_F(Semaphores, UntaggedWordIsFoundThroughTheRecordsAndNeverWritten) {
  TaskSemaphore s{};
  s.magic = 0x1234;  // something else lives in the word
  s.status = 77;
  const TaskSemaphore before = s;
  TCB *a = make_task("A"), *b = make_task("B");
  // The get answers with the status found in the word, here 77, and still grants the hold, so a
  // nonzero answer alone does not mean a refusal.
  EXPECT_EQ(77, get(a, &s, SEM_EXCLUSIVE));
  get(b, &s, SEM_EXCLUSIVE);
  EXPECT_TRUE(waiting(b));
  EXPECT_EQ(RC_SEM_OTHER_EXCLUSIVE, wtstid(&s, b));
  release(a, &s);
  EXPECT_FALSE(waiting(b));
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&s, b));
  release(b, &s);
  // Covers the whole structure after gets, a handover and releases: the holds of an untagged word
  // live in the records alone, so holder, magic and status must all be as they were.
  EXPECT_EQ(0, memcmp(&before, &s, sizeof s));
  // Once the last hold ends the record is no longer found for this address, so another release is
  // refused just as for a free semaphore.
  EXPECT_EQ(RC_TASK_WARNING, release(b, &s));
}

TEST_F(Semaphores, HolderRecordsAreRecycledAndTheFastPathMatchesTheGet) {
  std::vector<TaskSemaphore> sems(300);
  TCB *a = make_task("A");
  run_as(a);
  for (int round = 0; round < 3; ++round) {
    for (auto &s : sems) {
      wtsini(&s);
      // Set after wtsini so the initialisation cannot overwrite it. The fast get must return this
      // status as the ordinary get does: 0, 1 and 2 in the three rounds, the middle one taken
      // shared.
      s.status = round;
      EXPECT_EQ(round, zyn::tasks::semaphore_get_fast(&s, round == 1 ? SEM_SHARED : SEM_EXCLUSIVE));
    }
    for (auto &s : sems) EXPECT_EQ(round == 1 ? RC_SEM_OWN_SHARED : RC_SEM_OWN_EXCLUSIVE, wtstid(&s, a));
    for (auto &s : sems) release(a, &s);
  }
  size_t records = 0;
  for (auto *p = static_cast<SemPort *>(gcb_->sem_all_list); p; p = p->all_next) ++records;
  // All 300 semaphores are held together within a round, so 300 records are needed at once; 900
  // holds in all must not create more.
  EXPECT_EQ(sems.size(), records);  // three rounds, one set of records
  // The fast path on a held semaphore takes the ordinary get.
  TaskSemaphore s{};
  TCB *b = make_task("B");
  zyn::tasks::semaphore_get_fast(&s, SEM_SHARED);
  run_as(b);
  EXPECT_EQ(0, zyn::tasks::semaphore_get_fast(&s, SEM_SHARED));
  // SEM_NOWAIT alone is an exclusive ask. B already holds shared and is told of its own hold,
  // whereas C below holds nothing and gets plain busy for the same ask.
  EXPECT_EQ(RC_SEM_OWN_SHARED, zyn::tasks::semaphore_get_fast(&s, SEM_NOWAIT));
  run_as(make_task("C"));
  EXPECT_EQ(RC_SEM_BUSY, zyn::tasks::semaphore_get_fast(&s, SEM_NOWAIT));
  release(b, &s);
  release(a, &s);
}

// The in-place release against vtsfr: every holding situation is set up
// twice, released once each way, and must end the same (answer, holds,
// waiters). Only the single hold without waiters is ended in place.
TEST_F(Semaphores, TheFastReleaseEndsEveryHoldAsTheReleaseDoes) {
  // The setup leaves a chosen holding situation behind; release_as_b picks which of the two tasks
  // then releases, which is how the refused release of another task's hold is reached.
  struct Case {
    const char *what;
    bool tagged;
    std::function<void(TaskSemaphore *, TCB *a, TCB *b)> setup;
    bool release_as_b;
  };
  const std::vector<Case> cases = {
      {"the one exclusive hold", true, [&](TaskSemaphore *s, TCB *a, TCB *) { get(a, s, SEM_EXCLUSIVE); }, false},
      {"the one shared hold", true, [&](TaskSemaphore *s, TCB *a, TCB *) { get(a, s, SEM_SHARED); }, false},
      {"a hold with a waiter", true,
       [&](TaskSemaphore *s, TCB *a, TCB *b) {
         get(a, s, SEM_EXCLUSIVE);
         get(b, s, SEM_EXCLUSIVE);
       },
       false},
      {"one of two shared holds", true,
       [&](TaskSemaphore *s, TCB *a, TCB *b) {
         get(a, s, SEM_SHARED);
         get(b, s, SEM_SHARED);
       },
       false},
      {"the second of two shared holds", true,
       [&](TaskSemaphore *s, TCB *a, TCB *b) {
         get(a, s, SEM_SHARED);
         get(b, s, SEM_SHARED);
       },
       true},
      {"another task's hold", true, [&](TaskSemaphore *s, TCB *a, TCB *) { get(a, s, SEM_EXCLUSIVE); }, true},
      {"nothing held", true, [&](TaskSemaphore *, TCB *, TCB *) {}, false},
      {"an untagged semaphore", false, [&](TaskSemaphore *s, TCB *a, TCB *) { get(a, s, SEM_EXCLUSIVE); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    struct Outcome {
      bool warned;
      int32_t a, b;
      size_t waiting;
      int32_t magic;
    } seen[2];
    // Pass 0 uses vtsfr and pass 1 the fast release, each on a fresh semaphore with fresh tasks,
    // so nothing from the first pass can colour the second.
    for (int fast = 0; fast < 2; ++fast) {
      TaskSemaphore s{};
      if (c.tagged)
        wtsini(&s);
      else
        s.magic = 0x1234;
      TCB *a = make_task("A"), *b = make_task("B");
      c.setup(&s, a, b);
      // Cleared after the setup so that a recorded call can only come from the release under test.
      g_policy.clear();
      run_as(c.release_as_b ? b : a);
      const intptr_t rc = fast ? zyn::tasks::semaphore_free_fast(&s) : vtsfr(&s);
      // The state as seen by both tasks. For the hold with a waiter it is: no warning, A sees
      // another's exclusive hold, B owns it exclusively, and no waiters remain. Waiters are not
      // read for the untagged case, whose holder field is not in use.
      seen[fast] = {rc != reinterpret_cast<intptr_t>(&s), wtstid(&s, a), wtstid(&s, b),
                    c.tagged ? waiters(&s).size() : 0, s.magic};
      // The answer and the error policy must agree: any answer other than the semaphore's address
      // has to come with a recorded warning, and a success with none.
      EXPECT_EQ(seen[fast].warned, !g_policy.empty());
      EXPECT_TRUE(vt_semport_sane());
      // Leave nothing held for the next round.
      for (TCB *t : {a, b})
        while (wtstid(&s, t) == RC_SEM_OWN_EXCLUSIVE || wtstid(&s, t) == RC_SEM_OWN_SHARED) release(t, &s);
    }
    EXPECT_EQ(seen[0].warned, seen[1].warned);
    EXPECT_EQ(seen[0].a, seen[1].a);
    EXPECT_EQ(seen[0].b, seen[1].b);
    EXPECT_EQ(seen[0].waiting, seen[1].waiting);
    EXPECT_EQ(seen[0].magic, seen[1].magic);
  }
}

// Holds taken and ended in place over and over reuse one record.
TEST_F(Semaphores, TheFastGetAndReleaseReuseOneRecord) {
  TaskSemaphore s{};
  wtsini(&s);
  TCB *a = make_task("A");
  run_as(a);
  // Counts the records on the global chain, whether or not they are in use, so it would reveal a
  // record allocated where an old one could serve.
  const auto records = [&] {
    size_t n = 0;
    for (auto *p = static_cast<SemPort *>(gcb_->sem_all_list); p; p = p->all_next) ++n;
    return n;
  };
  // One full cycle first, so the record already exists when the baseline is counted; otherwise the
  // first turn of the loop could look like growth.
  zyn::tasks::semaphore_get_fast(&s, SEM_EXCLUSIVE);
  zyn::tasks::semaphore_free_fast(&s);
  const size_t before = records();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(0, zyn::tasks::semaphore_get_fast(&s, i % 2 ? SEM_SHARED : SEM_EXCLUSIVE));
    ASSERT_EQ(i % 2 ? RC_SEM_OWN_SHARED : RC_SEM_OWN_EXCLUSIVE, wtstid(&s, a));
    ASSERT_EQ(reinterpret_cast<intptr_t>(&s), zyn::tasks::semaphore_free_fast(&s));
    ASSERT_EQ(nullptr, s.holder);
  }
  EXPECT_EQ(before, records());
  EXPECT_TRUE(g_policy.empty());
}

TEST_F(Semaphores, ADeletedHolderLeavesStatus3010ForTheNextHolder) {
  TaskSemaphore s{}, t{};
  TCB *a = make_task("A"), *b = make_task("B");
  get(a, &s, SEM_EXCLUSIVE);
  get(a, &t, SEM_SHARED);
  get(b, &s, SEM_EXCLUSIVE);
  run_as(a);
  // Ends both of A's holds as deletion would. The semaphore s passes to the waiting B, while t
  // becomes free, and both carry the status that tells the next holder its predecessor was
  // deleted.
  vt_release_held_semaphores(a);
  EXPECT_EQ(0, wtgotsemaphores(a));
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&s, b));
  EXPECT_EQ(RC_SEM_HOLDER_DELETED, s.status);
  EXPECT_EQ(RC_SEM_HOLDER_DELETED, t.status);
  release(b, &s);
  // The status is delivered by the get that takes the hold: B receives t although the answer is
  // not 0, and must release it afterwards.
  EXPECT_EQ(RC_SEM_HOLDER_DELETED, get(b, &t, SEM_EXCLUSIVE));
  release(b, &t);
}

TEST_F(Semaphores, DeletionGateHoldsWithoutAnOwnerAndReleasesEveryWaiter) {
  TCB *doomed = make_task("DOOMED"), *w1 = make_task("W1"), *w2 = make_task("W2");
  wtsini(&doomed->own_semaphore);
  run_as(doomed);
  vt_deletion_gate_close(doomed);
  vt_deletion_gate_close(doomed);  // a second close changes nothing
  // The closed gate looks exclusively held to others, yet the next check finds no hold on the
  // doomed task itself, so queries by owner cannot be used to detect the gate.
  EXPECT_EQ(RC_SEM_OTHER_EXCLUSIVE, wtstid(&doomed->own_semaphore, w1));
  EXPECT_EQ(0, wtgotsemaphores(doomed));
  get(w1, &doomed->own_semaphore, SEM_EXCLUSIVE);
  get(w2, &doomed->own_semaphore, SEM_EXCLUSIVE);
  EXPECT_TRUE(waiting(w1) && waiting(w2));
  run_as(doomed);
  // A single open undoes both closes. It hands the semaphore to W1 only; W2 follows when W1
  // releases, so each waiter has to release what it was given for the rest to get through.
  vt_deletion_gate_open(doomed);
  EXPECT_FALSE(waiting(w1));
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&doomed->own_semaphore, w1));
  release(w1, &doomed->own_semaphore);
  EXPECT_FALSE(waiting(w2));
  release(w2, &doomed->own_semaphore);
  EXPECT_EQ(nullptr, doomed->own_semaphore.holder);
}

// The crash path's release: a task that waits on a semaphore the crashed
// task holds, or for another task's deletion, leaves its wait with the
// crash's code and no hold; a wait on a healthy holder stays; later waits
// on the crashed task's semaphores answer at once.
TEST_F(Semaphores, ACrashEndsTheWaitsOnlyTheCrashedTaskWouldEnd) {
  TaskSemaphore held{}, healthy{};
  TCB *crasher = make_task("CRASHER"), *holder = make_task("HOLDER"), *doomed = make_task("DOOMED");
  TCB *on_crasher = make_task("W1"), *on_crasher_shared = make_task("W2"), *on_healthy = make_task("W3");
  TCB *deleter = make_task("DELETER"), *late = make_task("LATE");
  EXPECT_EQ(0, get(crasher, &held, SEM_EXCLUSIVE));
  EXPECT_EQ(0, get(holder, &healthy, SEM_EXCLUSIVE));
  get(on_crasher, &held, SEM_EXCLUSIVE);
  get(on_crasher_shared, &held, SEM_SHARED);
  get(on_healthy, &healthy, SEM_EXCLUSIVE);
  wtsini(&doomed->own_semaphore);
  run_as(doomed);
  vt_deletion_gate_close(doomed);
  // Set by hand because the test calls the get directly. DELETER waits on DOOMED's gate, not on
  // anything CRASHER holds, and its wait must end as well.
  deleter->awaited_deletion = doomed;
  get(deleter, &doomed->own_semaphore, SEM_EXCLUSIVE);
  ASSERT_TRUE(waiting(on_crasher) && waiting(on_crasher_shared) && waiting(on_healthy) && waiting(deleter));

  // The crash flag is raised before the release call so that the asks made afterwards also run
  // with a crash in progress.
  tmb_->flags |= TM_CRASH_IN_PROGRESS;
  run_as(crasher);
  vt_crash_release(crasher);
  EXPECT_NE(0u, crasher->task_flags & TASK_CRASHED);
  for (TCB *t : {on_crasher, on_crasher_shared, deleter}) {
    EXPECT_FALSE(waiting(t)) << std::string(t->short_name, 8);
    EXPECT_TRUE(t->own_ecb.posted) << std::string(t->short_name, 8);
    EXPECT_EQ(RC_TASK_CRASHED, t->own_ecb.code) << std::string(t->short_name, 8);
    // A wait ended by the crash is no handover: the task is off the queue and posted, but owns
    // nothing and must not release.
    EXPECT_EQ(0, wtgotsemaphores(t)) << std::string(t->short_name, 8);
  }
  EXPECT_TRUE(waiting(on_healthy));
  EXPECT_FALSE(on_healthy->own_ecb.posted);
  EXPECT_EQ(RC_SEM_OWN_EXCLUSIVE, wtstid(&held, crasher)) << "the crashed task keeps what it holds";
  EXPECT_TRUE(waiters(&held).empty());
  // A waiting ask on the crashed task's semaphore gets the crash code instead of queueing for a
  // hold that will not end; a no-wait ask still answers busy, as usual.
  EXPECT_EQ(RC_TASK_CRASHED, get(late, &held, SEM_EXCLUSIVE));
  EXPECT_FALSE(waiting(late));
  EXPECT_EQ(RC_SEM_BUSY, get(late, &held, SEM_EXCLUSIVE | SEM_NOWAIT));

  // The shutdown then deletes them in order.
  tmb_->flags &= ~TM_CRASH_IN_PROGRESS;
  // Both crash marks are cleared before the ordinary release path is used to take down the
  // remaining holds and the gate.
  crasher->task_flags &= ~TASK_CRASHED;
  run_as(crasher);
  vt_release_held_semaphores(crasher);
  run_as(doomed);
  vt_deletion_gate_open(doomed);
  run_as(holder);
  vt_release_held_semaphores(holder);
  // HOLDER's release above handed healthy to this waiter, so its hold is the last one to end.
  release(on_healthy, &healthy);
}

// The FIFO rule as a plain model: holders by task and mode, and the queue.
struct Model {
  struct Hold {
    int task;
    bool shared;
  };
  std::vector<Hold> holds;
  std::deque<std::pair<int, bool>> queue;  // (task, shared)
  bool all_shared() const {
    return std::all_of(holds.begin(), holds.end(), [](const Hold &h) { return h.shared; });
  }
  bool holds_task(int t) const {
    return std::any_of(holds.begin(), holds.end(), [t](const Hold &h) { return h.task == t; });
  }
  // 0 granted, 1 queued, 2 busy
  int get(int t, bool shared, bool nowait) {
    // A free semaphore is granted to anyone. A held one admits only a shared ask, with all holds
    // shared and nobody queued; the empty-queue condition is what stops overtaking.
    if (holds.empty() || (shared && all_shared() && queue.empty())) {
      holds.push_back({t, shared});
      return 0;
    }
    if (nowait) return 2;
    queue.push_back({t, shared});
    return 1;
  }
  // The task must hold the semaphore, since the found entry is erased unchecked. While other holds
  // remain nothing moves, as they are shared and the queue waits for the last to end.
  void release(int t) {
    auto it = std::find_if(holds.begin(), holds.end(), [t](const Hold &h) { return h.task == t; });
    holds.erase(it);
    if (!holds.empty()) return;
    bool handed = false;
    while (!queue.empty()) {
      auto [w, shared] = queue.front();
      // The first waiter is taken whatever its mode; later ones only while shared. With queue 1
      // shared, 2 shared, 3 exclusive, 4 shared, tasks 1 and 2 are admitted, the loop breaks at 3,
      // and 4 stays behind it.
      if (handed && (!shared || !all_shared())) break;
      holds.push_back({w, shared});
      queue.pop_front();
      handed = true;
      if (!shared) break;
    }
  }
  // The task must be queued. Removing it leaves the order of the others alone; a following get
  // puts it at the tail.
  void cancel(int t) {
    queue.erase(std::find_if(queue.begin(), queue.end(), [t](auto &q) { return q.first == t; }));
  }
};

TEST_F(Semaphores, RandomGetsReleasesAndInterruptedWaitsFollowTheFifoModel) {
  constexpr int kTasks = 6, kSems = 2, kSteps = 4000;
  // A fixed seed with plain remainders gives the same sequence on each run, so the step number in
  // a failure message can be reproduced.
  std::mt19937 rng(20261214);
  std::vector<TCB *> tasks;
  for (int i = 0; i < kTasks; ++i) tasks.push_back(make_task(("T" + std::to_string(i)).c_str()));
  std::vector<TaskSemaphore> sems(kSems);
  std::vector<Model> models(kSems);
  // One remembered mode per task and semaphore, at index t * kSems + k: task 2 on semaphore 1 uses
  // slot 5. An interrupted wait is repeated with the mode it was first asked with.
  std::vector<int> asked_mode(kTasks * kSems, 0);
  for (int step = 0; step < kSteps; ++step) {
    int t = static_cast<int>(rng() % kTasks), k = static_cast<int>(rng() % kSems);
    TCB *task = tasks[t];
    TaskSemaphore *s = &sems[k];
    Model &m = models[k];
    bool queued = std::any_of(m.queue.begin(), m.queue.end(), [t](auto &q) { return q.first == t; });
    bool blocked_elsewhere = false;
    for (int j = 0; j < kSems; ++j)
      if (j != k && std::any_of(models[j].queue.begin(), models[j].queue.end(), [t](auto &q) { return q.first == t; }))
        blocked_elsewhere = true;
    if (blocked_elsewhere) continue;  // a waiting task does nothing else
    if (queued) {
      // Only a task signal moves a waiting task: its wait is cancelled and it asks again.
      int32_t mode = asked_mode[t * kSems + k];
      // Same order as interrupt_and_retry: off the queue, then a new ask. No-wait is passed as
      // false because a no-wait ask never queues and so cannot be the one interrupted.
      m.cancel(t);
      int expect = m.get(t, (mode & SEM_SHARED) != 0, false);
      ASSERT_EQ(0, interrupt_and_retry(task, s, mode));
      ASSERT_EQ(expect == 1, waiting(task)) << step;
    } else if (m.holds_task(t)) {
      ASSERT_EQ(reinterpret_cast<intptr_t>(s), release(task, s)) << step;
      m.release(t);
    } else {
      int32_t mode = static_cast<int32_t>(rng() % 4);
      asked_mode[t * kSems + k] = mode;
      int expect = m.get(t, (mode & SEM_SHARED) != 0, (mode & SEM_NOWAIT) != 0);
      int32_t rc = get(task, s, mode);
      // A grant and a queued wait both answer 0, so the return code separates only the refusal;
      // the next check tells the other two apart.
      ASSERT_EQ(expect == 2 ? RC_SEM_BUSY : 0, rc) << step;
      ASSERT_EQ(expect == 1, waiting(task)) << step;
    }
    // Compare holders and the queue with the model.
    for (int i = 0; i < kTasks; ++i) {
      // An exclusive hold is only ever granted alone, so one unshared entry means exclusive and
      // any other non-empty set means shared. With no holds the expected answer is 0 for every
      // task.
      bool alone_exclusive = m.holds.size() == 1 && !m.holds[0].shared;
      int32_t want = m.holds.empty() ? 0 : alone_exclusive ? RC_SEM_OTHER_EXCLUSIVE : RC_SEM_OTHER_SHARED;
      if (m.holds_task(i)) want = alone_exclusive ? RC_SEM_OWN_EXCLUSIVE : RC_SEM_OWN_SHARED;
      ASSERT_EQ(want, wtstid(s, tasks[i])) << "step " << step << " task " << i;
    }
    std::vector<TCB *> want_queue;
    for (auto &q : m.queue) want_queue.push_back(tasks[q.first]);
    ASSERT_EQ(want_queue, waiters(s)) << step;
    ASSERT_TRUE(vt_semport_sane()) << step;
  }
}

}  // namespace

// Mutexes: exclusive, non-recursive, try and blocking locks, ownership
// checks, fail rules and the blocking-lock counter.
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "kernel_fixture.h"

using namespace qkrntest;

namespace {

class qkrnMutexes : public KernelTest {};

// Carries one lock attempt to a second thread and its results back. A wait of 0 only tries, 1
// blocks until the mutex is free.
struct Other {
  TKMutex *m;
  uint32_t wait;
  TKStatus lock_rc = 0;
  TKStatus unlock_rc = 0;
  std::atomic<bool> locked{false};
};

// Unlocks on the same thread that locked, because ownership is checked, and only if the lock was
// obtained.
void *other_lock(void *arg) {
  Other *o = static_cast<Other *>(arg);
  o->lock_rc = o->m->lock(o->m, 1, o->wait);
  o->locked = true;
  if (o->lock_rc == TK_OK) o->unlock_rc = o->m->unlock(o->m);
  return nullptr;
}

TEST_F(qkrnMutexes, ExclusiveAndNotRecursive) {
  TKMutexAttr attr{};
  TKMutex *m = h->create_mutex(h, &attr, nullptr, "external export lock");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(TK_KIND_MUTEX, m->kind);
  EXPECT_STREQ("external export lock", m->name);
  // A mutex nobody holds has no owner, so unlocking it is refused as well.
  EXPECT_EQ(TK_E_NOTOWNER, m->unlock(m));
  EXPECT_EQ(TK_E_INVALID, m->lock(m, 2, 1));
  ASSERT_EQ(TK_OK, m->lock(m, 1, 1));
  EXPECT_EQ(TK_E_BUSY, m->lock(m, 1, 1)) << "the owner locking again gets busy, not a deadlock";
  Other o{m, 0};
  pthread_t t;
  pthread_create(&t, nullptr, other_lock, &o);
  pthread_join(t, nullptr);
  EXPECT_EQ(TK_E_BUSY, o.lock_rc);
  EXPECT_EQ(TK_OK, m->unlock(m));
  EXPECT_EQ(TK_E_NOTOWNER, m->unlock(m));
  EXPECT_EQ(TK_OK, m->release(m));
}

TEST_F(qkrnMutexes, BlockingLockWaitsAndIsCounted) {
  // Replaces the kernel booted by SetUp, because counting has to be switched on at boot.
  Boot({{"QKRN_COUNTERS", "1"}});
  TKMutex *m = h->create_mutex(h, nullptr, nullptr, nullptr);
  ASSERT_EQ(TK_OK, m->lock(m, 1, 1));
  Other o{m, 1};
  pthread_t t;
  pthread_create(&t, nullptr, other_lock, &o);
  // The counter moves when the other thread finds the mutex held and
  // starts to wait for it.
  for (int i = 0; i < 1000 && __atomic_load_n(&h->thread_block->blocking_locks, __ATOMIC_ACQUIRE) == 0; ++i)
    usleep(10000);
  EXPECT_EQ(1u, h->thread_block->blocking_locks);
  // Gives the other thread 20 ms in which it could wrongly get through while the mutex is held.
  usleep(20000);
  EXPECT_FALSE(o.locked.load());
  EXPECT_EQ(TK_OK, m->unlock(m));
  // The two status fields are not atomic, so they are read only after the join.
  pthread_join(t, nullptr);
  EXPECT_EQ(TK_OK, o.lock_rc);
  EXPECT_EQ(TK_OK, o.unlock_rc);
  m->release(m);
}

TEST_F(qkrnMutexes, FailRules) {
  // The "@2" makes the rule hit the second lock call only: the first succeeds, the second answers
  // busy though the mutex is free, and the third succeeds again.
  ASSERT_EQ(TK_OK, library().set_fail("mutex:external export lock;lock:LKMGR Lock Mutex@2"));
  RecordingJournal j;
  EXPECT_EQ(nullptr, h->create_mutex(h, nullptr, j.journal(), "external export lock"));
  ASSERT_EQ(1u, j.reports.size());
  EXPECT_EQ(TK_E_NOMEM, j.reports[0].status);
  TKMutex *m = h->create_mutex(h, nullptr, nullptr, "LKMGR Lock Mutex");
  ASSERT_NE(nullptr, m);
  ASSERT_EQ(TK_OK, m->lock(m, 1, 1));
  ASSERT_EQ(TK_OK, m->unlock(m));
  EXPECT_EQ(TK_E_BUSY, m->lock(m, 1, 1));
  EXPECT_EQ(TK_OK, m->lock(m, 1, 1));
  m->unlock(m);
  m->release(m);
}

}  // namespace

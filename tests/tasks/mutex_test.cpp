// Scheduler mutexes in both modes, the emergency reserve, and external posts
// queued by a real host thread.
#include <pthread.h>

#include <thread>

#include "memory_services.h"
#include "task_fixture.h"

namespace tasktest {
namespace {

using Mutexes = BothModes;

// Without thread mode there is nothing to lock against: each create returns the value 1, which is
// a mark and not an address. In thread mode each handle is the address of a pthread mutex of its
// own.
TEST_P(Mutexes, HandlesLockAndUnlock) {
  void *m = nullptr, *p = nullptr;
  htmtxcrt(&m);
  htprmtxcrt(&p);
  if (!thread_mode_) {
    EXPECT_EQ(reinterpret_cast<void *>(1), m);
    EXPECT_EQ(reinterpret_cast<void *>(1), p);
  } else {
    EXPECT_NE(reinterpret_cast<void *>(1), m);
    EXPECT_NE(m, p);
  }
  htmtxlck(m);
  htprmtxlck(p);
  if (thread_mode_) {
    // Held: another thread cannot take it.
    int busy = -1;
    // The try must come from another host thread, as the holder's own attempt would show nothing
    // about others. The join makes sure busy is set before it is checked.
    std::thread([&] { busy = pthread_mutex_trylock(static_cast<pthread_mutex_t *>(m)); }).join();
    EXPECT_NE(0, busy);
  }
  htprmtxulk(p);
  htmtxulk(m);
  htprmtxdel(p);
  htmtxdel(m);
}

class MutexReserve : public TaskTest {
 protected:
  // Fixed to thread mode, since the other mode hands out the value 1 and takes no mutex from
  // anywhere.
  MutexReserve() : TaskTest(true) {}
};

TEST_F(MutexReserve, TheReserveServesWhenThePoolCannotAndIsReused) {
  void *saved = gcb_.initial_pool;
  // Without a pool each create must be served from the reserve, and the 20 handles use it up. So
  // the one given back is the one free entry, and the next create must return it.
  gcb_.initial_pool = nullptr;
  void *handles[20];
  for (void *&h : handles) htprmtxcrt(&h);
  for (void *h : handles) {
    htprmtxlck(h);
    htprmtxulk(h);
  }
  // Given back, a reserve mutex is handed out again.
  htprmtxdel(handles[7]);
  void *again = nullptr;
  htprmtxcrt(&again);
  EXPECT_EQ(handles[7], again);
  for (void *h : handles) htprmtxdel(h);
  gcb_.initial_pool = saved;
}

using MutexReserveDeathTest = MutexReserve;

TEST_F(MutexReserveDeathTest, NoPoolAndNoReserveEndsTheProcess) {
  // The 21st create is one more than the reserve holds. The block runs in a child process, so
  // neither the cleared pool nor the exit touches this one.
  EXPECT_EXIT(
      {
        gcb_.initial_pool = nullptr;
        void *h = nullptr;
        for (int i = 0; i < 21; ++i) htprmtxcrt(&h);
      },
      testing::ExitedWithCode(1), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, Mutexes, ::testing::Bool(), mode_name);

using ExternalPosts = BothModes;

TEST_P(ExternalPosts, AHostThreadsPostsArriveNewestFirst) {
  ECB first{}, second{};
  EXPECT_EQ(1, vtextpst(nullptr, nullptr, 0));
  // Both posts are queued before anything is taken, and the join makes that certain. They come off
  // like a stack: second with its flag 1, then first.
  std::thread([&] {
    EXPECT_EQ(0, vtextpst(nullptr, &first, 0));
    EXPECT_EQ(0, vtextpst(nullptr, &second, 1));
  }).join();
  EXPECT_EQ(WAKEUP_EVENT, tmb_.wakeup & WAKEUP_EVENT);
  ECB *e = nullptr;
  int32_t failed = -1;
  ASSERT_EQ(1, vt_get_next_external_post(&e, &failed));
  EXPECT_EQ(&second, e);
  EXPECT_EQ(1, failed);
  ASSERT_EQ(1, vt_get_next_external_post(&e, &failed));
  EXPECT_EQ(&first, e);
  EXPECT_EQ(0, failed);
  EXPECT_EQ(0, vt_get_next_external_post(&e, &failed));
  tmb_.wakeup = 0;
  EXPECT_EQ(0, vt_look_for_external_posts());
  EXPECT_EQ(0u, tmb_.wakeup);
}

TEST_P(ExternalPosts, ManyThreadsPostingLoseNothing) {
  constexpr int kThreads = 4, kEach = 200;
  // Sized before the threads start, because they post addresses inside it. Thread 2 with i = 5
  // posts entry 2 * 200 + 5 = 405, so no two threads share an ECB.
  std::vector<ECB> ecbs(kThreads * kEach);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) vtextpst(nullptr, &ecbs[static_cast<size_t>(t * kEach + i)], 0);
    });
  for (auto &t : threads) t.join();
  std::vector<int> seen(ecbs.size());
  ECB *e = nullptr;
  int32_t failed = 0;
  while (vt_get_next_external_post(&e, &failed)) ++seen[static_cast<size_t>(e - ecbs.data())];
  for (int s : seen) ASSERT_EQ(1, s);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExternalPosts, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest

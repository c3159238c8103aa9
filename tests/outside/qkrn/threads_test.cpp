// Events, threads and waits: post codes and post routines, threads on
// supplied and kernel-mapped stacks, exit codes reaching the exit event,
// the current thread, any/all waits and time-outs.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "kernel_fixture.h"

using namespace qkrntest;

namespace {

// Objects are called through their own function pointers and take themselves as the first
// argument. Whatever a test creates it also releases, and a thread only after a wait has shown
// that it ended, since its probe is a local of the test.
class qkrnEvents : public KernelTest {};

struct PostSeen {
  void *record;
  void *ecb;
  int32_t failed;
  int calls;
};
// The post routine gets no pointer to test data, so its findings go here. A test clears it before
// the first post to start the call count at 0.
PostSeen g_post;

// The third argument is a flag and not the code: posting 0 gives 0, posting 8 gives 1. The odd
// result of 99 shows that post still answers TK_OK whatever the routine returns.
int32_t post_routine(void *record, void *ecb, int32_t failed) {
  g_post.record = record;
  g_post.ecb = ecb;
  g_post.failed = failed;
  ++g_post.calls;
  return 99;
}

TEST_F(qkrnEvents, CodeIsOneAndNotPostedUntilPosted) {
  TKEvent *e = h->create_event(h, nullptr, nullptr, "Zyn Exit Event");
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(TK_TAG, e->tag);
  EXPECT_EQ(TK_KIND_EVENT, e->kind);
  EXPECT_STREQ("Zyn Exit Event", e->name);
  int32_t code = 42;
  // The output is written even when nothing was posted: the 42 turns into 1, so the status alone
  // tells this from a real post of 1.
  EXPECT_EQ(TK_E_NOTPOSTED, e->get_code(e, &code));
  EXPECT_EQ(1, code);
  EXPECT_EQ(TK_E_INVALID, e->get_code(e, nullptr));
  EXPECT_EQ(TK_OK, e->post(e, 12));
  EXPECT_EQ(TK_OK, e->get_code(e, &code));
  EXPECT_EQ(12, code);
  EXPECT_EQ(TK_OK, e->post(e, -3));  // a second post replaces the code
  EXPECT_EQ(TK_OK, e->get_code(e, &code));
  EXPECT_EQ(-3, code);
  EXPECT_EQ(TK_OK, e->reset(e));
  EXPECT_EQ(TK_E_NOTPOSTED, e->get_code(e, &code));
  EXPECT_EQ(TK_OK, e->release(e));
}

TEST_F(qkrnEvents, PostCallsTheRoutineWithTheKernelsCopy) {
  int ecb = 0;
  TKEventAttr attr{0, &ecb, post_routine, 0};
  TKEvent *e = h->create_event(h, &attr, nullptr, nullptr);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(nullptr, e->name);
  attr.ecb = nullptr;  // the kernel keeps its own copy
  g_post = {};
  EXPECT_EQ(TK_OK, e->post(e, 0));
  EXPECT_EQ(1, g_post.calls);
  EXPECT_EQ(&ecb, g_post.ecb);
  EXPECT_EQ(0, g_post.failed);
  ASSERT_NE(nullptr, g_post.record);
  // The record must lie at another address than attr. Its ecb still points to the local although
  // attr.ecb was cleared before the post, so the copy was made at creation.
  EXPECT_NE(static_cast<void *>(&attr), g_post.record);
  TKEventAttr copy;
  memcpy(&copy, g_post.record, sizeof copy);
  EXPECT_EQ(&ecb, copy.ecb);
  EXPECT_EQ(reinterpret_cast<void *>(post_routine), reinterpret_cast<void *>(copy.post_routine));
  EXPECT_EQ(TK_OK, e->post(e, 8));
  EXPECT_EQ(2, g_post.calls);
  EXPECT_EQ(1, g_post.failed);
  e->release(e);
}

TEST_F(qkrnEvents, FailuresAreReportedToTheJournal) {
  RecordingJournal j;
  ASSERT_EQ(TK_OK, library().set_fail("event:Zyn Exit Event"));
  EXPECT_EQ(nullptr, h->create_event(h, nullptr, j.journal(), "Zyn Exit Event"));
  ASSERT_EQ(1u, j.reports.size());
  EXPECT_EQ(4, j.reports[0].level);
  EXPECT_EQ(TK_E_NOMEM, j.reports[0].status);
  // The forced failure is tied to one event name. It is still set here, so the success of another
  // name shows that it reaches no further.
  TKEvent *other = h->create_event(h, nullptr, j.journal(), "other");
  EXPECT_NE(nullptr, other);
  other->release(other);
}

// ---- Threads ---------------------------------------------------------

class qkrnThreads : public KernelTest {};

// The exit fields are set before the thread starts, and the others are filled by the thread. Apart
// from ran they are not atomic, so a test may read them only after a wait on the thread or its
// exit event.
struct Probe {
  TKHandle *h;
  std::atomic<int> ran{0};
  TKThread *seen_current = nullptr;
  uint32_t seen_status = 0;
  char os_name[32] = {};
  uintptr_t stack_address = 0;
  int32_t exit_code = 0;
  bool exit_with_code = false;
  bool after_exit = false;
};

void probe_entry(void *arg) {
  Probe *p = static_cast<Probe *>(arg);
  // The address of a local tells which stack the entry runs on. A test with a supplied stack
  // compares it with the bounds of that memory.
  int local = 0;
  p->stack_address = reinterpret_cast<uintptr_t>(&local);
  p->seen_current = p->h->current_thread(p->h);
  p->seen_status = p->seen_current ? p->seen_current->status : 0;
  pthread_getname_np(pthread_self(), p->os_name, sizeof p->os_name);
  p->ran = 1;
  if (p->exit_with_code) {
    p->seen_current->exit(p->seen_current, p->exit_code);
    p->after_exit = true;  // never reached: exit unwinds to the start routine
  }
}

TKThread *start(TKHandle *h, Probe &p, TKEvent *exit_event, const char *name, void *stack = nullptr,
                uint64_t size = 4 << 20) {
  // Static so that it outlives this call, whether or not the new thread has read it by then. All
  // calls share it, so a second start before the first thread has read its pair would give that
  // thread the wrong probe.
  static TKStartPair pair;
  pair = {stack, &p};
  TKThreadRequest req{};
  req.entry = probe_entry;
  req.start = &pair;
  req.exit_event = exit_event;
  req.stack_size = size;
  // The flag is set only for real memory. A test that wants the flag together with a null stack
  // has to build its request by hand.
  req.flags = stack ? TK_THREAD_STACK_SUPPLIED : 0;
  return h->create_thread(h, &req, nullptr, name);
}

TEST_F(qkrnThreads, RunsOnItsOwnStackAndPostsZeroAtTheEnd) {
  Probe p{h};
  TKEvent *done = h->create_event(h, nullptr, nullptr, "done");
  TKThread *t = start(h, p, done, "The ZYN System V9");
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(TK_KIND_THREAD, t->kind);
  EXPECT_EQ(TK_THREAD_CLIENT, t->thread_kind);
  // The kernel keeps all 17 characters. The system's own thread name has room for 16 bytes with
  // the terminator, so the probe sees a shorter one.
  EXPECT_STREQ("The ZYN System V9", t->name);
  void *objs[] = {t, done};
  // Flags of 0 ask for all objects, so afterwards the thread has ended and the exit code has been
  // posted.
  ASSERT_EQ(TK_OK, t->wait(t, 2, objs, nullptr, 0, 10000));
  int32_t code = 5;
  EXPECT_EQ(TK_OK, done->get_code(done, &code));
  EXPECT_EQ(0, code);
  EXPECT_EQ(t, p.seen_current);
  EXPECT_EQ(1u, p.seen_status);
  EXPECT_STREQ("The ZYN System ", p.os_name);  // the OS name is cut to 15 bytes
  EXPECT_NE(0u, t->os_thread);
  EXPECT_EQ(nullptr, h->current_thread(h));     // the main thread has no value
  EXPECT_EQ(TK_OK, t->release(t));
  EXPECT_EQ(TK_OK, done->release(done));
}

TEST_F(qkrnThreads, ExitOnASuppliedStackUnwindsAndPostsTheCode) {
  const size_t size = 1 << 20;
  // The 64 spare bytes make room for the shift of 3 below: the stack ends at offset 1048579 of
  // 1048640.
  std::vector<char> stack(size + 64);
  char *base = stack.data() + 3;  // not aligned: the kernel aligns it up
  Probe p{h};
  p.exit_with_code = true;
  p.exit_code = 37;
  TKEvent *done = h->create_event(h, nullptr, nullptr, nullptr);
  TKThread *t = start(h, p, done, "supplied", base, size);
  ASSERT_NE(nullptr, t);
  void *objs[] = {done};
  ASSERT_EQ(TK_OK, t->wait(t, 1, objs, nullptr, 0, 10000));
  int32_t code = 0;
  EXPECT_EQ(TK_OK, done->get_code(done, &code));
  EXPECT_EQ(37, code);
  EXPECT_FALSE(p.after_exit);
  EXPECT_GE(p.stack_address, reinterpret_cast<uintptr_t>(base));
  EXPECT_LT(p.stack_address, reinterpret_cast<uintptr_t>(base) + size);
  // The event can be posted while the thread is still running on the vector's memory. Only a wait
  // on the thread itself shows that the memory may be freed.
  void *tobj[] = {t};
  ASSERT_EQ(TK_OK, t->wait(t, 1, tobj, nullptr, 0, 10000));
  t->release(t);
  done->release(done);
}

TEST_F(qkrnThreads, NullStackMemoryGetsAKernelStack) {
  Probe p{h};
  TKStartPair pair{nullptr, &p};
  TKThreadRequest req{};
  req.entry = probe_entry;
  req.start = &pair;
  req.stack_size = 512 * 1024;
  req.flags = TK_THREAD_STACK_SUPPLIED;
  TKThread *t = h->create_thread(h, &req, nullptr, "fallback");
  ASSERT_NE(nullptr, t);
  void *objs[] = {t};
  ASSERT_EQ(TK_OK, t->wait(t, 1, objs, nullptr, 0, 10000));
  EXPECT_EQ(1, p.ran.load());
  t->release(t);
}

TEST_F(qkrnThreads, BadRequestsAreRefusedAndReported) {
  Probe p{h};
  TKStartPair pair{nullptr, &p};
  // Each case breaks one thing: the first has no entry but a good stack size, the second a good
  // entry but only 1024 bytes of stack.
  struct Case {
    void (*entry)(void *);
    uint64_t size;
  } cases[] = {{nullptr, 1 << 20}, {probe_entry, 1024}};
  for (const Case &c : cases) {
    RecordingJournal j;
    TKThreadRequest req{};
    req.entry = c.entry;
    req.start = &pair;
    req.stack_size = c.size;
    EXPECT_EQ(nullptr, h->create_thread(h, &req, j.journal(), "bad"));
    ASSERT_EQ(1u, j.reports.size());
    EXPECT_EQ(TK_E_INVALID, j.reports[0].status);
  }
  RecordingJournal j;
  EXPECT_EQ(nullptr, h->create_thread(h, nullptr, j.journal(), "bad"));
  EXPECT_EQ(0, p.ran.load());
}

TEST_F(qkrnThreads, ExitByAnotherThreadIsNotTheOwners) {
  Probe p{h};
  TKThread *t = start(h, p, nullptr, "other");
  ASSERT_NE(nullptr, t);
  void *objs[] = {t};
  ASSERT_EQ(TK_OK, t->wait(t, 1, objs, nullptr, 0, 10000));
  // The thread has ended but is not released, so t can still be called. The caller is the main
  // thread, and only the thread itself may use its exit.
  EXPECT_EQ(TK_E_NOTOWNER, t->exit(t, 3));
  t->release(t);
}

TEST_F(qkrnThreads, SetTaskValueNamesTheCurrentThread) {
  TKThreadBlock *tb = h->thread_block;
  int marker = 0;
  EXPECT_EQ(TK_OK, tb->set_task_value(tb, &marker));
  // The stored pointer comes back as it is. It does not point to a thread, so it may be compared
  // but not followed.
  EXPECT_EQ(reinterpret_cast<TKThread *>(&marker), h->current_thread(h));
  ASSERT_EQ(TK_OK, library().set_fail("tsd"));
  EXPECT_EQ(TK_E_TSD, tb->set_task_value(tb, nullptr));
  ASSERT_EQ(TK_OK, library().set_fail(""));
  // The marker is a local, so the value must be taken back before it goes out of scope. Other
  // tests also expect the main thread to have none.
  EXPECT_EQ(TK_OK, tb->set_task_value(tb, nullptr));
  EXPECT_EQ(nullptr, h->current_thread(h));
}

// ---- Waits -------------------------------------------------------------

class qkrnWait : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    for (auto &e : ev) {
      e = h->create_event(h, nullptr, nullptr, nullptr);
      ASSERT_NE(nullptr, e);
    }
  }
  void TearDown() override {
    for (auto &e : ev) e->release(e);
    KernelTest::TearDown();
  }
  TKEvent *ev[3] = {};
};

TEST_F(qkrnWait, AnyAndAll) {
  TKThread *w = h->default_wait;
  void *objs[] = {ev[0], ev[1], ev[2]};
  // Posted in the order 2, 1, so that an answer of 1 must come from the position in the array and
  // not from the order of posting.
  ev[2]->post(ev[2], 0);
  ev[1]->post(ev[1], 0);
  uint32_t out = 99;
  EXPECT_EQ(TK_OK, w->wait(w, 3, objs, &out, TK_WAIT_ANY, 0));
  EXPECT_EQ(1u, out);  // the lowest signalled index
  out = 99;
  EXPECT_EQ(TK_E_TIMEOUT, w->wait(w, 3, objs, &out, 0, 30));
  EXPECT_EQ(99u, out);  // untouched on time-out
  ev[0]->post(ev[0], 0);
  // Events 1 and 2 are still posted after the earlier waits, because a wait does not use up a
  // post. With event 0 added all three are ready, and the output is then the number of objects, 3,
  // instead of an index.
  EXPECT_EQ(TK_OK, w->wait(w, 3, objs, &out, 0, 0));
  EXPECT_EQ(3u, out);
}

TEST_F(qkrnWait, WakesWhenAnotherThreadPosts) {
  struct Arg {
    TKEvent *e;
  } arg{ev[0]};
  pthread_t poster;
  ASSERT_EQ(0, pthread_create(
                   &poster, nullptr,
                   [](void *a) -> void * {
                     // Gives the main thread time to enter the wait, so that the post has to wake
                     // it.
                     usleep(50000);
                     static_cast<Arg *>(a)->e->post(static_cast<Arg *>(a)->e, 4);
                     return nullptr;
                   },
                   &arg));
  void *objs[] = {ev[0]};
  EXPECT_EQ(TK_OK, h->default_wait->wait(h->default_wait, 1, objs, nullptr, TK_WAIT_ANY, 0));
  // The wait can return while the poster is still inside post, so it is joined before arg and the
  // event go away.
  pthread_join(poster, nullptr);
}

TEST_F(qkrnWait, RefusesBadArguments) {
  TKThread *w = h->default_wait;
  void *objs[] = {ev[0], h->default_pool};
  EXPECT_EQ(TK_E_INVALID, w->wait(w, 0, objs, nullptr, 0, 10));
  EXPECT_EQ(TK_E_INVALID, w->wait(w, 1, nullptr, nullptr, 0, 10));
  // One unsuitable object spoils the whole call, even when any single object would be enough.
  EXPECT_EQ(TK_E_INVALID, w->wait(w, 2, objs, nullptr, TK_WAIT_ANY, 10));
  void *self[] = {w};  // the default wait object is not waitable
  EXPECT_EQ(TK_E_INVALID, w->wait(w, 1, self, nullptr, 0, 10));
}

TEST_F(qkrnWait, CountersMoveOnlyWhileCounting) {
  Boot({{"QKRN_COUNTERS", "1"}});
  // Created after the new boot, so that it belongs to the kernel whose counters are read.
  TKEvent *e = h->create_event(h, nullptr, nullptr, nullptr);
  e->post(e, 0);
  void *objs[] = {e};
  ASSERT_EQ(TK_OK, h->default_wait->wait(h->default_wait, 1, objs, nullptr, 0, 0));
  EXPECT_EQ(1u, h->thread_block->waits_completed);
  // With counting switched off the second wait still succeeds but leaves the counter at 1.
  h->mem_stats->flags &= ~TK_STATS_COUNTING;
  ASSERT_EQ(TK_OK, h->default_wait->wait(h->default_wait, 1, objs, nullptr, 0, 0));
  EXPECT_EQ(1u, h->thread_block->waits_completed);
  e->release(e);
}

}  // namespace

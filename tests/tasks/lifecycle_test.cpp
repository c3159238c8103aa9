// The life of a task beyond the simple cases: unwinding a self-deletion to
// the entry frame, never-started tasks handed to the event task, inherited
// end exits, posts that first wake the event task, dispatch holds, the
// event query, split tasks that post and wait in thread mode.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "nls.h"
#include "options_services.h"
#include "process.h"
#include "rc_tasks.h"
#include "task_fixture.h"

namespace tasktest {
namespace {

int32_t delete_while_armed(int32_t, void **) {
  note("armed");
  wtselfo()->deletion_jump_armed = 1;
  wtdelet(kSelf, 0, 0);
  note("not reached");
  return 0;
}

using Lifecycle = BothModes;

TEST_P(Lifecycle, ASelfDeletionUnderAFaultHandlerUnwindsToTheEntryFrame) {
  ECB end{};
  TCB *t = spawn("ARMED", delete_while_armed, 5, 0, nullptr, &end);
  ASSERT_NE(nullptr, t);
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(joined(), "armed");
  EXPECT_EQ(RC_TASK_WARNING, end.code);
}

int32_t quiet(int32_t, void **) { return 0; }

TEST_P(Lifecycle, ChildrenInheritTheEndExitsAtStart) {
  static int exits = 0;
  exits = 0;
  wtetxr(kSelf, [](int32_t, TCB *) { ++exits; });
  wtecxr(kSelf, [](int32_t, TCB *) { exits += 10; });
  ECB end{};
  TCB *t = spawn("HEIR", quiet, 5, 0, nullptr, &end);
  ASSERT_NE(nullptr, t);
  wtetxr(kSelf, nullptr);
  wtecxr(kSelf, nullptr);
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(11, exits);
}

TCB *g_never = nullptr;
int32_t delete_the_never_started(int32_t, void **) {
  EXPECT_EQ(0, wtdelet(g_never, 0, 0));  // waits until the event task deleted it
  note(g_never->state == TASK_ZOMBIE ? "deleted" : "still there");
  return 0;
}

TEST_P(Lifecycle, ANeverStartedTaskGoesToTheEventTaskWhenThereIsOne) {
  TCB *event = nullptr, *t = nullptr;
  ASSERT_EQ(0, wtcreat(&event, "EVENTTSK", 8, kSelf, WTCREAT_SYSTEM));
  tmb_.event_task = event;
  ASSERT_EQ(0, wtcreat(&t, "NEVER", 5, kSelf, 0));
  g_never = t;
  ECB end{};
  ASSERT_NE(nullptr, spawn("DELETER", delete_the_never_started, 5, 0, nullptr, &end));
  vtdoit();  // the deleter asks and waits on the task's deletion
  EXPECT_EQ(0, end.posted);
  EXPECT_EQ(TASK_DELETE, t->state);
  EXPECT_EQ(tmb_.deletion_queue, t);
  EXPECT_TRUE(tmb_.flags & TM_EVENT_WORK);
  EXPECT_TRUE(t->end_flags & TASK_END_NEVER_STARTED);
  // The event task deletes it in place; that releases the deleter.
  tmb_.deletion_queue = nullptr;
  gcb_.running_tcb = event;
  ht_set_thread_tcb(event);
  EXPECT_EQ(0, wtdelet(t, 0, 1));
  EXPECT_EQ(TASK_ZOMBIE, t->state);
  gcb_.running_tcb = main();
  ht_set_thread_tcb(main());
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(joined(), "deleted");
  tmb_.event_task = nullptr;
  EXPECT_EQ(0, wtdelet(event, 0, 0));
}

TEST_P(Lifecycle, AnExternalPostEcbWakesTheEventEcbFirst) {
  ECB e{};
  e.flags = ECB_EXTERNAL_POST;
  tmb_.event_ecb = ECB{};
  EXPECT_EQ(0, wtgpost(&e, 9));
  EXPECT_EQ(1, tmb_.event_ecb.posted);
  EXPECT_EQ(0, tmb_.event_ecb.code);
  EXPECT_EQ(9, e.code);
}

TEST_P(Lifecycle, ADispatchHoldKeepsTheProcessor) {
  ECB end{};
  ASSERT_NE(nullptr, spawn("HELD", quiet, 1, 0, nullptr, &end));
  tmb_.no_dispatch = 1;
  vtdoit();
  EXPECT_EQ(0, end.posted);
  EXPECT_EQ(main(), wtselfo());
  tmb_.no_dispatch = 0;
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
}

TEST_P(Lifecycle, EventQueryCountsReadyTasksAboveTheIdleQueue) {
  EXPECT_EQ(0, wteevnt());
  TCB *t = nullptr;
  ASSERT_EQ(0, wtcreat(&t, "Q", 1, kSelf, 0));
  t->state = TASK_WAITING;
  t->priority = 9;
  vvtinsq(t);
  EXPECT_EQ(0, wteevnt() & (t->state == TASK_READY ? 1 : 0));
  tmb_.async_wait_count = 1;
  EXPECT_EQ(1, wteevnt());
  tmb_.async_wait_count = 0;
  vvtremq(t);
  t->state = TASK_NOT_INIT;
  EXPECT_EQ(0, wtdelet(t, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Modes, Lifecycle, ::testing::Bool(), mode_name);

// Fatal stops write their text through the option services' log hook.
void log_to_stderr(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

void fatal_text_to_stderr() {
  VyNeighbours vy{};
  vy.log_error = log_to_stderr;
  vy_set_neighbours(&vy);
}

using LifecycleDeathTest = TaskTest;

TEST_F(LifecycleDeathTest, AWaitUnderADispatchHoldStopsTheProcess) {
  EXPECT_DEATH(
      {
        fatal_text_to_stderr();
        tmb_.no_dispatch = 1;
        ECB never{};
        ECB *v[] = {&never};
        int32_t index = -1;
        wtgwait(&index, 1, 1, v);
      },
      "WTFORBID");
}

TEST_F(LifecycleDeathTest, AWaitWithNothingElseToRunIsFatalInContextMode) {
  EXPECT_DEATH(
      {
        fatal_text_to_stderr();
        ECB never{};
        ECB *v[] = {&never};
        int32_t index = -1;
        wtgwait(&index, 1, 1, v);
      },
      "No task is ready to run");
}

// With the national-language extension the initialiser keeps transcoders
// between the host's Latin-1 and kernel text.
class WithLanguageSupport : public TaskTest {
 protected:
  WithLanguageSupport() : TaskTest(false, {{"TKPATH", zyntest::root_dir()}}) {}
};

TEST_F(WithLanguageSupport, InitialisationKeepsBothTranscoders) {
  auto *nls = nls_extension(kernel_.get());
  if (!nls) GTEST_SKIP() << "no national-language extension in the installation root";
  TranscodePipeline *probe = nls->NLSTPCreateToTKChar(nls, 29, 0, nullptr);
  if (!probe) GTEST_SKIP() << "the extension makes no transcoder here";
  probe->release(probe);
  ASSERT_NE(nullptr, tmb_.to_kernel_text);
  ASSERT_NE(nullptr, tmb_.from_kernel_text);
  auto *to = static_cast<TranscodePipeline *>(tmb_.to_kernel_text);
  auto *from = static_cast<TranscodePipeline *>(tmb_.from_kernel_text);
  char32_t text[4] = {};
  uint64_t written = 0;
  ASSERT_EQ(TK_OK, to->transcode(to, "A\xE9", 2, text, sizeof text, &written, 0));
  EXPECT_EQ(U'A', text[0]);
  EXPECT_EQ(U'\u00E9', text[1]);
  char back[4] = {};
  ASSERT_EQ(TK_OK, from->transcode(from, text, 2 * sizeof(char32_t), back, sizeof back, &written, 0));
  EXPECT_EQ(std::string("A\xE9"), std::string(back, 2));
  to->release(to);
  from->release(from);
}

class SplitThreads : public TaskTest {
 protected:
  SplitThreads() : TaskTest(true) {}
};

ECB from_split, to_split;
int32_t split_poster(int32_t, void **) {
  wtsplit();
  // Outside the scheduler: post to MAIN, then wait for MAIN's answer on the
  // run condition.
  wtgpost(&from_split, 1);
  ECB *v[] = {&to_split};
  int32_t index = -1;
  wtgwait(&index, 1, 1, v);
  wtjoin();
  note("joined");
  return 0;
}

TEST_F(SplitThreads, ASplitTaskPostsAndWaitsOutsideTheScheduler) {
  from_split = to_split = ECB{};
  ECB end{};
  ASSERT_NE(nullptr, spawn("SPLIT", split_poster, 5, 0, nullptr, &end));
  ECB *v[] = {&from_split};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(1, tmb_.split_count);
  wtgpost(&to_split, 2);
  ECB *e[] = {&end};
  ASSERT_EQ(0, wtgwait(&index, 1, 1, e));
  EXPECT_EQ(joined(), "joined");
  EXPECT_EQ(0, tmb_.split_count);
}

TEST_F(SplitThreads, ADeletedTasksThreadEnds) {
  if (emulated()) GTEST_SKIP() << "the emulator keeps threads of its own";
  int before = count_threads();
  for (int round = 0; round < 20; ++round) {
    ECB end{};
    ASSERT_NE(nullptr, spawn("SHORT", quiet, 5, 0, nullptr, &end));
    ECB *v[] = {&end};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  }
  // Detached threads end just after their hand-over.
  int after = count_threads();
  for (int i = 0; i < 200 && after > before; ++i) {
    usleep(10000);
    after = count_threads();
  }
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace tasktest

namespace tasktest {
namespace {

int32_t count_run(int32_t, void **argv) {
  ++*static_cast<int *>(argv[0]);
  vtdoit();
  ++*static_cast<int *>(argv[0]);
  return 0;
}

using Growth = BothModes;

// More tasks than the TCB pool's first cells, all alive at once, each run to
// its end; then as many again on the recycled cells.
TEST_P(Growth, ManyTasksGrowTheTcbPoolAndComeBack) {
  constexpr int kTasks = 35;
  for (int round = 0; round < 2; ++round) {
    int runs = 0;
    void *argv[] = {&runs};
    std::vector<ECB> ends(kTasks);
    std::vector<ECB *> v;
    for (ECB &e : ends) {
      ASSERT_NE(nullptr, spawn("MANY", count_run, 5, 1, argv, &e));
      v.push_back(&e);
    }
    EXPECT_EQ(kTasks, gcb_.ready_count);
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, kTasks, kTasks, v.data()));
    EXPECT_EQ(2 * kTasks, runs);
    vtdoit();
    EXPECT_EQ(nullptr, tmb_.release_list);
    EXPECT_LE(ring().size(), 2u);  // MAIN and the kernel task
  }
}

// More work nodes than the work pool's first cells.
TEST_P(Growth, ManyWorkRegistrationsGrowTheWorkPool) {
  constexpr int kNodes = 70;
  std::vector<ECB> ecbs(kNodes);
  auto routine = [](void *, ECB *) { return 0; };
  for (ECB &e : ecbs) ASSERT_EQ(0, wtreg(kSelf, &e, nullptr, 2, routine));
  for (ECB &e : ecbs) EXPECT_TRUE(e.flags & ECB_OWNER_RUN);
  for (ECB &e : ecbs) ASSERT_EQ(0, wtunreg(kSelf, &e));
  for (ECB &e : ecbs) EXPECT_EQ(nullptr, e.waiter);
  EXPECT_EQ(nullptr, main()->work_registrations);
}

INSTANTIATE_TEST_SUITE_P(Modes, Growth, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest

// Task execution on contexts and threads: stack blocks and guard pages, the
// fill pattern, the end of a task whose entry returns, the release of a
// deleted task's stack by the next task, one thread per task.
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "options_message_vector.h"
#include "options_services.h"
#include "qkrn.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "task_fixture.h"
#include "log_lines.h"

namespace tasktest {
namespace {

TEST(StackBlocks, SizeIsTheMinimumStackRoundedToABlock) {
  struct Case {
    int64_t min_stack;
    uint64_t block;
  } cases[] = {{0, 0x400000},        {65536, 0x400000},         {0x400000, 0x400000},
               {0x400001, 0x420000}, {5000000, 5111808},        {-5, 0x400000},
               {0x7FFFFFFF, 0x80000000}};
  for (const Case &c : cases) EXPECT_EQ(c.block, vt_stack_block_size(c.min_stack)) << c.min_stack;
}

uint64_t stack_blocks_in_use() {
  auto *pool = static_cast<TKPool *>(main_task_of_test()->ring_next ? v_global_gcb_anchor->task_block->stack_pool
                                                                      : nullptr);
  if (!pool) return 0;
  uint64_t out[3] = {};
  pool->info(pool, 4, out);
  return out[2];
}

int32_t return_at_once(int32_t, void **) {
  note("ran");
  return 0;
}

using Execution = BothModes;

TEST_P(Execution, ATaskWhoseEntryReturnsIsDeletedWithCodeZero) {
  ECB end{};
  end.code = 77;
  TCB *t = spawn("RET", return_at_once, 5, 0, nullptr, &end);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(TASK_READY, t->state);
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(1, end.posted);
  EXPECT_EQ(0, end.code);
  EXPECT_EQ(joined(), "ran");
  // The next dispatch (MAIN's own resumption) released the zombie.
  vtdoit();
  EXPECT_EQ(nullptr, tmb_.release_list);
  EXPECT_EQ(0u, stack_blocks_in_use());
  for (TCB *r : ring()) EXPECT_NE(r, t);
}

int32_t start_waiter(int32_t, void **) {
  note("started");
  return 0;
}

TEST_P(Execution, TheEntryWaitsForItsStartEcb) {
  ECB start{}, end{};
  ASSERT_NE(nullptr, spawn("START", start_waiter, 5, 0, nullptr, &end, &start));
  for (int i = 0; i < 3; ++i) vtdoit();
  EXPECT_EQ(joined(), "");
  wtgpost(&start, 0);
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(joined(), "started");
}

// The host thread each task ran on. Counting the process's threads instead
// also counted threads of earlier tests still on their way out.
std::vector<pid_t> task_threads;

int32_t note_thread_and_wait(int32_t, void **argv) {
  task_threads.push_back(gettid());
  ECB *v[] = {static_cast<ECB *>(argv[0])};
  int32_t index = -1;
  wtgwait(&index, 1, 1, v);
  return 0;
}

TEST_P(Execution, ThreadModeGivesEveryTaskAThread) {
  task_threads.clear();
  std::vector<ECB> go(3), ends(3);
  std::vector<void *> argv(3);
  for (size_t i = 0; i < 3; ++i) {
    argv[i] = &go[i];
    ASSERT_NE(nullptr, spawn("T", note_thread_and_wait, 5, 1, &argv[i], &ends[i]));
  }
  vtdoit();
  const pid_t mine = gettid();
  ASSERT_EQ(3u, task_threads.size());
  std::set<pid_t> distinct(task_threads.begin(), task_threads.end());
  if (thread_mode_) {
    EXPECT_EQ(3u, distinct.size()) << "a thread for each task";
    EXPECT_EQ(0u, distinct.count(mine)) << "none of them the creator's";
  } else {
    EXPECT_EQ(std::set<pid_t>{mine}, distinct) << "every task on the one host thread";
  }
  for (ECB &e : go) wtgpost(&e, 0);
  std::vector<ECB *> v{&ends[0], &ends[1], &ends[2]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 3, 3, v.data()));
}

// A task that ends inside a call leaves its frames behind: nothing of
// them runs after its deletion, in thread mode no more than on a switched
// context. Its thread leaves without unwinding them; the clean-ups of an
// ended task's frames would touch what the deletion already freed.
std::atomic<int> frame_cleanups{0};
std::atomic<pid_t> ender_thread{0};
struct FrameCleanup {
  ~FrameCleanup() { frame_cleanups.fetch_add(1); }
};
int32_t end_inside_a_frame(int32_t, void **) {
  ender_thread = gettid();
  FrameCleanup cleanup;
  wtdelet(wtselfo(), 0, 0);
  return 0;
}

// True once the thread `tid` of this process has left, looked at every
// millisecond for at most ten seconds.
bool thread_left(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid);
  for (int tries = 0; tries < 10000; ++tries) {
    if (access(path.c_str(), F_OK) != 0) return true;
    poll(nullptr, 0, 1);
  }
  return false;
}

TEST_P(Execution, AnEndedTasksFramesAreAbandonedNotUnwound) {
  frame_cleanups = 0;
  ECB end{};
  ASSERT_NE(nullptr, spawn("ENDER", end_inside_a_frame, 5, 0, nullptr, &end));
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  if (thread_mode_) {
    ASSERT_NE(gettid(), ender_thread.load());
    ASSERT_TRUE(thread_left(ender_thread)) << "the ended task's thread left";
  }
  vtdoit();
  EXPECT_EQ(0, frame_cleanups.load());
}

INSTANTIATE_TEST_SUITE_P(Modes, Execution, ::testing::Bool(), mode_name);

// Context mode: stacks of their own, fenced by guard pages.
using ContextStacks = TaskTest;

TCB *stack_owner = nullptr;
int32_t park(int32_t, void **argv) {
  stack_owner = wtselfo();
  ECB *v[] = {static_cast<ECB *>(argv[0])};
  int32_t index = -1;
  wtgwait(&index, 1, 1, v);
  return 0;
}

TEST_F(ContextStacks, StacksHaveGuardPagesAndTheFillPattern) {
  for (int fill : {0, 1}) {
    tmb_.stack_fill = fill;
    ECB go{}, end{};
    void *argv[] = {&go};
    TCB *t = spawn("PARKED", park, 5, 1, argv, &end);
    ASSERT_NE(nullptr, t);
    vtdoit();
    ASSERT_EQ(stack_owner, t);
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(t->stack_base, t->stack_block + page);
    EXPECT_EQ(t->stack_size, vt_stack_block_size(tmb_.min_stack) - 2 * page);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t->stack_block) % page, 0u);
    EXPECT_EQ(fill ? 0xA1A1A1A1A1A1A1A1ull : 0ull, t->stack_fill);
    if (fill) {
      EXPECT_EQ(static_cast<uint8_t>(t->stack_base[0]), 0xA1);
      EXPECT_EQ(static_cast<uint8_t>(t->stack_base[t->stack_size / 2]), 0xA1);
    }
    if (!emulated()) {
      // The kernel's view: an inaccessible page on each side of the stack.
      std::ifstream maps("/proc/self/maps");
      std::string line;
      auto low = reinterpret_cast<uintptr_t>(t->stack_block);
      auto high = reinterpret_cast<uintptr_t>(t->stack_base + t->stack_size);
      bool below = false, above = false;
      while (std::getline(maps, line)) {
        uintptr_t from = 0, to = 0;
        char perms[5] = {};
        if (sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3) continue;
        if (from <= low && low < to) below = std::string(perms) == "---p";
        if (from <= high && high < to) above = std::string(perms) == "---p";
      }
      EXPECT_TRUE(below);
      EXPECT_TRUE(above);
    }
    wtgpost(&go, 0);
    ECB *v[] = {&end};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  }
}

char *touch_address = nullptr;
int32_t touch_and_wait(int32_t, void **argv) {
  TCB *self = wtselfo();
  touch_address = argv[0] ? self->stack_base - 1 : self->stack_base + self->stack_size;
  *reinterpret_cast<volatile char *>(touch_address) = 1;
  return 0;
}

std::vector<std::string> &report = zyntest::log_lines();

TEST_F(ContextStacks, StackReportListsEveryTaskWithItsParent) {
  MessageVector mv{};
  mv.slot[kMvRebLog] = reinterpret_cast<void *>(&zyntest::record_log_line);
  gcb_.message_vector = &mv;
  tmb_.kernel_reb = nullptr;
  EXPECT_EQ(RC_NOMEM, vtcde());  // no kernel REB to build the table in
  tmb_.kernel_reb = &reb_;
  ECB go{}, end{};
  void *argv[] = {&go};
  TCB *t = spawn("A-VERY-LONG-TASK-NAME-INDEED", park, 5, 1, argv, &end);
  ASSERT_NE(nullptr, t);
  vtdoit();
  report.clear();
  ASSERT_EQ(0, vtcde());
  size_t tasks = ring().size();
  ASSERT_EQ(report.size(), 3 + 2 * tasks + 1);
  EXPECT_EQ(report[0], "+--------------------+-----------+-----------+--------------------+");
  EXPECT_EQ(report[1], "|      TaskName      | StackAddr |   Size    |       Parent       |");
  EXPECT_EQ(report[3].substr(0, 22), "|MAIN                |");
  EXPECT_EQ(report[3].substr(report[3].size() - 22), "|                    |");
  const std::string &last = report[3 + 2 * (tasks - 1)];
  EXPECT_EQ(last.substr(0, 22), "|A-VERY-LONG-TASK-NAM|");
  EXPECT_EQ(last.substr(last.size() - 22), "|MAIN                |");
  uint64_t kib = 0;  // MAIN's stack is counted too
  for (TCB *x : ring()) kib += x->stack_size / 1024;
  EXPECT_EQ(report.back(), "Stacks = " + std::to_string(tasks) + "  Size = " + std::to_string(kib) + "K");
  wtgpost(&go, 0);
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  gcb_.message_vector = nullptr;
}

using ContextStacksDeathTest = TaskTest;

TEST_F(ContextStacksDeathTest, WritingBelowOrAboveTheStackFaults) {
  for (bool below : {true, false}) {
    void *argv[] = {below ? kSelf : nullptr};
    EXPECT_DEATH(
        {
          ECB end{};
          spawn("TOUCH", touch_and_wait, 5, 1, argv, &end);
          ECB *v[] = {&end};
          int32_t index = -1;
          wtgwait(&index, 1, 1, v);
          fprintf(stderr, "survived\n");
          _exit(0);
        },
        "")
        << (below ? "below" : "above");
  }
}

}  // namespace
}  // namespace tasktest

namespace tasktest {
namespace {

// Without a stack block the start fails with the stack's code and the task
// stays created, not started; once blocks come again it starts.
TEST_F(ContextStacks, AMissingStackBlockLeavesTheTaskNotStarted) {
  ASSERT_EQ(TK_OK, zyntest::kernel_set_fail("alloc:Stack Block pool"));
  TCB *t = nullptr;
  ASSERT_EQ(0, wtcreat(&t, "NOSTACK", 7, reinterpret_cast<void *>(1), 0));
  images_.push_back(TestImage{return_at_once});
  ECB end{};
  EXPECT_EQ(RC_NOMEM, wtmerge(t, &images_.back(), nullptr, nullptr, &end, 0, nullptr, &reb_));
  EXPECT_EQ(TASK_NOT_INIT, t->state);
  EXPECT_EQ(nullptr, t->stack_block);
  EXPECT_EQ(0, gcb_.ready_count);
  ASSERT_EQ(TK_OK, zyntest::kernel_set_fail(""));
  ASSERT_EQ(0, wtmerge(t, &images_.back(), nullptr, nullptr, &end, 0, nullptr, &reb_));
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
  EXPECT_EQ(joined(), "ran");
}

// SETJMP off (as the option service answers it) chooses thread mode in the
// three places that tell it; on, or unreadable, leaves context mode.
TEST(TaskMode, SetjmpChoosesTheMode) {
  GCB g{};
  TaskManagerBlock b{};
  g.task_block = &b;
  v_global_gcb_anchor = &g;
  double setjmp_on = 1;
  bool threads = wyrnget("SETJMP", 6, 0, 0, 0, &setjmp_on, nullptr) == 0 && setjmp_on == 0;
  EXPECT_EQ(0, vtusethr());
  EXPECT_EQ(threads ? 1u : 0u, g.thread_mode);
  EXPECT_EQ(threads ? 1 : 0, b.thread_mode);
  EXPECT_EQ(threads ? TM_THREAD_MODE : 0, b.flags & TM_THREAD_MODE);
  v_global_gcb_anchor = nullptr;
}

}  // namespace
}  // namespace tasktest

// The wait for a host command's child inside the kernel's wait bracket, as
// the shell escape makes it: once the task manager runs only the calling
// task waits, and the other tasks go on; under BATCHDRIVER the process
// sleep-polls.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "children_internal.h"
#include "children_test_support.h"
#include "kernelhelp.h"
#include "supervisor_harness.h"
#include "tasks_unix_signals.h"

namespace {

using childtest::self;
using Clock = std::chrono::steady_clock;

int32_t child_to_end = 0;
bool helper_ran = false;

// Ends the child the test task waits for: it can only run while that task
// waits as a task.
int32_t end_the_child(int32_t, void **) {
  helper_ran = true;
  kill(child_to_end, SIGTERM);
  return 0;
}

int32_t start_child(const char *command) {
  int32_t pid = 0;
  const int32_t rc = hzexec(nullptr, command, static_cast<int32_t>(strlen(command)), 0, nullptr, 0, 0, nullptr, &pid,
                            nullptr, nullptr, nullptr, nullptr);
  return rc == 0 ? pid : -1;
}

int32_t bracketed_wait(int32_t pid) {
  tktConfigureSignals(nullptr, TK_SIGNALS_CHILD_WAIT_BEGIN);
  const int32_t status = ht_waitforpid(pid);
  tktConfigureSignals(nullptr, TK_SIGNALS_CHILD_WAIT_END);
  return status;
}

TEST(TaskChildWait, OtherTasksRunWhileATaskWaitsForItsChild) {
  ASSERT_TRUE(zyntest::in_supervisor());
  helper_ran = false;
  child_to_end = start_child("sleep 20");
  ASSERT_GT(child_to_end, 0);
  TCB *helper = nullptr;
  ASSERT_EQ(0, vtcrtsk(self(), "ENDER", end_the_child, 5, 0, &helper));
  ASSERT_NE(nullptr, helper);
  const auto began = Clock::now();
  // A wait that stopped every task would see the sleep end by itself, 20 s on.
  const int32_t status = bracketed_wait(child_to_end);
  EXPECT_TRUE(helper_ran);
  EXPECT_EQ(SIGTERM, status & 0x7F);
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
  kill(child_to_end, SIGKILL);
}

TEST(TaskChildWait, ExitStatusInBothModes) {
  ASSERT_TRUE(zyntest::in_supervisor());
  TaskManagerBlock *b = v_global_gcb_anchor->task_block;
  const int32_t saved = b->batchdriver_mode;
  // 1: the task waits; 2: BATCHDRIVER's sleep-poll.
  for (int32_t mode : {1, 2}) {
    b->batchdriver_mode = mode;
    const int32_t pid = start_child("sh -c 'exit 7'");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(7 << 8, bracketed_wait(pid)) << "mode " << mode;
    // A child that is no longer there (reaped above): as the host's wait
    // answers. (The sleep-poll counts it as ended with status 0.)
    if (mode == 1) { EXPECT_EQ(-1, bracketed_wait(pid)); }
  }
  b->batchdriver_mode = saved;
}

// The kernel's status of a child, read once as a wait begins: the child
// ends just after that read, whose answer says it still runs. The wait must
// already be registered then, so that the child check its end raises posts
// it; the read records whether it was.
struct FirstRead {
  int32_t pid = 0;
  int reads = 0;
  bool wait_registered = false;
  bool routine_installed = false;
};
FirstRead first_read;
int32_t (*kernel_pid_status)(TKChildOps *, int32_t, int32_t *) = nullptr;

int32_t status_read_just_before_the_end(TKChildOps *ops, int32_t pid, int32_t *wstatus) {
  if (pid != first_read.pid || first_read.reads++ > 0) return kernel_pid_status(ops, pid, wstatus);
  first_read.wait_registered = zyn::children::waits_for(pid);
  first_read.routine_installed = zyn::children::sigchld_routine_installed();
  kill(pid, SIGKILL);
  siginfo_t ended{};
  waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
  return TK_PID_RUNNING;
}

TEST(TaskChildWait, AChildEndingJustAfterItsStatusIsReadEndsTheWait) {
  ASSERT_TRUE(zyntest::in_supervisor());
  TaskManagerBlock *b = v_global_gcb_anchor->task_block;
  const int32_t saved = b->batchdriver_mode;
  b->batchdriver_mode = 1;
  const int32_t pid = start_child("sleep 20");
  ASSERT_GT(pid, 0);
  TKChildOps *ops = Exported_TKHandle->child_ops;
  kernel_pid_status = ops->pid_status;
  first_read = FirstRead{pid};
  ops->pid_status = status_read_just_before_the_end;
  const int32_t status = bracketed_wait(pid);
  ops->pid_status = kernel_pid_status;
  b->batchdriver_mode = saved;
  EXPECT_EQ(SIGKILL, status & 0x7F);
  EXPECT_TRUE(first_read.wait_registered) << "the status was read before the wait was registered";
  EXPECT_TRUE(first_read.routine_installed) << "the status was read before the SIGCHLD routine was installed";
  EXPECT_FALSE(zyn::children::waits_for(pid)) << "the ended wait left its slot";
}

}  // namespace

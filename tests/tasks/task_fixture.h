// Shared fixture of the task-manager tests: a global control block with the
// memory manager and the stand-in kernel booted, the task manager started in
// context or thread mode, a test REB, and images whose entry and stack the
// test chooses. Tasks record what they do in one journal.
#pragma once
#include <cfenv>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "kernel_loader.h"
#include "memory_gcb.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace tasktest {

// The task argument that names the calling task.
inline void *const kSelf = reinterpret_cast<void *>(1);

// An image as the test's image hooks read it.
struct TestImage {
  TaskEntry entry;
  int64_t stack_request = 1;
};

struct Relay;

class TaskTest : public ::testing::Test {
 protected:
  // With system_tasks the task manager makes IDLETASK, EVENTTSK and
  // WORKTASK as the supervisor does, and the test ends with vtterm.
  explicit TaskTest(bool thread_mode = false, const std::map<std::string, std::string> &kernel_controls = {},
                    bool system_tasks = false)
      : thread_mode_(thread_mode), system_tasks_(system_tasks), kernel_(kernel_controls) {}
  void SetUp() override;
  void TearDown() override;

  // Creates and starts a task under the running task; null on failure.
  TCB *spawn(const char *name, TaskEntry entry, int32_t priority = kDefaultPriority, int32_t argc = 0,
             void **argv = nullptr, ECB *end = nullptr, ECB *start = nullptr, int32_t flags = 0);
  // Starts the relay's two tasks ("RELAYA", "RELAYB") under the running
  // task.
  bool start_relay(Relay &relay, int32_t priority = kDefaultPriority);
  // Lets every other task run until only MAIN (and the kernel task) are left.
  void drain();
  TaskManagerBlock *b() { return &tmb_; }
  TCB *main() { return static_cast<TCB *>(tmb_.main_tcb); }
  // Tasks on the ring, MAIN first.
  std::vector<TCB *> ring();

  bool thread_mode_;
  bool system_tasks_;
  zyntest::BootedKernel kernel_;
  GCB gcb_{};
  VM_GCB vm_{};
  TaskManagerBlock tmb_{};
  alignas(16) uint8_t main_tcb_[kMainTcbBytes]{};
  REB reb_{};
  fenv_t float_env_{};  // the test thread's floating-point modes at the start
  REB host_reb_{};
  std::vector<TestImage> images_;
  VtNeighbours hooks_{};
};

// Two tasks that hand the processor back and forth, each waiting on one ECB
// the other posts, until `until` is posted or `max_rounds` rounds have run.
// `each_round`, when set, runs in the first task before each round (and
// may lower max_rounds to stop it). The relay ends when both ends are
// posted.
struct Relay {
  ECB *until = nullptr;
  long max_rounds = 0;
  void (*each_round)(Relay &relay) = nullptr;
  long rounds = 0;
  bool finished = false;
  ECB ping{}, pong{};
  ECB ends[2]{};
  void *argv[1] = {this};
};
// Context and thread mode.
class BothModes : public TaskTest, public ::testing::WithParamInterface<bool> {
 protected:
  BothModes() : TaskTest(GetParam()) {}
};
std::string mode_name(const ::testing::TestParamInfo<bool> &info);

// Context and thread mode with the system tasks.
class SystemTasks : public TaskTest, public ::testing::WithParamInterface<bool> {
 protected:
  SystemTasks() : TaskTest(GetParam(), {}, true) {}
};
// The task of that name on the ring, or null.
TCB *task_named(const char *name);

// The journal tasks write while they run, in running order.
std::vector<std::string> &journal();
void note(const std::string &line);
std::string joined();
// True under the emulator.
bool emulated();
// MAIN of the running test.
TCB *main_task_of_test();
// Threads of this process now (/proc/self/task).
int count_threads();

}  // namespace tasktest

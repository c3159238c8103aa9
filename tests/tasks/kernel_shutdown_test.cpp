// The supervisor's orderly end of the main image, in a booted supervisor:
// an attention makes EVENTTSK send the kernel REB's queue the shutdown
// request, and the main image, waiting for it once the tests are over,
// ends in order. The process's exit code 0 is the proof: without the
// request the main image would wait for ever (and the test time out), and
// a failed test would end the process with 1 before the wait.
#include <gtest/gtest.h>

#include "base_gcb.h"
#include "supervisor_harness.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace tasktest {
namespace {

constexpr int kPollMilliseconds = 10;
constexpr int kPolls = 6000;

TEST(KernelShutdown, AnAttentionIsForwardedToTheKernelQueue) {
  ASSERT_TRUE(zyntest::in_supervisor());
  TaskManagerBlock *b = v_global_gcb_anchor->task_block;
  ASSERT_EQ(wtselfo(), b->kernel_task);
  ASSERT_EQ(nullptr, b->server_record);
  ASSERT_EQ(0, b->attention_count);
  b->attention_count = 1;
  wtgpost(&b->event_ecb, 0);
  // EVENTTSK takes the attention back once the request is sent; a failed
  // lookup or send would raise it again.
  for (int i = 0; i < kPolls && b->attention_count != 0; ++i) wttimer(kPollMilliseconds, 0, nullptr);
  EXPECT_EQ(0, b->attention_count);
  // This task still runs: the first forwarding is a message, not the end
  // signal.
  EXPECT_EQ(wtselfo(), b->kernel_task);
}

}  // namespace
}  // namespace tasktest

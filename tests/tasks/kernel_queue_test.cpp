// The main image's kernel queue (outside/modules/zyncorva/kernel_queue.cpp)
// among the test's tasks: registered for the running task's REB, found
// through the lookup only by its name and kind, and waited on until the
// shutdown request arrives, every other message taken and dropped (a
// synchronous one completed, so that its sender goes on).
#include <cstring>
#include <string>
#include <vector>

#include "kernel_queue.h"
#include "msgq_fixture.h"
#include "msgq_internal.h"
#include "options_message_vector.h"
#include "rc_msgq.h"
#include "tasks_kernel_message.h"

namespace tasktest {
namespace {

using zyn::zyncorva::close_kernel_queue;
using zyn::zyncorva::find_object;
using zyn::zyncorva::open_kernel_queue;
using zyn::zyncorva::wait_for_shutdown_request;

int32_t writer_of(void *reb) {
  int32_t handle = 0;
  return find_object(reb, kObjectMessageQueue, kKernelQueueName, kKernelQueueNameLength, &handle, 0) == 0 ? handle
                                                                                                         : 0;
}

class KernelQueue : public QueueTest {
 protected:
  void TearDown() override {
    close_kernel_queue();
    QueueTest::TearDown();
  }
};

// Messages a sender task sends before the request, each of which must be
// dropped: the request's words in a longer or shorter message, another
// first word, a synchronous message and one sent by reference.
struct Junk {
  const char *what;
  int32_t bytes;
  int32_t first;
  int32_t flags;
};
const Junk kJunk[] = {
    {"a word more", kKernelMessageBytes + 4, kKernelShutdownRequest, 0},
    {"a word less", kKernelMessageBytes - 4, kKernelShutdownRequest, 0},
    {"no words", 0, 0, 0},
    {"another request", kKernelMessageBytes, 3, 0},
    {"the request's first byte alone", 1, kKernelShutdownRequest, 0},
    {"synchronous", kKernelMessageBytes, 1, WH_MSG_SYNC},
    {"by reference", kKernelMessageBytes, 7, WH_MSG_BY_REFERENCE},
};

void wait_for_queue_event(ECB *e) {
  ECB *v[] = {e};
  ASSERT_EQ(0, wtgwait(nullptr, 1, 1, v));
}

int32_t queue_of_writer(int32_t writer) {
  WhHandle *h = zyn::tasks::msgq::handle_of(writer);
  return h ? h->queue->id : 0;
}

int32_t g_kernel_writer;
std::vector<int32_t> g_send_status;
bool g_send_request;

// A message sent by reference is the sender's own storage until the
// receiver is done with it: those buffers live as long as the program.
std::vector<std::vector<int32_t>> g_by_reference;

int32_t send_one(int32_t bytes, int32_t first, int32_t flags, int32_t send_flags) {
  std::vector<int32_t> words(static_cast<size_t>(bytes / 4 + 1), 0);
  words[0] = first;
  WhDescriptor d{};
  d.address = words.data();
  if (flags & WH_MSG_BY_REFERENCE) d.address = g_by_reference.emplace_back(std::move(words)).data();
  d.length = bytes;
  d.flags = flags;
  return whsend(g_kernel_writer, &d, send_flags, nullptr);
}

int32_t sender(int32_t, void **) {
  for (const Junk &j : kJunk)
    g_send_status.push_back(send_one(j.bytes, j.first, j.flags, (j.flags & WH_MSG_SYNC) ? WH_SEND_WAIT : 0));
  if (g_send_request) g_send_status.push_back(send_one(kKernelMessageBytes, kKernelShutdownRequest, 0, 0));
  note("sender done");
  return 0;
}

TEST_P(KernelQueue, TheLookupFindsTheQueueOfTheRunningTasksRebOnly) {
  REB *mine = wtrcgov(kRunning);
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(0, writer_of(mine));  // nothing before it is opened
  ASSERT_TRUE(open_kernel_queue());
  EXPECT_FALSE(open_kernel_queue());  // one queue per image
  int32_t writer = writer_of(mine);
  ASSERT_NE(0, writer);
  REB other{};
  EXPECT_EQ(0, writer_of(&other));
  int32_t handle = 0;
  EXPECT_EQ(RC_MSGQ_NOT_FOUND, find_object(mine, 1, kKernelQueueName, kKernelQueueNameLength, &handle, 0));
  EXPECT_EQ(RC_MSGQ_NOT_FOUND, find_object(mine, kObjectMessageQueue, "__KERNEL_MSG_HDL", 15, &handle, 0));
  EXPECT_EQ(RC_MSGQ_NOT_FOUND, find_object(mine, kObjectMessageQueue, "__KERNEL_MSG_HDL_", 17, &handle, 0));
  EXPECT_EQ(0, handle);
  // The writer is a writer of a queue the running task owns.
  WhQueueInfo info{};
  ASSERT_EQ(0, whqinfo(queue_of_writer(writer), &info));
  EXPECT_EQ(main(), info.owner);
  EXPECT_EQ(1, info.readers);
  EXPECT_EQ(1, info.writers);
  g_kernel_writer = writer;
  EXPECT_EQ(0, send_one(4, 0, 0, 0));
  // Closed, the queue is gone and the lookup finds nothing; it may be
  // opened again.
  close_kernel_queue();
  EXPECT_EQ(0, writer_of(mine));
  EXPECT_EQ(RC_MSGQ_BAD_HANDLE, send_one(4, 0, 0, 0));
  EXPECT_TRUE(open_kernel_queue());
  EXPECT_NE(0, writer_of(mine));
}

TEST_P(KernelQueue, EverythingButTheRequestIsTakenAndDropped) {
  ASSERT_TRUE(open_kernel_queue());
  g_kernel_writer = writer_of(wtrcgov(kRunning));
  ASSERT_NE(0, g_kernel_writer);
  g_send_status.clear();
  g_send_request = true;
  ECB end{};
  ASSERT_NE(nullptr, spawn("SENDER", sender, 5, 0, nullptr, &end));
  EXPECT_EQ(0, wait_for_shutdown_request());
  // The request came last: every message before it was sent and taken (a
  // wait that ended early would leave the synchronous sender waiting, until
  // the queue's end releases it).
  ASSERT_GE(g_send_status.size(), std::size(kJunk));
  wait_for_queue_event(&end);
  EXPECT_EQ("sender done", joined());
  // Every send was taken, the synchronous one completed with 0.
  EXPECT_EQ(std::vector<int32_t>(std::size(kJunk) + 1, 0), g_send_status);
  WhQueueInfo info{};
  ASSERT_EQ(0, whqinfo(queue_of_writer(g_kernel_writer), &info));
  EXPECT_EQ(0, info.message_count);
}

int32_t g_queue_to_destroy;
int32_t destroyer(int32_t, void **) {
  note("destroying");
  return whdstry(g_queue_to_destroy);
}

// Junk only, then the queue goes under the wait: the wait ends with the
// queue's end, not with a request.
TEST_P(KernelQueue, TheWaitEndsWhenTheQueueGoes) {
  ASSERT_TRUE(open_kernel_queue());
  g_kernel_writer = writer_of(wtrcgov(kRunning));
  ASSERT_NE(0, g_kernel_writer);
  g_queue_to_destroy = queue_of_writer(g_kernel_writer);
  g_send_status.clear();
  g_send_request = false;
  ECB sent{}, destroyed{};
  ASSERT_NE(nullptr, spawn("SENDER", sender, 5, 0, nullptr, &sent));
  ASSERT_NE(nullptr, spawn("DESTROY", destroyer, 6, 0, nullptr, &destroyed));
  EXPECT_EQ(RC_MSGQ_NO_QUEUE, wait_for_shutdown_request());
  wait_for_queue_event(&sent);
  wait_for_queue_event(&destroyed);
  EXPECT_EQ("sender done destroying", joined());
  EXPECT_EQ(std::vector<int32_t>(std::size(kJunk), 0), g_send_status);
}

TEST_P(KernelQueue, WithoutAQueueThereIsNothingToWaitFor) {
  EXPECT_NE(0, wait_for_shutdown_request());
}

INSTANTIATE_TEST_SUITE_P(Modes, KernelQueue, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest

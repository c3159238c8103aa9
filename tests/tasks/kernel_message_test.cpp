// The hand-off of a message to the kernel REB's queue, in a booted
// supervisor: the queue the main image registered is found through its
// object lookup (message-vector slot 50) and gets the message whole; a
// lookup that finds nothing, a handle no longer valid or an impossible
// message is refused, with nothing queued.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "msgq_internal.h"
#include "options_message_vector.h"
#include "rc_msgq.h"
#include "supervisor_harness.h"
#include "tasks_kernel_message.h"
#include "tasks_msgq.h"
#include "tasks_services.h"
#include "tasks_tcb.h"

namespace tasktest {
namespace {

REB *kernel_reb() { return v_global_gcb_anchor->task_block->kernel_reb; }

vy_find_object_fn lookup() {
  return reinterpret_cast<vy_find_object_fn>(v_global_gcb_anchor->message_vector->slot[kMvFindObject]);
}

// The handle the main image answers for the kernel REB, or 0.
int32_t kernel_writer() {
  int32_t handle = 0;
  vy_find_object_fn find = lookup();
  if (!find || find(kernel_reb(), kObjectMessageQueue, kKernelQueueName, kKernelQueueNameLength, &handle, 0) != 0)
    return 0;
  return handle;
}

class KernelMessage : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    writer_ = kernel_writer();
    ASSERT_NE(0, writer_);
    WhHandle *h = zyn::tasks::msgq::handle_of(writer_);
    ASSERT_NE(nullptr, h);
    queue_ = h->queue->id;
    // A reader of the test's own, opened before anything is sent: the main
    // image reads nothing while the tests run, so every message stays for it.
    ASSERT_EQ(0, whopen(queue_, &reader_, WH_ACCESS_READ, nullptr));
  }
  void TearDown() override {
    if (reader_) whclose(reader_);
  }
  // What the test's reader finds: the status and the bytes.
  std::pair<int32_t, std::vector<uint8_t>> receive() {
    std::vector<uint8_t> buffer(64);
    WhDescriptor d{};
    d.address = buffer.data();
    d.length = static_cast<int64_t>(buffer.size());
    int32_t rc = whrecv(reader_, &d, 0, nullptr);
    buffer.resize(rc == 0 ? static_cast<size_t>(d.length) : 0);
    return {rc, buffer};
  }
  int32_t message_count() {
    WhQueueInfo i{};
    EXPECT_EQ(0, whqinfo(queue_, &i));
    return i.message_count;
  }

  int32_t writer_ = 0, queue_ = 0, reader_ = 0;
};

// Forty bytes with a value in every word, so that a short or shifted copy
// shows.
std::vector<uint8_t> message() {
  std::vector<uint8_t> m(kKernelMessageBytes);
  int32_t words[kKernelMessageBytes / 4] = {3, -1, 0x01020304, 0, 0x7FFFFFFF, 5, 6, 7, 8, -9};
  memcpy(m.data(), words, sizeof words);
  return m;
}

// The queue belongs to the kernel task, which runs the tests, and the REB it
// is registered for is the kernel REB, the kernel task's current one.
TEST_F(KernelMessage, TheQueueIsTheKernelTasksAndRegisteredForTheKernelReb) {
  WhQueueInfo i{};
  ASSERT_EQ(0, whqinfo(queue_, &i));
  EXPECT_EQ(v_global_gcb_anchor->task_block->kernel_task, i.owner);
  EXPECT_EQ(wtselfo(), i.owner);
  EXPECT_EQ(kernel_reb(), wtrcgov(reinterpret_cast<void *>(1)));
  EXPECT_EQ(0, i.message_length);
  EXPECT_GE(i.writers, 1);
}

TEST_F(KernelMessage, TheRegisteredQueueReceivesExactlyTheMessage) {
  std::vector<uint8_t> m = message();
  ASSERT_EQ(0, vt_send_kernel_message(kernel_reb(), m.data(), kKernelMessageBytes));
  auto [rc, got] = receive();
  ASSERT_EQ(0, rc);
  EXPECT_EQ(m, got);
  // What was queued was a copy: the sender's buffer may go at once.
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, receive().first);
}

ZYN_DECLARE_VECTOR_STUB(whsend, 0, 63);
ZYN_DECLARE_VECTOR_STUB(whrecv, 0, 62);
ZYN_DECLARE_VECTOR_STUB(whqinfo, 0, 61);

// A module reaches the queue as the supervisor does: the handle from the
// main image's lookup, the send and receive through the vector stubs.
TEST_F(KernelMessage, AModuleReachesTheQueueThroughTheVectorStubs) {
  int32_t handle = 0;
  ASSERT_EQ(0, lookup()(kernel_reb(), kObjectMessageQueue, kKernelQueueName, kKernelQueueNameLength, &handle, 0));
  std::vector<uint8_t> m = message();
  WhDescriptor d{};
  d.address = m.data();
  d.length = kKernelMessageBytes;
  ASSERT_EQ(0, ZYN_VECTOR_STUB(whsend, 0, 63)(handle, &d, 0, nullptr));
  WhQueueInfo info{};
  ASSERT_EQ(0, ZYN_VECTOR_STUB(whqinfo, 0, 61)(queue_, &info));
  EXPECT_EQ(1, info.message_count);
  std::vector<uint8_t> got(kKernelMessageBytes + 8);
  WhDescriptor r{};
  r.address = got.data();
  r.length = static_cast<int64_t>(got.size());
  ASSERT_EQ(0, ZYN_VECTOR_STUB(whrecv, 0, 62)(reader_, &r, 0, nullptr));
  ASSERT_EQ(kKernelMessageBytes, r.length);
  got.resize(kKernelMessageBytes);
  EXPECT_EQ(m, got);
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, ZYN_VECTOR_STUB(whrecv, 0, 62)(reader_, &r, 0, nullptr));
}

// The lookup answers the registered name, kind and REB only.
TEST_F(KernelMessage, TheLookupAnswersOnlyTheRegisteredQueue) {
  REB *main_reb = wtrcgov(vtmain());
  struct Case {
    const char *what;
    REB *reb;
    int32_t kind;
    const char *name;
    int32_t length;
    bool with_handle;
    bool found;
  } cases[] = {
      {"the registered queue", kernel_reb(), kObjectMessageQueue, kKernelQueueName, kKernelQueueNameLength, true,
       true},
      {"no REB", nullptr, kObjectMessageQueue, kKernelQueueName, kKernelQueueNameLength, true, false},
      {"another kind", kernel_reb(), 1, kKernelQueueName, kKernelQueueNameLength, true, false},
      {"a prefix of the name", kernel_reb(), kObjectMessageQueue, kKernelQueueName, kKernelQueueNameLength - 1,
       true, false},
      {"the name and one more", kernel_reb(), kObjectMessageQueue, "__KERNEL_MSG_HDLX", kKernelQueueNameLength + 1,
       true, false},
      {"another name of the length", kernel_reb(), kObjectMessageQueue, "__kernel_msg_hdl", kKernelQueueNameLength,
       true, false},
      {"a negative length", kernel_reb(), kObjectMessageQueue, kKernelQueueName, -16, true, false},
      {"no name", kernel_reb(), kObjectMessageQueue, nullptr, kKernelQueueNameLength, true, false},
      {"nowhere to answer", kernel_reb(), kObjectMessageQueue, kKernelQueueName, kKernelQueueNameLength, false,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t handle = -7;
    int32_t rc = lookup()(c.reb, c.kind, c.name, c.length, c.with_handle ? &handle : nullptr, 0);
    if (c.found) {
      EXPECT_EQ(0, rc);
      EXPECT_EQ(writer_, handle);
    } else {
      EXPECT_EQ(RC_MSGQ_NOT_FOUND, rc);
      EXPECT_EQ(-7, handle);
    }
  }
  // The main task's REB registered nothing.
  if (main_reb != kernel_reb()) {
    int32_t handle = 0;
    EXPECT_EQ(RC_MSGQ_NOT_FOUND,
              lookup()(main_reb, kObjectMessageQueue, kKernelQueueName, kKernelQueueNameLength, &handle, 0));
  }
}

// With no vector, or no lookup in it, or no REB, there is nothing to send
// to. The GCB's vector is put back before anything else runs.
TEST_F(KernelMessage, NothingToFindIsRefused) {
  std::vector<uint8_t> m = message();
  GCB *g = v_global_gcb_anchor;
  MessageVector *vector = g->message_vector;
  void *slot = vector->slot[kMvFindObject];
  int32_t no_vector, no_lookup, no_reb, other_reb;
  g->message_vector = nullptr;
  no_vector = vt_send_kernel_message(kernel_reb(), m.data(), kKernelMessageBytes);
  g->message_vector = vector;
  vector->slot[kMvFindObject] = nullptr;
  no_lookup = vt_send_kernel_message(kernel_reb(), m.data(), kKernelMessageBytes);
  vector->slot[kMvFindObject] = slot;
  no_reb = vt_send_kernel_message(nullptr, m.data(), kKernelMessageBytes);
  other_reb = vt_send_kernel_message(wtrcgov(vtmain()) == kernel_reb() ? nullptr : wtrcgov(vtmain()), m.data(),
                                     kKernelMessageBytes);
  EXPECT_NE(0, no_vector);
  EXPECT_NE(0, no_lookup);
  EXPECT_NE(0, no_reb);
  EXPECT_NE(0, other_reb);
  EXPECT_EQ(0, message_count());
}

TEST_F(KernelMessage, AMessageOfImpossibleLengthIsRefused) {
  std::vector<uint8_t> m = message();
  EXPECT_NE(0, vt_send_kernel_message(kernel_reb(), m.data(), -kKernelMessageBytes));
  EXPECT_NE(0, vt_send_kernel_message(kernel_reb(), nullptr, kKernelMessageBytes));
  EXPECT_EQ(0, message_count());
}

// The main image's writer closed (its id names nothing any more), and then
// the whole queue destroyed: the lookup still answers the old id, which the
// send refuses without touching freed records. In a supervisor of its own:
// the queue it destroys is the one every other test of the program sends to.
TEST_F(KernelMessage, AStaleHandleIsRefusedAndNothingIsWritten) {
  if (!zyntest::in_own_supervisor()) return;
  std::vector<uint8_t> m = message();
  ASSERT_EQ(0, whclose(writer_));
  EXPECT_EQ(RC_MSGQ_BAD_HANDLE, vt_send_kernel_message(kernel_reb(), m.data(), kKernelMessageBytes));
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, receive().first);
  // A new writer does not revive the old id.
  int32_t fresh = 0;
  ASSERT_EQ(0, whopen(queue_, &fresh, WH_ACCESS_WRITE, nullptr));
  ASSERT_NE(fresh, writer_);
  EXPECT_NE(0, vt_send_kernel_message(kernel_reb(), m.data(), kKernelMessageBytes));
  EXPECT_EQ(0, message_count());
  ASSERT_EQ(0, whdstry(queue_));
  reader_ = 0;
  EXPECT_NE(0, vt_send_kernel_message(kernel_reb(), m.data(), kKernelMessageBytes));
}

}  // namespace
}  // namespace tasktest

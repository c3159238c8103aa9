// The hand-off of a message to the kernel REB's queue: found through the
// main image's object lookup in the message vector, sent whole, and refused
// (non-zero, nothing queued) when there is no lookup, no such object or the
// handle named is no longer valid.
#include <cstring>
#include <string>
#include <vector>

#include "msgq_fixture.h"
#include "options_message_vector.h"
#include "rc_msgq.h"

namespace tasktest {
namespace {

// What the stand-in lookup answers, and what it was asked.
struct Lookup {
  void *reb = nullptr;
  int32_t handle = 0;
  int32_t rc = 0;
  int calls = 0;
  int32_t kind = 0;
  std::string name;
};
Lookup *lookup_state = nullptr;

int32_t find_object(void *reb, int32_t kind, const char *name, int32_t name_length, int32_t *handle, int64_t) {
  Lookup &l = *lookup_state;
  ++l.calls;
  l.kind = kind;
  l.name.assign(name, static_cast<size_t>(name_length));
  if (l.rc != 0) return l.rc;
  if (reb != l.reb || kind != kObjectMessageQueue || l.name != "__KERNEL_MSG_HDL") return RC_MSGQ_NOT_FOUND;
  *handle = l.handle;
  return 0;
}

class KernelMessage : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    if (HasFatalFailure()) return;
    saved_vector_ = gcb_.message_vector;
    if (saved_vector_) vector_ = *saved_vector_;
    vector_.slot[kMvFindObject] = reinterpret_cast<void *>(&find_object);
    gcb_.message_vector = &vector_;
    lookup_.reb = &reb_;
    lookup_state = &lookup_;
  }
  void TearDown() override {
    gcb_.message_vector = saved_vector_;
    lookup_state = nullptr;
    QueueTest::TearDown();
  }
  // The kernel's queue with a reader and a writer; the writer is what the
  // lookup answers.
  void kernel_queue() {
    queue_ = make_queue();
    reader_ = open_handle(queue_, WH_ACCESS_READ);
    lookup_.handle = open_handle(queue_, WH_ACCESS_WRITE);
  }
  WhQueueInfo info() {
    WhQueueInfo i{};
    EXPECT_EQ(0, whqinfo(queue_, &i));
    return i;
  }

  MessageVector *saved_vector_ = nullptr;
  MessageVector vector_{};
  Lookup lookup_;
  int32_t queue_ = 0, reader_ = 0;
};

// Forty bytes with a value in every word, so that a short or shifted copy
// shows.
std::vector<uint8_t> shutdown_message() {
  std::vector<uint8_t> m(40);
  int32_t words[10] = {2, -1, 0x01020304, 0, 0x7FFFFFFF, 5, 6, 7, 8, -9};
  memcpy(m.data(), words, sizeof words);
  return m;
}

TEST_P(KernelMessage, TheRegisteredQueueReceivesExactlyTheMessage) {
  kernel_queue();
  std::vector<uint8_t> m = shutdown_message();
  ASSERT_EQ(0, vt_send_kernel_message(&reb_, m.data(), 40));
  EXPECT_EQ(1, lookup_.calls);
  EXPECT_EQ(kObjectMessageQueue, lookup_.kind);
  EXPECT_EQ("__KERNEL_MSG_HDL", lookup_.name);
  Received r = receive_text(reader_);
  ASSERT_EQ(0, r.rc);
  ASSERT_EQ(40u, r.text.size());
  EXPECT_EQ(0, memcmp(m.data(), r.text.data(), 40));
  // The caller's buffer may go at once: what was queued is a copy.
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, receive_text(reader_).rc);
}

TEST_P(KernelMessage, NothingToFindIsRefused) {
  kernel_queue();
  std::vector<uint8_t> m = shutdown_message();
  struct Case {
    const char *what;
    bool vector, slot, reb;
    int32_t lookup_rc;
  } cases[] = {
      {"no vector", false, true, true, 0},
      {"no lookup in the vector", true, false, true, 0},
      {"no kernel REB", true, true, false, 0},
      {"another REB registered nothing", true, true, true, -1},
      {"the lookup fails", true, true, true, RC_MSGQ_NOT_FOUND},
  };
  REB other{};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gcb_.message_vector = c.vector ? &vector_ : nullptr;
    vector_.slot[kMvFindObject] = c.slot ? reinterpret_cast<void *>(&find_object) : nullptr;
    lookup_.rc = c.lookup_rc == -1 ? 0 : c.lookup_rc;
    REB *reb = !c.reb ? nullptr : c.lookup_rc == -1 ? &other : &reb_;
    EXPECT_NE(0, vt_send_kernel_message(reb, m.data(), 40));
  }
  gcb_.message_vector = &vector_;
  EXPECT_EQ(0, info().message_count);
}

TEST_P(KernelMessage, AStaleHandleIsRefusedAndNothingIsWritten) {
  kernel_queue();
  std::vector<uint8_t> m = shutdown_message();
  // The writer closed: its id names nothing any more.
  ASSERT_EQ(0, whclose(lookup_.handle));
  EXPECT_EQ(RC_MSGQ_BAD_HANDLE, vt_send_kernel_message(&reb_, m.data(), 40));
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, receive_text(reader_).rc);
  // A new handle does not revive the old id.
  int32_t fresh = open_handle(queue_, WH_ACCESS_WRITE);
  ASSERT_NE(fresh, lookup_.handle);
  EXPECT_NE(0, vt_send_kernel_message(&reb_, m.data(), 40));
  EXPECT_EQ(RC_MSGQ_NO_MESSAGE, receive_text(reader_).rc);
  // The whole queue destroyed, then a queue made in its slot.
  int32_t stale = fresh;
  ASSERT_EQ(0, whdstry(queue_));
  lookup_.handle = stale;
  EXPECT_NE(0, vt_send_kernel_message(&reb_, m.data(), 40));
  kernel_queue();
  lookup_.handle = stale;
  EXPECT_NE(0, vt_send_kernel_message(&reb_, m.data(), 40));
  EXPECT_EQ(0, info().message_count);
}

TEST_P(KernelMessage, AMessageOfImpossibleLengthIsRefused) {
  kernel_queue();
  std::vector<uint8_t> m = shutdown_message();
  EXPECT_NE(0, vt_send_kernel_message(&reb_, m.data(), -40));
  EXPECT_NE(0, vt_send_kernel_message(&reb_, nullptr, 40));
  EXPECT_EQ(0, info().message_count);
}

INSTANTIATE_TEST_SUITE_P(Modes, KernelMessage, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest

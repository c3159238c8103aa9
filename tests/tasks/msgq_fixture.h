// Fixture of the message-queue tests: the task fixture with the per-process
// extension block, the service started and its task-end hook installed, and
// small helpers to send and receive text.
#pragma once
#include <cstring>
#include <string>

#include "base_gcb.h"
#include "task_fixture.h"
#include "tasks_msgq.h"

namespace tasktest {

class QueueTest : public TaskTest, public ::testing::WithParamInterface<bool> {
 protected:
  QueueTest() : TaskTest(GetParam()) {}
  void SetUp() override {
    TaskTest::SetUp();
    if (HasFatalFailure()) return;
    gcb_.extension_block = &extension_;
    hooks_.end_hooks[4] = whtterm;
    vt_set_neighbours(&hooks_);
    ASSERT_EQ(0, whinit());
  }
  void TearDown() override {
    drain();
    whterm();
    TaskTest::TearDown();
  }
  WhControlBlock *control() { return static_cast<WhControlBlock *>(extension_.word[kExtensionWordMessageQueues]); }

  ExtensionBlock extension_{};
};

inline void *const kRunning = reinterpret_cast<void *>(1);

// A queue made by the running task.
inline int32_t make_queue(int32_t name = 0, int64_t length = 0, int32_t depth = 0, int32_t flags = 0) {
  int32_t id = 0;
  EXPECT_EQ(0, whcreat(name, &id, length, depth, kRunning, flags));
  return id;
}
inline int32_t open_handle(int32_t queue, int32_t access) {
  int32_t id = 0;
  EXPECT_EQ(0, whopen(queue, &id, access, kRunning));
  return id;
}

// Sends text; flags are the message flags.
inline int32_t send_text(int32_t handle, const std::string &text, int32_t flags = 0, int32_t send_flags = 0,
                         ECB *ecb = nullptr) {
  WhDescriptor d{};
  d.type = 7;
  d.address = const_cast<char *>(text.data());
  d.length = static_cast<int64_t>(text.size());
  d.flags = flags;
  return whsend(handle, &d, send_flags, ecb);
}

// A receive into a buffer of the given size: the status and what arrived.
struct Received {
  int32_t rc = 0;
  std::string text;
  WhDescriptor d{};
  char buffer[128]{};
};
inline Received receive_text(int32_t handle, int64_t size = 64, int32_t flags = 0) {
  Received r;
  r.d.address = r.buffer;
  r.d.length = size;
  r.rc = whrecv(handle, &r.d, flags, nullptr);
  if (r.rc == 0) r.text.assign(static_cast<char *>(r.d.address), static_cast<size_t>(r.d.length));
  return r;
}

}  // namespace tasktest

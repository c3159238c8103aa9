// Host calls that block, in a booted supervisor: with ASYNCIO a read or a
// write leaves the scheduler while it waits, so that the other tasks run
// (shown in thread mode with a task blocked in the read of a FIFO); without
// it the call runs in place.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "extio_host.h"
#include "extio_services.h"
#include "name_fixture.h"
#include "task_waits.h"

namespace {

using xiotest::NameTest;

class BlockingCalls : public NameTest {
 protected:
  int32_t debug_before = hx_host_state()->debug_flags;

  void TearDown() override {
    hx_host_state()->debug_flags = debug_before;
    NameTest::TearDown();
  }
  void asyncio(bool on) {
    if (on)
      hx_host_state()->debug_flags |= kHxDebugAsyncio;
    else
      hx_host_state()->debug_flags &= ~kHxDebugAsyncio;
  }
};

// Each read and write splits from the scheduler under ASYNCIO, and only
// then.
TEST_F(BlockingCalls, SplitOnlyUnderAsyncio) {
  const std::string path = dir.write("plain", "0123456789");
  for (bool on : {false, true}) {
    asyncio(on);
    HostFileHandle *h = nullptr;
    uint32_t lock = 0;
    ASSERT_EQ(0, hx_disk_open(&h, path.data(), static_cast<int32_t>(path.size()), kHxModeUpdate, &lock));
    const int64_t before = xiotest::self()->split_total;
    char buffer[4];
    int64_t count = 0;
    EXPECT_EQ(0, hx_disk_read(h, buffer, sizeof buffer, &count));
    EXPECT_EQ(0, hx_disk_write(h, "ab", 2, &count));
    EXPECT_EQ(on ? 2 : 0, xiotest::self()->split_total - before) << on;
    EXPECT_EQ(0, hx_disk_close(h));
  }
}

// The reader task blocks in the read of a FIFO that only the writer task
// feeds: the writer runs, and sees the reader outside the scheduler, only
// because the read left it. Without that the process would wait forever;
// a watchdog thread ends it instead.
struct FifoRun {
  std::string path;
  int writer_fd = -1;
  TCB *reader = nullptr;
  bool reader_was_split = false;
  int32_t open_rc = -1, read_rc = -1;
  std::string text;
  ECB done{}, wrote{};
};
FifoRun g_fifo;

int32_t fifo_reader_body(int32_t, void **) {
  FifoRun &r = g_fifo;
  HostFileHandle *h = nullptr;
  uint32_t lock = 0;
  r.open_rc = hx_disk_open(&h, r.path.data(), static_cast<int32_t>(r.path.size()), kHxModeInput, &lock);
  if (r.open_rc == 0) {
    char buffer[16] = {};
    int64_t count = 0;
    r.read_rc = hx_disk_read(h, buffer, sizeof buffer, &count);
    if (count > 0) r.text.assign(buffer, static_cast<size_t>(count));
    hx_disk_close(h);
  }
  wtgpost(&r.done, 0);
  return 0;
}

int32_t fifo_writer_body(int32_t, void **) {
  FifoRun &r = g_fifo;
  // The reader gets to its read first; a bounded number of turns.
  for (int turn = 0; turn < 100000 && !(r.reader && r.reader->state == TASK_SPLIT); ++turn) vtdoit();
  r.reader_was_split = r.reader && r.reader->state == TASK_SPLIT;
  if (write(r.writer_fd, "fed\n", 4) != 4) r.reader_was_split = false;
  wtgpost(&r.wrote, 0);
  return 0;
}

// Ends the process unless disarmed within its limit.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> hold(lock_);
          if (!woken_.wait_for(hold, limit, [this] { return disarmed_; })) _exit(3);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      disarmed_ = true;
    }
    woken_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable woken_;
  bool disarmed_ = false;
  std::thread thread_;
};

TEST_F(BlockingCalls, OtherTasksRunWhileOneWaitsInARead) {
  if (!zyntest::in_own_supervisor("-NOSETJMP")) return;
  ASSERT_NE(0, v_global_gcb_anchor->task_block->flags & TM_THREAD_MODE) << "the supervisor runs in thread mode";
  Watchdog watchdog(std::chrono::seconds(30));  // a read that never left the scheduler waits for ever
  asyncio(true);
  FifoRun &r = g_fifo;
  r.path = dir / "fifo";
  ASSERT_EQ(0, mkfifo(r.path.c_str(), 0600));
  // Both ends open here first, so that the reader's open does not wait.
  r.writer_fd = ::open(r.path.c_str(), O_RDWR);
  ASSERT_GE(r.writer_fd, 0);
  wtgclr(&r.done);
  wtgclr(&r.wrote);
  ASSERT_EQ(0, vtcrtsk(xiotest::self(), "XIOFIFOR", fifo_reader_body, 5, 0, &r.reader));
  TCB *writer = nullptr;
  ASSERT_EQ(0, vtcrtsk(xiotest::self(), "XIOFIFOW", fifo_writer_body, 5, 0, &writer));
  ASSERT_TRUE(zyntest::wait_for(&r.done, 20000));
  ASSERT_TRUE(zyntest::wait_for(&r.wrote, 20000));
  close(r.writer_fd);
  EXPECT_EQ(0, r.open_rc);
  EXPECT_EQ(kHxShortRead, r.read_rc);
  EXPECT_EQ("fed\n", r.text);
  EXPECT_TRUE(r.reader_was_split) << "the writer ran while the reader waited outside the scheduler";
}

}  // namespace

// Host pipes without a supervisor: a blocking read that a real interval
// timer interrupts goes on and delivers what the command writes later.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "extio_host.h"
#include "host/host_calls.h"
#include "scratch_dir.h"

namespace {

struct InterruptedRead {
  std::string fifo;
  bool released = false;
  int interruptions = 0;
};
InterruptedRead g_interrupted;

void on_alarm(int) {}

// The host's read; at its first interruption the command is given its
// line, through the FIFO it waits on, so that the read it is in can only
// end after a real EINTR.
ssize_t read_until_interrupted(int fd, void *buffer, size_t size) {
  const ssize_t n = read(fd, buffer, size);
  if (n < 0 && errno == EINTR) {
    ++g_interrupted.interruptions;
    if (!g_interrupted.released) {
      g_interrupted.released = true;
      int w;
      do w = open(g_interrupted.fifo.c_str(), O_WRONLY | O_CLOEXEC);
      while (w < 0 && errno == EINTR);
      if (w >= 0) {
        while (write(w, "ok\n", 3) < 0 && errno == EINTR) {
        }
        close(w);
      }
    }
    errno = EINTR;
  }
  return n;
}

TEST(HostPipes, ReadGoesOnAfterATimerInterrupts) {
  zyntest::ScratchDir dir;
  g_interrupted = InterruptedRead{dir / "fifo"};
  ASSERT_EQ(0, mkfifo(g_interrupted.fifo.c_str(), 0600));
  struct sigaction action{}, old_action{};
  action.sa_handler = on_alarm;  // no SA_RESTART: the read fails with EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(0, sigaction(SIGALRM, &action, &old_action));
  zyn::extio::hx_host_calls().read = read_until_interrupted;
  const std::string command = "cat '" + g_interrupted.fifo + "'";
  HostFileHandle *h = nullptr;
  ASSERT_EQ(0, hx_pipe_open(&h, command.data(), static_cast<int32_t>(command.size()), kHxModeInput));
  itimerval every{{0, 2000}, {0, 2000}}, off{};
  setitimer(ITIMER_REAL, &every, nullptr);
  std::string got;
  int32_t rc = 0;
  while (rc != kHxEndOfFile) {
    char buffer[16];
    int64_t count = 0;
    rc = hx_pipe_read(h, buffer, sizeof buffer, &count);
    if (rc != 0 && rc != kHxShortRead && rc != kHxEndOfFile) break;
    got.append(buffer, static_cast<size_t>(count));
  }
  setitimer(ITIMER_REAL, &off, nullptr);
  zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
  sigaction(SIGALRM, &old_action, nullptr);
  EXPECT_EQ(kHxEndOfFile, rc);
  EXPECT_EQ("ok\n", got);
  EXPECT_GE(g_interrupted.interruptions, 1);
  EXPECT_EQ(0, hx_pipe_close(h));
}

}  // namespace

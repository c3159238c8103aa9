// A pipe library in a scratch directory: a FIFO (or a listening AF_UNIX
// socket) as the library, the member blocks of MemberFileFixture around it, and
// the other end of the stream held by the test or run as a Python child.
// Nothing here waits without a bound: every open of a FIFO has a partner
// (the test's own end, or a watchdog once the child has ended), and no
// test moves more bytes than a pipe holds before someone reads them.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "libio_host.h"
#include "member_fixture.h"
#include "python_oracle.h"

namespace libiotest {

class PipeMember : public MemberFileFixture {
 protected:
  std::string pipe_path;
  int peer = -1;  // the test's end of the stream
  std::atomic<bool> *opened_signal = nullptr;  // set once an open of the member returns

  void SetUp() override {
    MemberFileFixture::SetUp();
    pipe_path = dir.path() + "/stream";
    ASSERT_EQ(0, mkfifo(pipe_path.c_str(), 0600));
    library(pipe_path);
  }
  void TearDown() override {
    if (fcb) hc_pipe_close_member(fcb, 0);
    fcb = nullptr;
    if (peer >= 0) close(peer);
    MemberFileFixture::TearDown();
  }
  void library(const std::string &p) {
    pipe_path = p;
    pdi.path = pipe_path.data();
    pdi.path_len = static_cast<int32_t>(pipe_path.size());
    pdi.device_type = HC_DEVICE_PIPE;
    pdi.device_vector = &hc_vector[HC_DEVICE_PIPE];
    pdi.device_data = nullptr;
  }
  int32_t open_member(uint32_t flags) {
    const int32_t rc = hc_pipe_open_member(&fcb, &wcpf, nullptr, path.data(), static_cast<int32_t>(path.size()),
                                           flags, nullptr);
    seam().fd = rc == 0 ? fcb->fd : -1;
    if (opened_signal) opened_signal->store(true);
    return rc;
  }
  int32_t close_member() {
    const int32_t rc = hc_pipe_close_member(fcb, 0);
    fcb = nullptr;
    return rc;
  }
  static void blocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }
  // The member opened for output with the test reading: its read end is
  // open first, so the open does not wait.
  int32_t open_output() {
    peer = ::open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (peer < 0) return -1;
    blocking(peer);
    return open_member(HC_OPEN_OUTPUT);
  }
  // The member opened for input with the test writing.
  int32_t open_input() {
    const int holder = ::open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    peer = ::open(pipe_path.c_str(), O_WRONLY | O_CLOEXEC);
    const int32_t rc = open_member(HC_OPEN_INPUT);
    close(holder);
    return rc;
  }
  // Everything the test's end can read now that the writer has closed.
  std::string drain() {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(peer, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
  }
  void feed(const std::string &bytes) { ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(peer, bytes.data(), bytes.size())); }
  void hang_up() {
    close(peer);
    peer = -1;
  }

  // `our_side` runs while a Python child runs pipe_peer.py with `args`
  // (the FIFO first): it opens the member (open_member), which waits for
  // the child's open. Should the child end without opening, a watchdog opens the other
  // end for a moment, so the open returns and the test fails instead of
  // hanging. Answers what the child printed.
  std::string with_python_peer(const std::vector<std::string> &args, bool child_writes,
                               const std::function<void()> &our_side, bool *ok) {
    std::atomic<bool> opened{false};
    opened_signal = &opened;
    std::string out;
    std::thread child([&] {
      std::vector<std::string> line = {pipe_path};
      line.insert(line.end(), args.begin(), args.end());
      line.insert(line.begin(), child_writes ? "write" : "read");
      out = zyntest::run_python_file("tests/libio/pipe_peer.py", line, ok);
      while (!opened.load()) {
        const int fd = ::open(pipe_path.c_str(), (child_writes ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          while (!opened.load()) sched_yield();
          close(fd);
        } else {
          sched_yield();
        }
      }
    });
    our_side();
    opened.store(true);
    child.join();
    opened_signal = nullptr;
    return out;
  }
};

// The same library as a listening AF_UNIX socket; the test accepts the
// member's connection.
class SocketMember : public PipeMember {
 protected:
  int listener = -1;
  void SetUp() override {
    PipeMember::SetUp();
    const std::string p = dir.path() + "/sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(p.size(), sizeof address.sun_path) << "the scratch directory's path is too long for a socket";
    memcpy(address.sun_path, p.c_str(), p.size() + 1);
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 4));
    library(p);
  }
  void TearDown() override {
    if (listener >= 0) close(listener);
    PipeMember::TearDown();
  }
  // The member's connection, which the listen queue has taken already.
  void accept_peer() { peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
};

}  // namespace libiotest

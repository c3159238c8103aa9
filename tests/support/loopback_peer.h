// For tests of socket services inside a booted supervisor: the host's own
// end of a loopback connection, bounded reads of it, and a wait at task
// level that lets the other tasks (EVENTTSK among them) run meanwhile.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "tasks_services.h"

namespace zyntest {

// A listening socket on 127.0.0.1 at a port the host picks (through *port); -1 on failure.
inline int loopback_listener(int *port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// A connection to 127.0.0.1:port; -1 on failure.
inline int loopback_connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// True once done() holds, checked every 10 ms while the running task waits
// on a timer; false when limit_ms pass first.
inline bool wait_at_task_level(const std::function<bool()> &done, int limit_ms = 60000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wttimer(10, 0, nullptr);
  }
  return true;
}

// Reads until `until` has arrived, the peer closes (*closed) or limit_ms pass.
inline std::string read_until(int fd, const std::string &until, int limit_ms = 60000, bool *closed = nullptr) {
  std::string data;
  if (closed) *closed = false;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (until.empty() || data.find(until) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    data.append(chunk, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace zyntest

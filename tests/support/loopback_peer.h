// For tests of socket services inside a booted supervisor: the host's own
// end of a loopback connection, bounded reads of it, and a wait at task
// level that lets the other tasks (EVENTTSK among them) run meanwhile.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "process.h"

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

// A host program found on PATH, with pipes for its standard input (*in,
// written here) and output (*out, read here); the process id, or -1.
inline pid_t spawn_piped(const std::string &program, std::vector<std::string> args, int *in, int *out) {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return -1;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  *in = to_child[1];
  *out = from_child[0];
  return pid;
}

// A Python script of the source folder `folder` (args[1] is its file name),
// run on the host as spawn_piped runs a program.
inline pid_t spawn_python(const std::string &folder, std::vector<std::string> args, int *in, int *out) {
  args[1] = source_dir() + "/" + folder + "/" + args[1];
  return spawn_piped("python3", std::move(args), in, out);
}

// A line from a pipe of at most `longest` characters, waiting at most a
// minute in all. A signal (the supervisor's timers, a child ending)
// interrupts a wait or a read without ending the line.
inline std::string read_line(int fd, size_t longest = 256) {
  std::string line;
  char c = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (line.size() < longest) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

// True when the process ended with exit code 0.
inline bool ended_well(pid_t pid) {
  int status = 0;
  pid_t r;
  do r = waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  return r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zyntest

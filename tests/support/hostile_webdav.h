// The hostile WebDAV server of tests/support/webdav_server.py, a test's
// own: started on the host for the test, serving on 127.0.0.1 the kinds
// of lies and stalls its path names (see its class Hostile), and stopped
// when this goes (it also ends by itself when the test's process ends,
// since its standard input is this end of a pipe).
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "loopback_peer.h"

namespace zyntest {

class HostileWebdav {
 public:
  HostileWebdav() {
    pid_ = spawn_python("tests/support", {"python3", "webdav_server.py", "hostile"}, &in_, &out_);
    if (pid_ < 0) return;
    const std::string line = next_line(std::chrono::seconds(60));
    if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
  }
  ~HostileWebdav() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
      // It ends at the end of its input; one that does not is ended.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      int status = 0;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        poll(nullptr, 0, 20);
      }
    }
    if (out_ >= 0) close(out_);
  }
  HostileWebdav(const HostileWebdav &) = delete;
  HostileWebdav &operator=(const HostileWebdav &) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  // The collection of a kind ("foreign", "trickle-200", ...).
  std::string url(const std::string &kind) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/dav/" + kind + "/";
  }
  // The next line the server prints that starts with `prefix`, waiting at
  // most `limit` in all; "" when none came.
  std::string wait_for(const std::string &prefix, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
      const std::string line = next_line(left + std::chrono::seconds(1));
      if (line.empty()) return "";
      if (line.rfind(prefix, 0) == 0) return line;
    }
    return "";
  }
  // Whether a line starting with `prefix` has come by now (nothing waited for).
  bool saw(const std::string &prefix) {
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return false;
      const std::string line = next_line(std::chrono::seconds(5));
      if (line.empty()) return false;
      if (line.rfind(prefix, 0) == 0) return true;
    }
  }

 private:
  std::string next_line(std::chrono::seconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return "";
      pollfd p{out_, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return "";
      char c = 0;
      const ssize_t n = read(out_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int port_ = 0;
};

}  // namespace zyntest

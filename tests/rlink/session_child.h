// Sessions of the remote link in processes of their own: the test program
// runs again as a server session (one of its disabled tests), printing
// what the test reads line by line.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "scratch_dir.h"

namespace rlinktest {

// A line from `fd` within 120 seconds; false when none came. The
// supervisor's signals (a partner process that ends, its timers) interrupt
// the waits: an interrupted call is made again.
inline bool line_from(int fd, std::string *line) {
  line->clear();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  char c = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return !line->empty();
    if (c == '\n') return true;
    *line += c;
  }
}

inline std::string line_of(int fd) {
  std::string line;
  line_from(fd, &line);
  return line;
}

// A session of this test program run again as a child process: the
// disabled test `test` (Suite.Name) runs with the environment given; its
// standard output and error come through one pipe, and its standard input
// stays open until end_input.
class SessionChild {
 public:
  // `program` empty: this program, emulated as the test is; else
  // `program` started through `launcher` (an emulator and its options;
  // none: run on the host).
  SessionChild(const std::string &test, std::map<std::string, std::optional<std::string>> env,
               const std::string &program = "", const std::vector<std::string> &launcher = {}) {
    zyntest::ProcessOptions o;
    o.env = std::move(env);
    o.emulate = program.empty();
    std::vector<std::string> argv = launcher;
    for (std::string &word : zyntest::command_of(program.empty() ? zyntest::self_program() : program,
                                                 {"--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, o))
      argv.push_back(std::move(word));
    std::vector<std::string> envv = zyntest::environment_of(o);
    int p[2], q[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    if (pipe2(q, O_CLOEXEC) != 0) {
      close(p[0]);
      close(p[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, q[0], 0);
    posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    posix_spawn_file_actions_adddup2(&actions, p[1], 2);
    std::vector<char *> a, e;
    for (std::string &s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string &s : envv) e.push_back(s.data());
    e.push_back(nullptr);
    if (posix_spawnp(&pid_, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(p[1]);
    close(q[0]);
    out_ = p[0];
    in_ = q[1];
  }
  ~SessionChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // A session killed cannot remove its work folder.
      zyntest::remove_work_folders_of(pid_);
    }
    if (out_ >= 0) close(out_);
    end_input();
  }
  // A line to the child's standard input; false when it cannot be written.
  bool send_line(const std::string &line) {
    const std::string text = line + "\n";
    return in_ >= 0 && write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Ends the child's standard input: a serving child stops.
  void end_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Reads lines until one begins with `prefix` (returned) or the output ends.
  std::string line_starting(const std::string &prefix) {
    for (;;) {
      std::string line;
      if (!read_line(&line)) return "";
      seen_ += line + "\n";
      if (line.rfind(prefix, 0) == 0) return line;
    }
  }
  // The exit code once the child ended (-1: killed after 120 seconds or by a
  // signal); everything it printed is in seen().
  int exit_code() {
    end_input();
    std::string line;
    while (read_line(&line)) seen_ += line + "\n";
    int status = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    pid_t waited = -1;
    do {
      waited = pid > 0 ? waitpid(pid, &status, 0) : -1;
    } while (waited < 0 && errno == EINTR);
    if (pid <= 0 || waited != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string &seen() const { return seen_; }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  bool read_line(std::string *line) { return line_from(out_, line); }
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string seen_;
};

}  // namespace rlinktest

// Shutdown signals while zyn asks at the terminal: the installed program
// runs on a pseudo-terminal of its own (its controlling terminal, standard
// input, output and error), shows a prompt, and the test signals it while
// the prompt waits. The prompt must give up at once, the run end as the
// signal asks, and the terminal keep its echo.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zyn_runner.h"

namespace zyntest {
namespace {

using Clock = std::chrono::steady_clock;

struct TerminalRun {
  std::string shown;        // what the terminal showed
  bool prompted = false;    // the awaited text appeared
  int echo_at_prompt = -1;  // the terminal's ECHO bit then
  int echo_after = -1;      // and after the run
  bool ended = false;       // the run ended before the limit
  int exit_code = -1;
  int signal = 0;
};

int echo_of(int fd) {
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return -1;
  return (modes.c_lflag & ECHO) ? 1 : 0;
}

// Runs the installed zyn with `args` on a new pseudo-terminal, with echo
// on as a person's terminal has it. When `prompt` appears, `signal` is
// sent. The run is waited for at most `limit` in all.
TerminalRun run_on_terminal(const ProcessOptions &options, const std::vector<std::string> &args,
                            const std::string &prompt, int signal,
                            std::chrono::seconds limit = std::chrono::seconds(90)) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    if (master >= 0) close(master);
    return run;
  }
  const std::string slave_name = ptsname(master);
  // The test's own end of the terminal: its modes stay readable after zyn
  // has gone.
  const int watch = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::vector<std::string> argv_s = command_of(installed_zyn(), args, options);
  std::vector<std::string> envp_s = environment_of(options);
  std::vector<char *> argv, envp;
  for (std::string &a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string &e : envp_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    termios modes{};
    tcgetattr(slave, &modes);
    modes.c_lflag |= ECHO;
    tcsetattr(slave, TCSANOW, &modes);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    execve(argv[0], argv.data(), envp.data());
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  const auto deadline = Clock::now() + limit;
  int status = 0;
  bool sent = false;
  // The terminal is read until zyn has ended; while nothing arrives, every
  // tick looks whether it has.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{master, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
    if (n > 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) run.shown.append(buffer, static_cast<size_t>(got));
    }
    if (!sent && run.shown.find(prompt) != std::string::npos) {
      run.prompted = true;
      run.echo_at_prompt = echo_of(watch);
      kill(pid, signal);
      sent = true;
    }
    if (n == 0 && waitpid(pid, &status, WNOHANG) == pid) {
      run.ended = true;
      break;
    }
  }
  if (!run.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.echo_after = echo_of(watch);
  close(watch);
  close(master);
  return run;
}

struct PromptCase {
  const char *name;
  int signal;
  int exit_code;  // an orderly end; a quit says so in its status
};
const PromptCase kCases[] = {{"SIGTERM", SIGTERM, 0}, {"SIGHUP", SIGHUP, 0}, {"SIGQUIT", SIGQUIT, 128 + SIGQUIT}};

// A reply read without echo (a password) when the signal comes: the
// prompt answers at once that no reply can be had, the run ends in order,
// and the terminal has its echo again.
TEST(PromptSignals, AShutdownSignalEndsANoEchoPromptAndLeavesEchoOn) {
  for (const PromptCase &c : kCases) {
    SCOPED_TRACE(c.name);
    TerminalRun r = run_on_terminal(with_action("secret"), {}, "Password?", c.signal);
    ASSERT_TRUE(r.prompted) << r.shown;
    EXPECT_EQ(r.echo_at_prompt, 0) << "the prompt reads without echo";
    EXPECT_TRUE(r.ended) << r.shown;
    EXPECT_EQ(r.signal, 0) << r.shown;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.shown;
    EXPECT_NE(r.shown.find("NOTE: ZYNCORVA secret reply 8000480E"), std::string::npos) << r.shown;
    EXPECT_EQ(r.echo_after, 1) << "the terminal was left without echo";
  }
}

// The deadlock dialog at the terminal: a shutdown signal leaves it, and the
// run ends as the signal asks (no report that nobody could be asked).
TEST(PromptSignals, AShutdownSignalLeavesTheDeadlockDialog) {
  for (const PromptCase &c : {kCases[0], kCases[2]}) {
    SCOPED_TRACE(c.name);
    TerminalRun r = run_on_terminal(with_action("wait"), {"-wtdebug", "deadlock"}, "Select one?", c.signal);
    ASSERT_TRUE(r.prompted) << r.shown;
    EXPECT_TRUE(r.ended) << r.shown;
    EXPECT_EQ(r.signal, 0) << r.shown;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.shown;
    EXPECT_EQ(r.shown.find("nobody can be asked"), std::string::npos) << r.shown;
    EXPECT_EQ(r.echo_after, 1);
  }
}

}  // namespace
}  // namespace zyntest

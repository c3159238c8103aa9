// Child processes started by hzexec inside a booted supervisor: what the
// child receives (arguments, environment, descriptors), how its end reaches
// the waiting task, and the waits, signals and output copy around it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_report.h"
#include "children_internal.h"
#include "children_test_support.h"
#include "kernelhelp.h"
#include "rc_util.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"

ZYN_DECLARE_VECTOR_STUB(hzexec, 0, 364);
ZYN_DECLARE_VECTOR_STUB(hzwait, 0, 363);

namespace {

using childtest::read_all;
using childtest::wait_for;

const std::string kPrintArgs = ZYN_PRINT_ARGS;

struct Started {
  int32_t rc = -1;
  int32_t pid = -1;
  int32_t out = -1;
  ECB *event = nullptr;
};

Started start(const std::string &command, int32_t shell = 0, char **env = nullptr, const char *shell_path = nullptr,
              int32_t iconic = 0) {
  Started s;
  s.rc = hzexec(nullptr, command.data(), static_cast<int32_t>(command.size()), shell, shell_path,
                shell_path ? static_cast<int32_t>(strlen(shell_path)) : 0, iconic, env, &s.pid, nullptr, &s.out,
                nullptr, &s.event);
  return s;
}

// The output of a started child and the code its end posted.
std::pair<std::string, int32_t> finish(Started &s) {
  std::string out = s.out >= 0 ? read_all(s.out) : "";
  EXPECT_TRUE(wait_for(s.event)) << out;
  const int32_t code = s.event->code;
  wzfrcgt(s.event);
  return {out, code};
}

TEST(ChildProcess, SplitModeVectorsAsTheChildSeesThem) {
  ASSERT_TRUE(zyntest::in_supervisor());
  const struct {
    std::string args;
    std::string printed;
  } cases[] = {
      {"  -l   /tmp ", "[-l]\n[/tmp]\n"},
      {"\"a b\" 'c d' e\\ f", "[a b]\n[c d]\n[e f]\n"},
      {"'\"' \"'\" \\' \"\" x", "[\"]\n[']\n[']\n[]\n[x]\n"},
      {"a & \"&\" \\& &", "[a]\n[&]\n[&]\n"},
  };
  for (const auto &c : cases) {
    Started s = start(kPrintArgs + " " + c.args);
    ASSERT_EQ(0, s.rc) << c.args;
    auto [out, code] = finish(s);
    EXPECT_EQ("[" + kPrintArgs + "]\n" + c.printed, out) << c.args;
    EXPECT_EQ(0, code);
  }
  Started s = start(kPrintArgs + " x", 0, nullptr, nullptr, 1);
  ASSERT_EQ(0, s.rc);
  EXPECT_EQ("[" + kPrintArgs + "]\n[x]\n[-iconic]\n", finish(s).first);
}

TEST(ChildProcess, ProgramFoundAlongPath) {
  ASSERT_TRUE(zyntest::in_supervisor());
  Started s = start("echo found  it");
  ASSERT_EQ(0, s.rc);
  EXPECT_EQ("found it\n", finish(s).first);
}

TEST(ChildProcess, ShellModeTakesOnlyTheCountedCommand) {
  ASSERT_TRUE(zyntest::in_supervisor());
  // The text goes on past its length without a NUL: only the count is run.
  const char text[] = {'e', 'c', 'h', 'o', ' ', 'h', 'i', ';', 'e', 'c', 'h', 'o', ' ', 'X'};
  Started s;
  s.rc = hzexec(nullptr, text, 7, 1, "/bin/sh", 7, 0, nullptr, &s.pid, nullptr, &s.out, nullptr, &s.event);
  ASSERT_EQ(0, s.rc);
  EXPECT_EQ("hi\n", finish(s).first);

  // A negative length: the text is NUL-terminated.
  s = Started{};
  s.rc = hzexec(nullptr, "echo $0 ok", -1, 1, "/bin/sh", -1, 0, nullptr, &s.pid, nullptr, &s.out, nullptr,
                &s.event);
  ASSERT_EQ(0, s.rc);
  EXPECT_EQ("/bin/sh ok\n", finish(s).first);
}

TEST(ChildProcess, ShellModeShellChoice) {
  ASSERT_TRUE(zyntest::in_supervisor());
  zyntest::ScopedEnv env;
  env.set("SHELL", "/bin/sh");
  Started s = start("echo $0", 1);
  ASSERT_EQ(0, s.rc);
  EXPECT_EQ("/bin/sh\n", finish(s).first);
  // Without SHELL the Korn shell, or the POSIX shell where it is not installed.
  env.set("SHELL", std::nullopt);
  s = start("echo $0", 1);
  ASSERT_EQ(0, s.rc);
  EXPECT_EQ(std::string(access("/bin/ksh", X_OK) == 0 ? "/bin/ksh" : "/bin/sh") + "\n", finish(s).first);
  // The shell's standard input is a pipe closed at once: it reads end of file.
  env.set("SHELL", "/bin/sh");
  s = start("cat; echo done", 1);
  ASSERT_EQ(0, s.rc);
  EXPECT_EQ("done\n", finish(s).first);
}

TEST(ChildProcess, EnvironmentMergeSeenByPrintenv) {
  ASSERT_TRUE(zyntest::in_supervisor());
  zyntest::ScopedEnv env({{"HOME", "/old/home"}, {"HOMY", "/old/homy"}, {"ZYN_CHILD_A", "kept"}});
  const struct {
    std::vector<const char *> extra;
    std::string printed;
  } cases[] = {
      {{}, "/old/home\n/old/homy\nkept\n"},
      {{"HOME=/new/home"}, "/new/home\n/old/homy\nkept\n"},
      {{"HOMX=/x"}, "/old/home\n/old/homy\nkept\n"},
      {{"ZYN_CHILD_A=", "HOME"}, "/old/home\n/old/homy\n\n"},
  };
  for (const auto &c : cases) {
    std::vector<char *> extra;
    for (const char *e : c.extra) extra.push_back(const_cast<char *>(e));
    extra.push_back(nullptr);
    Started s = start("printenv HOME HOMY ZYN_CHILD_A", 0, extra.data());
    ASSERT_EQ(0, s.rc);
    EXPECT_EQ(c.printed, finish(s).first) << (c.extra.empty() ? "" : c.extra[0]);
  }
}

TEST(ChildProcess, EndCodesPosted) {
  ASSERT_TRUE(zyntest::in_supervisor());
  const struct {
    const char *command;
    int32_t code;
  } cases[] = {
      {"exit 3", 3},
      {"kill -9 $$", -1},
      {"exit 0", 0},
  };
  for (const auto &c : cases) {
    Started s = start(c.command, 1, nullptr, "/bin/sh");
    ASSERT_EQ(0, s.rc);
    EXPECT_EQ(c.code, finish(s).second) << c.command;
  }
}

TEST(ChildProcess, ProgramsThatCannotRun) {
  ASSERT_TRUE(zyntest::in_supervisor());
  zyntest::ScratchDir dir;
  const std::string plain = dir.write("plain", "echo\n", 0644);
  const std::string long_name = "/" + std::string(3000, 'p');
  const std::string long_word = std::string(2048, 'q');
  const char *commands[] = {"/tmp", plain.c_str(), "    ", "zyn-no-such-program-here", long_name.c_str(),
                            long_word.c_str()};
  for (const char *command : commands) {
    int32_t pid = 77, out = 77;
    ECB *event = nullptr;
    EXPECT_EQ(WZ_PROGRAM_NOT_FOUND, hzexec(nullptr, command, static_cast<int32_t>(strlen(command)) & 0x7FFF, 0,
                                           nullptr, 0, 0, nullptr, &pid, nullptr, &out, nullptr, &event))
        << std::string(command).substr(0, 40);
    EXPECT_EQ(77, pid);
    EXPECT_EQ(77, out);
  }
  // A shell path beyond its buffer.
  const std::string long_shell = "/" + std::string(2100, 's');
  int32_t pid = 0;
  EXPECT_EQ(WZ_PROGRAM_NOT_FOUND, hzexec(nullptr, "true", 4, 1, long_shell.c_str(), 2101, 0, nullptr, &pid, nullptr,
                                         nullptr, nullptr, nullptr));
}

TEST(ChildProcess, FailedExecReportsAndLeavesParentBuffersAlone) {
  ASSERT_TRUE(zyntest::in_supervisor());
  zyntest::ScratchDir dir;
  // Executable, but no format the host can run.
  const std::string bad = dir.write("bad", std::string("\x01\x02\x03\x04garbage", 11), 0755);
  // Text waiting in the parent's standard-output buffer: a child that ran its
  // exit handlers would flush it into the pipe it writes to.
  fflush(stdout);
  fputs("PENDING-IN-PARENT", stdout);
  Started s = start(bad);
  ASSERT_EQ(0, s.rc);
  auto [out, code] = finish(s);
  fputs("\n", stdout);
  fflush(stdout);
  EXPECT_EQ(255, code);
  EXPECT_EQ(0u, out.find("Error starting specified command.\n")) << out;
  EXPECT_EQ(std::string::npos, out.find("PENDING")) << out;
  EXPECT_EQ('\n', out.back());
  EXPECT_GT(out.size(), strlen("Error starting specified command.\n") + 1);
}

std::string descriptors_of_child() {
  Started s = start(kPrintArgs + " --fds");
  EXPECT_EQ(0, s.rc);
  return finish(s).first;
}

TEST(ChildProcess, NoDescriptorAboveTwoReachesAChild) {
  ASSERT_TRUE(zyntest::in_supervisor());
  // Another host task's pipes are open, and so are descriptors made without
  // close-on-exec, high and low.
  int32_t pid = 0, in = -1, out = -1;
  ECB *event = nullptr;
  ASSERT_EQ(0, hzexec(nullptr, "sleep 30", 8, 0, nullptr, 0, 0, nullptr, &pid, &in, &out, nullptr, &event));
  const int low = open("/dev/null", O_RDONLY);
  const int high = fcntl(low, F_DUPFD, 300);
  ASSERT_GE(low, 3);
  ASSERT_GE(high, 300);
  EXPECT_EQ("0\n1\n2\n", descriptors_of_child());
  close(low);
  close(high);
  int32_t id = pid;
  EXPECT_EQ(0, hzkill(&id, 1.0));
  close(in);
  EXPECT_EQ("", read_all(out));
  EXPECT_TRUE(wait_for(event));
  EXPECT_EQ(-1, event->code);
  wzfrcgt(event);
}

// A host task's program starts as any program does, whatever the
// supervisor ignores (SIGPIPE, an inherited ignored signal, the C library's
// own ones), blocks or holds open.
TEST(ChildProcess, AChildStartsWithDefaultSignalsWhateverTheSupervisorIgnores) {
  ASSERT_TRUE(zyntest::in_supervisor());
  zyntest::ScratchDir dir;
  const std::string report = dir / "report";
  Started s;
  {
    zyntest::UnfitStartState unfit;
    s = start(kPrintArgs + " --report " + report);
  }
  ASSERT_EQ(0, s.rc);
  EXPECT_EQ(0, finish(s).second);
  const zyntest::ChildReport r = zyntest::read_child_report(report);
  EXPECT_TRUE(zyntest::started_clean(r)) << zyntest::describe(r);
}

TEST(ChildProcess, WaitModes) {
  ASSERT_TRUE(zyntest::in_supervisor());
  int32_t pid = 0;
  ASSERT_EQ(0, hzexec(nullptr, "sleep 30", 8, 0, nullptr, 0, 0, nullptr, &pid, nullptr, nullptr, nullptr, nullptr));
  int32_t status = 12345;
  EXPECT_EQ(WZ_CHILD_RUNNING, ZYN_VECTOR_STUB(hzwait, 0, 363)(&pid, 0, &status));
  EXPECT_EQ(12345, status);
  EXPECT_EQ(0, htpidstatus(pid, &status));
  EXPECT_EQ(0, hzkill(&pid, 1.0));
  // The event wait: posted by the child check once the kernel reports the end.
  EXPECT_EQ(0, hzwait(&pid, 1, &status));
  EXPECT_EQ(SIGKILL, status & 0x7F);

  ASSERT_EQ(0, hzexec(nullptr, "sh -c 'exit 3'", 14, 0, nullptr, 0, 0, nullptr, &pid, nullptr, nullptr, nullptr,
                      nullptr));
  EXPECT_EQ(0, hzwait(&pid, 2, &status));
  EXPECT_EQ(3 << 8, status);

  ASSERT_EQ(0, hzexec(nullptr, "true", 4, 0, nullptr, 0, 0, nullptr, &pid, nullptr, nullptr, nullptr, nullptr));
  int32_t state = 0;
  while ((state = htpidstatus(pid, &status)) == 0) hthsleep(10);
  EXPECT_EQ(pid, state);
  EXPECT_EQ(0, hzwait(&pid, 0, &status));
  EXPECT_EQ(0, status);

  // A process the kernel does not know: as many answers as there are modes.
  int32_t stranger = 1;
  status = 5;
  EXPECT_EQ(1, hzwait(&stranger, 0, &status));
  EXPECT_EQ(-1, status);
  EXPECT_EQ(0, hzwait(&stranger, 2, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(1, hzwait(&stranger, 1, &status));
  EXPECT_EQ(-1, htpidstatus(stranger, &status));
}

TEST(ChildProcess, TwentyWaitSlotsAndTheirCleanUp) {
  ASSERT_TRUE(zyntest::in_supervisor());
  int32_t pid = 0;
  ASSERT_EQ(0, hzexec(nullptr, "sleep 30", 8, 0, nullptr, 0, 0, nullptr, &pid, nullptr, nullptr, nullptr, nullptr));
  constexpr int64_t kOtherTask = 0x7777;
  ChildWait waits[kChildWaitSlots] = {};
  for (ChildWait &w : waits) {
    w.pid = pid;
    w.owner = kOtherTask;
    ASSERT_TRUE(zyn::children::take_wait_slot(&w));
  }
  int32_t status = 9;
  EXPECT_EQ(1, hzwait(&pid, 1, &status));
  EXPECT_EQ(9, status);
  EXPECT_EQ(kOtherTask, hzclnwt(kOtherTask));
  ChildWait more{};
  EXPECT_TRUE(zyn::children::take_wait_slot(&more));
  hzclnwt(0);
  EXPECT_EQ(0, hzkill(&pid, -1.0));
  EXPECT_EQ(0, hzwait(&pid, 1, &status));
  EXPECT_EQ(SIGTERM, status & 0x7F);
}

// An abandoned child that a task waits for again: the check that reaps
// abandoned children must leave it to the wait, or the kernel forgets the
// child before the waitTable pass of the next check asks for it, and the
// task waits for ever. Driven step by step: the child has ended when both
// passes run.
TEST(ChildProcess, AbandonedChildStillPostsItsWait) {
  ASSERT_TRUE(zyntest::in_supervisor());
  int32_t pid = 0;
  ASSERT_EQ(0, hzexec(nullptr, "sh -c 'exit 7'", 14, 0, nullptr, 0, 0, nullptr, &pid, nullptr, nullptr, nullptr, nullptr));
  zyn::children::abandon_child(pid);
  int32_t status = -5;
  ChildWait w{};
  wtgclr(&w.event);
  w.pid = pid;
  w.status = &status;
  w.owner = 0x7778;
  ASSERT_TRUE(zyn::children::take_wait_slot(&w));
  // Until the child is gone, without a dispatch point: a zombie or a child
  // the kernel's signal thread has already reaped (then ECHILD).
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  zyn::children::reap_abandoned();
  zyn::children::post_ended_waits();
  const bool posted = w.event.posted != 0;
  zyn::children::release_wait_slot(&w);
  EXPECT_TRUE(posted);
  EXPECT_EQ(7 << 8, status);
  int32_t unused = 0;
  EXPECT_EQ(-1, htpidstatus(pid, &unused)) << "the posted wait leaves the kernel nothing to remember";
}

// Two tasks waiting for one child both get its status: the kernel is told
// to forget the child only once the last of them has taken it.
TEST(ChildProcess, EveryWaitForOneChildGetsItsStatus) {
  ASSERT_TRUE(zyntest::in_supervisor());
  int32_t pid = 0;
  ASSERT_EQ(0, hzexec(nullptr, "sh -c 'exit 5'", 14, 0, nullptr, 0, 0, nullptr, &pid, nullptr, nullptr, nullptr, nullptr));
  int32_t status = 0;
  while (htpidstatus(pid, &status) == 0) hthsleep(10);
  int32_t seen[2] = {-5, -5};
  ChildWait waits[2] = {};
  for (int i = 0; i < 2; ++i) {
    wtgclr(&waits[i].event);
    waits[i].pid = pid;
    waits[i].status = &seen[i];
    ASSERT_TRUE(zyn::children::take_wait_slot(&waits[i]));
  }
  zyn::children::post_ended_waits();
  for (int i = 0; i < 2; ++i) {
    const bool posted = waits[i].event.posted != 0;
    zyn::children::release_wait_slot(&waits[i]);
    EXPECT_TRUE(posted) << i;
    EXPECT_EQ(5 << 8, seen[i]) << i;
    EXPECT_EQ(0, waits[i].event.code) << i;
  }
  EXPECT_EQ(-1, htpidstatus(pid, &status)) << "forgotten once both have it";
}

// A wait whose child the kernel no longer knows (another path reaped it) is
// posted with status -1 rather than left waiting for an end nobody reports.
TEST(ChildProcess, WaitForAForgottenChildIsPosted) {
  ASSERT_TRUE(zyntest::in_supervisor());
  int32_t pid = 0;
  ASSERT_EQ(0, hzexec(nullptr, "true", 4, 0, nullptr, 0, 0, nullptr, &pid, nullptr, nullptr, nullptr, nullptr));
  int32_t status = 0;
  while (htpidstatus(pid, &status) == 0) hthsleep(10);
  int32_t waited = -5;
  ChildWait w{};
  wtgclr(&w.event);
  w.pid = pid;
  w.status = &waited;
  ASSERT_TRUE(zyn::children::take_wait_slot(&w));
  EXPECT_EQ(0, hzwait(&pid, 0, &status));  // reaps it and makes the kernel forget it
  zyn::children::post_ended_waits();
  const bool posted = w.event.posted != 0;
  zyn::children::release_wait_slot(&w);
  EXPECT_TRUE(posted);
  EXPECT_EQ(-1, waited);
  EXPECT_EQ(1, w.event.code);
}

// A signal sent the moment the start returns meets default handling in the
// child, never the supervisor's handlers.
TEST(ChildProcess, SignalAtOnceEndsTheChild) {
  ASSERT_TRUE(zyntest::in_supervisor());
  for (int i = 0; i < 5; ++i) {
    Started s = start("sleep 30");
    ASSERT_EQ(0, s.rc);
    EXPECT_EQ(0, hzkill(&s.pid, -1.0));
    const auto began = std::chrono::steady_clock::now();
    auto [out, code] = finish(s);
    EXPECT_EQ(-1, code);
    EXPECT_EQ("", out);
    // Well before the 30 s the child would sleep; a missed SIGCHLD is only
    // noticed at the next periodic child check, which can come 5 s later
    // on a loaded machine or under the emulator.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  }
}

TEST(ChildProcess, KillAndProcessIdText) {
  ASSERT_TRUE(zyntest::in_supervisor());
  for (int32_t bad : {0, -1, -12345}) EXPECT_EQ(-1, hzkill(&bad, 1.0)) << bad;
  int32_t pid = 12345;
  char text[8];
  int32_t length = sizeof text;
  EXPECT_EQ(0, hzpdstg(&pid, text, &length));
  EXPECT_EQ("12345", std::string(text, static_cast<size_t>(length)));
  length = 4;
  EXPECT_EQ(WZ_FIELD_TOO_SMALL, hzpdstg(&pid, text, &length));
}

TEST(ChildProcess, OutputLinesCopiedIntoTheLog) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  Started s = start("printf 'one\\ntwo\\n\\nlast'", 1, nullptr, "/bin/sh");
  ASSERT_EQ(0, s.rc);
  ASSERT_TRUE(wait_for(s.event));
  EXPECT_EQ(0, hzcwlog(nullptr, "T1", 2, &s.out, 0));
  EXPECT_EQ((std::vector<std::string>{"NOTE: Output from the task T1:", "> one", "> two", "> ", "last",
                                      "NOTE: End of the output from the task T1."}),
            childtest::lines());
  EXPECT_EQ(-1, fcntl(s.out, F_GETFD));
  wzfrcgt(s.event);

  // Lines longer than a chunk come out whole when they fit the carry, else in pieces.
  childtest::lines().clear();
  s = start("printf '%0600d\\n%0100d\\n' 0 0", 1, nullptr, "/bin/sh");
  ASSERT_EQ(0, s.rc);
  ASSERT_TRUE(wait_for(s.event));
  EXPECT_EQ(0, hzcwlog(nullptr, "T2", 2, &s.out, 0));
  size_t zeros = 0;
  for (size_t i = 1; i + 1 < childtest::lines().size(); ++i) {
    const std::string &line = childtest::lines()[i];
    EXPECT_EQ(0u, line.find("> ")) << line;
    EXPECT_LE(line.size(), 2u + 255 + 255);
    zeros += line.size() - 2;
  }
  EXPECT_EQ(700u, zeros);
  wzfrcgt(s.event);

  // Nothing written: one message.
  childtest::lines().clear();
  s = start("true", 1, nullptr, "/bin/sh");
  ASSERT_EQ(0, s.rc);
  ASSERT_TRUE(wait_for(s.event));
  EXPECT_EQ(0, hzcwlog(nullptr, "T3", 2, &s.out, 0));
  EXPECT_EQ(std::vector<std::string>{"NOTE: There is no output from the task T3."}, childtest::lines());
  wzfrcgt(s.event);
}

TEST(ChildProcess, OutputCopyDoesNotWaitForAProgramLeftRunning) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  // The shell ends; the sleep it left behind still holds the pipe. Its
  // process id goes to a file, so that the test ends it afterwards.
  zyntest::ScratchDir dir;
  const std::string left = dir / "left";
  const std::string command = "echo before; sleep 8 & echo $! > " + left;
  Started s = start(command.c_str(), 1, nullptr, "/bin/sh");
  ASSERT_EQ(0, s.rc);
  ASSERT_TRUE(wait_for(s.event));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(0, hzcwlog(nullptr, "T4", 2, &s.out, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  ASSERT_LE(2u, childtest::lines().size());
  EXPECT_EQ("> before", childtest::lines()[1]);
  wzfrcgt(s.event);
  const int sleeping = atoi(zyntest::read_file(left).c_str());
  if (sleeping > 0) kill(sleeping, SIGKILL);
}

}  // namespace

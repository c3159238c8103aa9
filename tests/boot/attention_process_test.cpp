// zyn under the real attention key and the ABORT option, end to end: the
// test sends SIGINT or SIGUSR2 from outside and reads where the attention
// went and how the process ended.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "zyn_runner.h"

namespace zyntest {
namespace {

constexpr const char *kWaitingNote = "NOTE: ZYNCORVA waits.";
constexpr const char *kSpins = "NOTE: ZYNCORVA spins.";
constexpr const char *kTook = "NOTE: ZYNCORVA took an attention.";

class AttentionKey : public testing::TestWithParam<int> {};

// The main image's console ECB takes the attention; the system goes on and
// then shuts down in order.
TEST_P(AttentionKey, ReachesTheMainImagesConsole) {
  ProcessOptions o = with_action("wait");
  int step = 0;
  o.on_output = [&](int pid, const ProcessResult &so_far) {
    if (step == 0 && printed(so_far, kWaitingNote)) {
      ++step;
      kill(pid, GetParam());
    } else if (step == 1 && printed(so_far, kTook)) {
      ++step;
      kill(pid, SIGTERM);
    }
  };
  ProcessResult r = run_program(installed_zyn(), {}, o);
  ASSERT_EQ(step, 2) << r.out << r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Without the console's ECB the attention is task signal 1 for the task
// that polls: the main image's task, which ends by the signal's default.
TEST_P(AttentionKey, WithoutAConsoleEndsThePollingTask) {
  int sent = 0;
  ProcessResult r = run_signalled_once("noconsole,spin", kSpins, GetParam(), &sent);
  ASSERT_EQ(sent, 1) << r.out << r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(printed(r, kTook));
  EXPECT_FALSE(printed(r, "Fault Occurred"));
}

// Without a console and with the main image waiting, IDLETASK is the task
// that polls: the attention still ends the main image's task, not IDLETASK
// (which would leave nothing to run and crash the system).
TEST_P(AttentionKey, WithoutAConsoleNeverEndsTheIdleTask) {
  int sent = 0;
  ProcessResult r = run_signalled_once("noconsole,wait", kWaitingNote, GetParam(), &sent);
  ASSERT_EQ(sent, 1) << r.out << r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(printed(r, "FATAL ERROR")) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, AttentionKey, testing::Values(SIGINT, SIGUSR2),
                         [](const testing::TestParamInfo<int> &i) { return i.param == SIGINT ? "Sigint" : "Sigusr2"; });

// ABORT ABEND: a program fault ends the process with 1 after the fault's
// report, instead of the crash path's 5.
TEST(AbortOption, AbendEndsAFaultWithOne) {
  ProcessResult r = run_program(installed_zyn(), {"-abort", "abend"}, with_action("fault"));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(printed(r, "Fault Occurred at [")) << r.out << r.err;
}

// ABORT CORE: the fault ends the process by SIGABRT, even though the
// kernel holds that signal. Core files stay off.
TEST(AbortOption, CoreEndsAFaultBySigabrt) {
  rlimit none{0, 0};
  ASSERT_EQ(0, setrlimit(RLIMIT_CORE, &none));
  ProcessResult r = run_program(installed_zyn(), {"-abort", "core"}, with_action("fault"));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, SIGABRT) << r.exit_code << r.out << r.err;
  EXPECT_TRUE(printed(r, "Fault Occurred at [")) << r.out << r.err;
}

// WTDEBUG DEADLOCK with a main image that waits for ever: EVENTTSK finds
// the deadlock. Without a reply prompt the dialog cannot be shown and the
// system crashes; under ABORT DEADLOCK ABEND it ends with 1 instead.
struct DeadlockCase {
  std::vector<std::string> args;
  int exit_code;
};

TEST(DeadlockProcess, IsDetectedAndEndsTheProcess) {
  const DeadlockCase cases[] = {
      {{"-wtdebug", "deadlock"}, 5},
      {{"-wtdebug", "deadlock", "-abort", "deadlock", "abend"}, 1},
  };
  for (const DeadlockCase &c : cases) {
    ProcessResult r = run_program(installed_zyn(), c.args, with_action("wait"));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.size() << r.out << r.err;
    EXPECT_TRUE(printed(r, "ERROR: The system is deadlocked and nobody can be asked how to go on; it is ending."))
        << r.out << r.err;
  }
}

// A word the option does not know ends the start-up with the option
// engine's code 17 after the option's own line.
TEST(AbortOption, UnknownWordsAreRefused) {
  const std::pair<const char *, const char *> cases[] = {
      {"-abort", "ERROR:  INVALID ABORT OPTION VALUE: bogus"},
      {"-wtdebug", "ERROR:  INVALID WTDEBUG OPTION VALUE: bogus"},
  };
  for (auto [option, line] : cases) {
    ProcessResult r = run_program(installed_zyn(), {option, "bogus"}, with_action("wait"));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 17) << r.out << r.err;
    EXPECT_TRUE(printed(r, line)) << r.out << r.err;
  }
}

}  // namespace
}  // namespace zyntest

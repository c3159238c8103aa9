// zyn under real host signals, end to end: the installed program runs the
// stand-in main image, the test signals it from outside and reads how it
// ended and what it logged.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "zyn_runner.h"

namespace zyntest {
namespace {

constexpr const char *kWaits = "NOTE: ZYNCORVA waits.";
constexpr const char *kHolds = "NOTE: ZYNCORVA holds.";

// One SIGTERM: the shutdown goes through the main image in order and the
// process ends with the main image's exit code.
TEST(HostSignals, OneSigtermShutsTheSystemDownInOrder) {
  int sent = 0;
  ProcessResult r = run_signalled_once("wait", kWaits, SIGTERM, &sent);
  ASSERT_EQ(sent, 1) << r.err;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Fault Occurred"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << r.err;
  // The reason is logged as a message: its prefix formatted, not shown raw.
  EXPECT_NE(r.err.find("NOTE:  SYSTEM IS TERMINATING DUE TO TERMINATE SIGNAL (SIGTERM)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("%3z"), std::string::npos) << r.err;
}

// A main image that never answers: SIGTERMs keep coming (they may merge
// while one is being handled) and the fourth that is counted ends the
// process with 1, long before the shutdown timer could.
TEST(HostSignals, TheFourthShutdownSignalEndsTheProcessWithOne) {
  ProcessOptions o = with_action("hold");
  o.tick = std::chrono::milliseconds(100);
  int sent = 0;
  o.on_output = [&](int pid, const ProcessResult &so_far) {
    if (printed(so_far, kHolds) && sent < 40) {
      ++sent;
      kill(pid, SIGTERM);
    }
  };
  ProcessResult r = run_program(installed_zyn(), {}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_GE(sent, 4);
}

// The processor time (user and system, in clock ticks) of a process so far.
long processor_ticks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long user = 0, system = 0;
  // utime and stime are fields 14 and 15; fields from 3 on follow ")".
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k == 14) user = std::stol(field);
    if (k == 15) system = std::stol(field);
  }
  return user + system;
}

// The times the threads of a process so far gave up the processor to wait
// (voluntary context switches, summed over its threads): each wake-up of
// a thread that then waits again counts one.
long voluntary_switches(int pid) {
  long sum = 0;
  std::error_code ec;
  for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum += std::stol(line.substr(line.find(':') + 1));
  }
  return ec ? -1 : sum;
}

// A serving session waits for partners without looking now and then (an
// idle second costs it no processor time), and SIGTERM ends it at once and
// in order: it says why it stopped serving and what it served, and the
// closing usage figures follow.
TEST(HostSignals, AServingSessionWaitsIdleAndEndsPromptlyOnSigterm) {
  ProcessOptions o = with_action("linkserve=0");
  long idle_ticks = -1, idle_wakes = -1;
  std::chrono::steady_clock::time_point signalled{};
  o.on_output = [&](int pid, const ProcessResult &so_far) {
    if (idle_ticks >= 0 || !printed(so_far, "NOTE: ZYNCORVA serves ECHO on port ")) return;
    const long before = processor_ticks(pid), woken_before = voluntary_switches(pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    idle_ticks = processor_ticks(pid) - before;
    idle_wakes = voluntary_switches(pid) - woken_before;
    signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
  };
  ProcessResult r = run_program(installed_zyn(), {}, o);
  const auto ending = std::chrono::steady_clock::now() - signalled;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Waking every 10 ms makes two hundred wake-ups in the two seconds (and
  // costs about a tick a second); an idle wait makes none, or a few where
  // the start of serving was still finishing. A thread that spins without
  // waiting is charged every tick. One tick may fall to a single short
  // wake-up of a loaded machine. A shutdown that waits for the
  // supervisor's timer takes 10 seconds.
  EXPECT_LE(idle_wakes, 20) << r.err;
  EXPECT_LE(idle_ticks, 1) << r.err;
  EXPECT_LT(ending, std::chrono::seconds(5)) << r.err;
  for (const char *text : {"NOTE: ZYNCORVA stops serving: the session is asked to end.\n",
                           "NOTE: ZYNCORVA served 0 conversations and 0 messages.\n",
                           "NOTE: Usage figures of the whole process:\n"})
    EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
}

// A serving session told how long to serve stops then, as idle in between.
TEST(HostSignals, AServingSessionToldHowLongStopsThen) {
  const auto start = std::chrono::steady_clock::now();
  ProcessResult r = run_program(installed_zyn(), {}, with_action("linkserve=0:1"));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  for (const char *text : {"NOTE: ZYNCORVA stops serving after 1 seconds.\n",
                           "NOTE: ZYNCORVA served 0 conversations and 0 messages.\n",
                           "NOTE: Usage figures of the whole process:\n"})
    EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
}

// A program fault in the main image's task: the fault is logged with the
// label of the faulting position, the task ends and the crash path shuts
// the system down with the crash exit code.
struct FaultCase {
  const char *name;
  const char *action;
  const char *label_in;  // the load object the label names
  const char *function;  // and the routine that faulted (a local one: named from the symbol table)
};
class ProgramFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ProgramFault, IsLoggedWithItsLabelAndTakesTheCrashPath) {
  ProcessResult r = run_program(installed_zyn(), {}, with_action(GetParam().action));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exit_code, 5) << r.err;
  size_t fault = r.err.find(std::string("Fault Occurred at [") + GetParam().label_in);
  ASSERT_NE(fault, std::string::npos) << r.err;
  size_t line_end = r.err.find('\n', fault);
  EXPECT_NE(r.err.substr(fault, line_end - fault).find(GetParam().function), std::string::npos) << r.err;
  // The task's own traceback first, then the crash path's.
  size_t task_tb = r.err.find("Task Traceback");
  size_t crash_tb = r.err.find("Traceback", task_tb == std::string::npos ? 0 : task_tb + 5);
  EXPECT_LT(fault, task_tb) << r.err;
  EXPECT_NE(crash_tb, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("NOTE: ZYNCORVA ran as the kernel task."), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProgramFault,
    testing::Values(FaultCase{"NullStore", "fault", "/", "store_through_null"},
                    // The guard page below the task's stack: the handler runs
                    // on the alternate signal stack.
                    FaultCase{"StackOverflow", "overflow", "/", "descend"}),
    [](const testing::TestParamInfo<FaultCase> &i) { return std::string(i.param.name); });

// A task crashes while the main image waits for something only that task
// would give: a semaphore it holds, its deletion (it holds its poll point),
// or a message on its queue. The crash ends the main image's wait, so the
// main image takes the shutdown request and the process ends in order with
// the crash's code; the shutdown timer never has to step in (its first
// expiry would act as a SIGQUIT).
struct CrashWait {
  const char *action;
  const char *ended;  // how the main image's wait ended
};
class CrashWhileWaited : public testing::TestWithParam<CrashWait> {};

TEST_P(CrashWhileWaited, EndsTheWaitAndTheShutdownFinishes) {
  ProcessOptions o = with_action(GetParam().action);
  o.limit = std::chrono::seconds(120);
  ProcessResult r = run_program(installed_zyn(), {}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_NE(r.err.find(std::string("NOTE: ZYNCORVA's wait ended with ") + GetParam().ended + "."), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Traceback"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("SIGQUIT"), std::string::npos) << "the shutdown timer stepped in:\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Waits, CrashWhileWaited,
                         testing::Values(CrashWait{"crashsem", "80003036"}, CrashWait{"crashdelete", "0"},
                                         CrashWait{"crashqueue", "80003036"}),
                         [](const testing::TestParamInfo<CrashWait> &i) { return std::string(i.param.action); });

// A crash whose shutdown never completes: the timer the crash path armed
// expires every period (10 seconds unless set otherwise), and the fourth
// expiry ends the process with 100. The period is shortened here so that
// the four expiries take 8 seconds rather than 40.
TEST(HostSignals, AHangingCrashShutdownEndsWithTheTimersCode) {
  ProcessOptions o = with_action("crashhold");
  o.env["ZYN_SHUTDOWN_TIMER_SECONDS"] = "2";
  o.limit = std::chrono::seconds(120);
  ProcessResult r = run_program(installed_zyn(), {}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 100) << r.err;
  EXPECT_NE(r.err.find(kHolds), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Traceback"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zyntest

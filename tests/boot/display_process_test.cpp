// The installed zyn with each family of display drivers: the modules the
// display layer binds are loaded on demand when the main image calls their
// destinations, the driver at destination 8 takes over the reply prompts
// (answering from its reply script), and the shutdown ends the driver.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <string>
#include <vector>

#include "zyn_runner.h"

namespace zyntest {
namespace {

struct Family {
  const char *name;
  std::vector<std::string> args;
  std::vector<std::string> started;  // the driver modules' start lines, in order
  std::vector<int> destinations;     // the destinations the main image finds bound
  std::string driver;                // the module answering requests
};

std::vector<Family> families(const ScratchDir &scratch) {
  const std::string sysin = scratch.write("input.txt", "\n");
  return {
      {"Default", {}, {"start zynmotif 8", "start zynmotif 5"}, {8, 5}, "zynmotif"},
      {"X11Motif", {"-fsdevice", "x11.motif"}, {"start zynmotif 8", "start zynmotif 5"}, {8, 5}, "zynmotif"},
      {"Kestrel",
       {"-fsdevice", "kestrel"},
       {"start zyntam 8", "start quben 7", "start zyntik 5", "start qubenf 3"},
       {8, 7, 5, 3},
       "zyntam"},
      {"BatchDisplay",
       {"-dmsbatch", "-sysin", sysin, "-fsdevice", "kestrel"},
       {"start qublar 8", "start zyntemba 7", "start zyntol 5"},
       {8, 7, 5},
       "qublar"},
  };
}

TEST(DisplayDrivers, EachFamilyIsBoundLoadedAndAnswersThePrompts) {
  ScratchDir scratch;
  for (const Family &f : families(scratch)) {
    SCOPED_TRACE(f.name);
    const std::string record = scratch / (std::string(f.name) + ".record");
    ProcessOptions o = with_action("display");
    o.env["ZYN_DISPLAY_RECORD"] = record;
    o.env["ZYN_DISPLAY_REPLIES"] = scratch.write("replies", "Ada\n1\n");
    ProcessResult r = run_program(installed_zyn(), f.args, o);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (int d : f.destinations)
      EXPECT_TRUE(printed(r, "NOTE: ZYNCORVA display driver " + std::to_string(d) + "=0.")) << d << r.out << r.err;
    EXPECT_TRUE(printed(r, "NOTE: ZYNCORVA display reply 0 3 Ada.")) << r.out << r.err;
    EXPECT_TRUE(printed(r, "NOTE: ZYNCORVA display choice 0 1.")) << r.out << r.err;
    EXPECT_FALSE(printed(r, "Unknown device type")) << r.out << r.err;
    std::vector<std::string> expected = f.started;
    expected.push_back("request " + f.driver + " kind=3 text=Your name? second=Name size=31");
    expected.push_back("request " + f.driver + " kind=0 text=#Go on?#Yyes#Nno second=Question size=1");
    expected.push_back("end " + f.driver);
    EXPECT_EQ(lines_of(read_file(record)), expected);
  }
}

TEST(DisplayDrivers, AnUnknownDeviceIsReportedAndTheDefaultBound) {
  ScratchDir scratch;
  const std::string record = scratch / "record";
  ProcessOptions o = with_action("display");
  o.env["ZYN_DISPLAY_RECORD"] = record;
  o.env["ZYN_DISPLAY_REPLIES"] = std::nullopt;
  ProcessResult r = run_program(installed_zyn(), {"-fsdevice", "dummy"}, o);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(printed(r, "Unknown device type \"DUMMY.\"")) << r.out << r.err;
  EXPECT_TRUE(printed(r, "Legal devices are x11 and x11.motif")) << r.out << r.err;
  EXPECT_TRUE(printed(r, "Using the default value x11.motif.")) << r.out << r.err;
  // Without a reply script the driver has no answer.
  EXPECT_TRUE(printed(r, "NOTE: ZYNCORVA display reply 8000480E ")) << r.out << r.err;
  const std::vector<std::string> lines = lines_of(read_file(record));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "start zynmotif 8");
  EXPECT_EQ(lines.back(), "end zynmotif");
}
// The deadlock dialog on a terminal: the menu is shown and a typed choice
// answers it; when the deadlock stays and the input has ended, the system
// ends as it does when nobody can be asked.
ProcessResult deadlock_on_terminal(const std::string &typed) {
  ProcessOptions o = with_action("wait");
  o.env["ZYN_TERMINAL_TYPED"] = typed;
  o.emulate = false;  // the runner adds the emulator inside the session it makes
  return run_program("python3",
                     {source_dir() + "/tests/boot/terminal_runner.py", "typed", installed_zyn(), "-wtdebug", "deadlock"},
                     o);
}

TEST(DeadlockDialog, AsksAtTheTerminal) {
  ProcessResult r = deadlock_on_terminal("2\n\x04");
  ASSERT_FALSE(r.timed_out);
  // The first line is cut after 60 characters.
  EXPECT_TRUE(printed(r, "The system is deadlocked: every task waits for an event that")) << r.out;
  EXPECT_TRUE(printed(r, "  0  Continue, as after an interrupt")) << r.out;
  EXPECT_TRUE(printed(r, "  3  Choose a task and show its traceback")) << r.out;
  // Asked twice: the choice, then again after the tracebacks, when the
  // input has ended.
  const size_t first = r.out.find("Select one?");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Select one?", first + 1), std::string::npos) << r.out;
  EXPECT_TRUE(printed(r, "Traceback Name[zyncorva]")) << "choice 2 wrote the tracebacks of all tasks\n" << r.out;
  EXPECT_TRUE(printed(r, "nobody can be asked how to go on")) << r.out;
  EXPECT_EQ(r.exit_code, 5) << r.out;
}
// Choice 3 asks for a task by its index: the request's line end is shown
// as one, not as the two characters of its format.
TEST(DeadlockDialog, TheTaskPickPromptEndsItsListWithALineEnd) {
  ProcessResult r = deadlock_on_terminal("3\n\n\x04");
  ASSERT_FALSE(r.timed_out);
  EXPECT_TRUE(printed(r, "Choose the task whose traceback is to be shown:")) << r.out;
  EXPECT_TRUE(printed(r, "\nIndex? ")) << r.out;
  EXPECT_FALSE(printed(r, "%nIndex")) << r.out;
  EXPECT_EQ(r.exit_code, 5) << r.out;
}
// VYB starts the batch driver monitor from the installation root; the main
// image's requests through vtbl slot 38 reach it and are acknowledged.
TEST(BatchDriverMonitor, TakesTheMainImagesRequests) {
  ScratchDir scratch;
  ProcessOptions o = with_action("vyb");
  o.env["ZYN_VYB_LOG"] = scratch / "vyb.log";
  ProcessResult r = run_program(installed_zyn(), {"-vyb"}, o);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(printed(r, "NOTE: ZYNCORVA vyb answered 0,0.")) << r.out << r.err;
  // Each request was logged before it was acknowledged; what the monitor
  // does after the process ended may still be on its way.
  const std::vector<std::string> lines = lines_of(read_file(scratch / "vyb.log"));
  ASSERT_GE(lines.size(), 4u) << read_file(scratch / "vyb.log");
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"args: -name Vyb", "@..C", "hello from the main image", "goodbye"}));
}

// The child of `parent` whose command is `name`, or 0.
pid_t child_named(pid_t parent, const std::string &name) {
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file("/proc/" + id + "/stat");
    // pid (comm) state ppid ...
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) return static_cast<pid_t>(std::stol(id));
  }
  return 0;
}

// A monitor that dies while the main image makes no request is reaped
// then: no zombie holding its pipes is left until a next request.
TEST(BatchDriverMonitor, AKilledMonitorIsReapedWithoutAnotherRequest) {
  ScratchDir scratch;
  ProcessOptions o = with_action("vyb,wait");
  o.env["ZYN_VYB_LOG"] = scratch / "vyb.log";
  pid_t helper = 0;
  bool reaped = false, acted = false;
  o.on_output = [&](int pid, const ProcessResult &so_far) {
    if (acted || !printed(so_far, "NOTE: ZYNCORVA waits.")) return;
    acted = true;
    helper = child_named(pid, "vyb");
    if (helper > 0 && kill(helper, SIGKILL) == 0) {
      for (int k = 0; k < 400 && !reaped; ++k) {
        reaped = access(("/proc/" + std::to_string(helper)).c_str(), F_OK) != 0;
        if (!reaped) usleep(25000);
      }
    }
    kill(pid, SIGTERM);
  };
  ProcessResult r = run_program(installed_zyn(), {"-vyb"}, o);
  ASSERT_FALSE(r.timed_out);
  ASSERT_GT(helper, 0) << r.out << r.err;
  EXPECT_TRUE(reaped) << "the killed monitor stayed a zombie";
  EXPECT_TRUE(printed(r, "Warning:  The batch driver monitor has died.")) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}
}  // namespace
}  // namespace zyntest

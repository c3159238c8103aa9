// The installed zyn with and without a terminal, and the memory watch
// driven by the main image: the background bit the pre-initialiser sets,
// and a trapped change that ends the main image's task through the
// program-fault path.
#include <gtest/gtest.h>

#include <string>

#include "zyn_runner.h"

namespace zyntest {
namespace {

ProcessResult run_action(const char *action, const char *terminal_mode = nullptr) {
  ProcessOptions o = with_action(action);
  if (!terminal_mode) return run_program(installed_zyn(), {}, o);
  // The runner adds the emulator itself, inside the session it makes.
  o.emulate = false;
  return run_program("python3", {source_dir() + "/tests/boot/terminal_runner.py", terminal_mode, installed_zyn()}, o);
}

struct TerminalCase {
  const char *name;
  const char *mode;
  const char *expected;
};
class Background : public testing::TestWithParam<TerminalCase> {};

TEST_P(Background, BitFollowsTheTerminal) {
  ProcessResult r = run_action("background", GetParam().mode);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(printed(r, GetParam().expected)) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, Background,
    testing::Values(
        // No controlling terminal and standard input not a terminal.
        TerminalCase{"Detached", "detached", "NOTE: ZYNCORVA background=1."},
        // The session's own terminal, whose foreground group is zyn's.
        TerminalCase{"OnAPseudoTerminal", "terminal", "NOTE: ZYNCORVA background=0."},
        // The terminal's foreground belongs to another process group.
        TerminalCase{"BehindAnotherForegroundGroup", "behind", "NOTE: ZYNCORVA background=1."}),
    [](const testing::TestParamInfo<TerminalCase> &i) { return std::string(i.param.name); });

TEST(MemoryWatch, AnUnchangedRegionNeverTraps) {
  ProcessResult r = run_action("watchquiet");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(printed(r, "NOTE: ZYNCORVA watch quiet.")) << r.err;
  EXPECT_FALSE(printed(r, "Fault Occurred")) << r.err;
}

TEST(MemoryWatch, ATrappedChangeEndsTheTaskThroughTheFaultPath) {
  ProcessResult r = run_action("watchtrap");
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_TRUE(printed(r, "NOTE: ZYNCORVA watch quiet.")) << r.err;
  EXPECT_TRUE(printed(r, "Fault Occurred at [")) << r.err;
  EXPECT_FALSE(printed(r, "NOTE: ZYNCORVA survived the watch.")) << "the task ended at the check point\n" << r.err;
  EXPECT_TRUE(printed(r, "Traceback")) << r.err;
}

}  // namespace
}  // namespace zyntest

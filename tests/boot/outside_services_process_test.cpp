// The services the supervisor starts in outside modules, seen from outside
// the process: the object subsystem's answer decides how the start-up ends,
// the shutdown stops a running HTTP server, and two opens and two closes of
// the communications manager map its module once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "process.h"
#include "scratch_dir.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

constexpr char kRanNote[] = "NOTE: ZYNCORVA ran as the kernel task.";

TEST(ObjectSubsystem, ItsAnswerDecidesTheStartUp) {
  struct Case {
    const char *answer;  // ZYNLUM_ANSWER; null: not set
    const char *line;    // the terminal line; null: none
    int exit_code;
  } cases[] = {
      {nullptr, nullptr, 0},
      {"0", nullptr, 0},
      {"4", "WARNING: XOBJECT SUBSYSTEM DID NOT CONFIGURE CORRECTLY: (RC=0X00000004X) ", 13},
      {"0x80001234", "ERROR: XOBJECT SUBSYSTEM DID NOT CONFIGURE CORRECTLY: (RC=0X80001234X) ", 13},
      {"0xFFFFFFFF", "ERROR: XOBJECT SUBSYSTEM DID NOT CONFIGURE CORRECTLY: (RC=0XFFFFFFFFX) ", 13},
      {"0x7FFFFFFF", "WARNING: XOBJECT SUBSYSTEM DID NOT CONFIGURE CORRECTLY: (RC=0X7FFFFFFFX) ", 13},
  };
  for (const Case &c : cases) {
    ProcessOptions o = boot_env();
    o.env["ZYNLUM_ANSWER"] = c.answer ? std::optional<std::string>(c.answer) : std::nullopt;
    ProcessResult r = run_program(installed_zyn(), {}, o);
    const std::string both = r.out + r.err;
    EXPECT_EQ(r.exit_code, c.exit_code) << (c.answer ? c.answer : "unset") << "\n" << both;
    if (c.line) {
      EXPECT_NE(both.find(std::string("\n") + c.line + "\n"), std::string::npos) << both;
      EXPECT_EQ(both.find(kRanNote), std::string::npos) << both;
    } else {
      EXPECT_EQ(both.find("XOBJECT"), std::string::npos) << both;
      EXPECT_NE(both.find(kRanNote), std::string::npos) << both;
    }
  }
}

TEST(HttpPublishingProcess, TheShutdownStopsARunningServer) {
  ProcessOptions o = boot_env();
  o.env["ZYNCORVA_ACTION"] = "tests";
  o.env["ZYN_TEST_LEAVE_RUNNING"] = "1";
  ProcessResult r = run_program(ZYN_COMMS_TESTS_PATH, {"--gtest_filter=HttpPublishing.StaysUpUntilTheShutdown"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("NOTE: HTTP publishing stopped on port "), std::string::npos) << r.err;
}

TEST(CommunicationsProcess, TwoOpensAndTwoClosesMapTheManagerOnce) {
  if (emulated()) GTEST_SKIP() << "strace follows the emulator, not the program";
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  ScratchDir dir;
  const std::string trace = dir / "openat.txt";
  ProcessOptions o = boot_env();
  o.env["ZYNCORVA_ACTION"] = "tests";
  without_leak_checks(o);
  o.emulate = false;
  ProcessResult r = run_program("/usr/bin/strace",
                                {"-f", "-e", "trace=openat", "-o", trace, ZYN_COMMS_TESTS_PATH,
                                 "--gtest_filter=Communications.TwoOpensAndTwoClosesLoadTheManagerOnce"},
                                o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::ifstream in(trace);
  std::string line;
  int searched = 0, mapped = 0;
  while (std::getline(in, line)) {
    if (line.find("/zynrik\"") == std::string::npos || line.find("= -1") != std::string::npos) continue;
    if (line.find("O_CLOEXEC") != std::string::npos)
      ++mapped;  // the dynamic loader's open
    else
      ++searched;  // the image manager's look along the module path
  }
  EXPECT_EQ(mapped, 1);
  EXPECT_LE(searched, 1);
}

}  // namespace
}  // namespace zyntest

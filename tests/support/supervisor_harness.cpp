// Entry of an in-supervisor test program. The program is zyn itself (the
// process entry, the supervisor and every service, its install-time areas
// naming the build's installation root) with GoogleTest beside it: main
// boots the supervisor as zyn does, the supervisor runs the stand-in main
// image ZYNCORVA as the kernel task, and ZYNCORVA, asked for "tests", calls
// zyn_supervisor_tests, which runs the suites inside that task. The exit
// code of the process is the tests' result, carried through the
// supervisor's orderly end.
//
// Listing the tests (test discovery) needs no supervisor and boots none.
#include <gtest/gtest.h>

#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "options_services.h"
#include "process.h"
#include "supervisor_harness.h"
#include "test_environment.h"

// zyn's own process entry, built for these programs under this name.
int zyn_process_main(int argc, char **argv);

namespace {
bool running_in_supervisor = false;
}

namespace zyntest {
bool in_supervisor() { return running_in_supervisor; }

bool in_own_supervisor(const char *options_text) {
  const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const char *alone = getenv("ZYN_TEST_ALONE");
  if (alone && name == alone) return true;
  const std::string program = self_program();
  if (program.empty()) {
    ADD_FAILURE() << "cannot name this program to run " << name << " alone";
    return false;
  }
  ProcessOptions options;
  options.env["ZYN_TEST_ALONE"] = name;
  if (options_text) options.env["ZYNV9_OPTIONS"] = options_text;
  options.limit = std::chrono::seconds(240);
  const ProcessResult r = run_program(program, {"--gtest_filter=" + name}, options);
  EXPECT_TRUE(r.exit_code == 0 && r.out.find("[  PASSED  ] 1 test.") != std::string::npos)
      << name << " in a supervisor of its own: exit code " << r.exit_code << ", signal " << r.signal
      << (r.timed_out ? ", timed out" : "") << "\n"
      << r.out << r.err;
  return false;
}
}  // namespace zyntest

// Called by ZYNCORVA in the kernel task; the program exports it.
extern "C" __attribute__((visibility("default"))) int32_t zyn_supervisor_tests(void) {
  running_in_supervisor = true;
  int32_t result = RUN_ALL_TESTS();
  running_in_supervisor = false;
  // The suites provoke unreadable messages and failed writes on purpose;
  // the process's exit code is the tests' result alone.
  vy_forget_lost_output();
  return result;
}

int main(int argc, char **argv) {
  zyntest::publish_test_environment();
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // A registration may ask for more than the tests ("tests,wait").
  setenv("ZYNCORVA_ACTION", "tests", 0);
  // What GoogleTest left of the command line is zyn's.
  return zyn_process_main(argc, argv);
}

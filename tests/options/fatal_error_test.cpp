// wynever: the fatal-error line between two empty lines, then the crash
// path's exit code. Each case runs in a child process (death test).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "base_crash.h"
#include "output_fixture.h"
#include "return_codes.h"
#include "unnamed_codes.h"

namespace zyntest {
namespace {

class FatalErrorDeathTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    vyinitbc();
    vyinitad();
  }
};

// Before the log exists the console line is queued for the log; the crash
// path writes what never reached a log to standard error.
TEST_F(FatalErrorDeathTest, LineAndCrashExitCodeBeforeTheLogExists) {
  EXPECT_EXIT(wynever(zyntest::unnamed_error(0x1234), "vxio", "bad state"), testing::ExitedWithCode(5),
              "\n\nFATAL ERROR: WRCODE=80001234, MODULE='vxio': bad state\n");
}

// Once the log is ready and the console routes to the terminal, the line
// reaches the terminal directly.
TEST_F(FatalErrorDeathTest, LineOnTheTerminalOnceTheLogIsReady) {
  vypsync();
  *zyn::options::console_routing() = 4;
  EXPECT_EXIT(wynever(7, nullptr, "x%sy"), testing::ExitedWithCode(5),
              "\n\nFATAL ERROR: WRCODE=00000007, MODULE='': x%sy\n");
}

TEST_F(FatalErrorDeathTest, IllegalHoldActionIsFatal) {
  EXPECT_EXIT(wrholds(3), testing::ExitedWithCode(5),
              "FATAL ERROR: WRCODE=00000003, MODULE='WRHOLDS - ILLEGAL ARGUMENT': ");
}

// The host's system log hook (task manager) gets the line when registered.
void record_log_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char line[256];
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  fprintf(stderr, "system log: %s\n", line);
}

TEST_F(FatalErrorDeathTest, RegisteredSystemLogHookGetsTheLine) {
  VyNeighbours hooks{};
  hooks.log_error = record_log_error;
  vy_set_neighbours(&hooks);
  EXPECT_EXIT(wynever(RC_NOMEM, "vmx", "gone"), testing::ExitedWithCode(ZYN_CRASH_EXIT_CODE),
              "^system log: FATAL ERROR: WRCODE=80000803, MODULE='vmx': gone\n");
  vy_set_neighbours(nullptr);
}

}  // namespace
}  // namespace zyntest

// wynever: the fatal-error line between two empty lines, then the crash
// path's exit code. Each case runs in a child process (death test).
#include <gtest/gtest.h>

#include "output_fixture.h"
#include "return_codes.h"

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
  EXPECT_EXIT(wynever(static_cast<int32_t>(0x80001234u), "vxio", "bad state"), testing::ExitedWithCode(5),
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

}  // namespace
}  // namespace zyntest

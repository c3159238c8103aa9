// bkzfloat: the floating-point mode it leaves in the calling thread. Each
// case runs in a child process (the environment switch and the mode are
// process or thread state); real traps are exercised only natively, since
// the sparc64 emulator stops on them instead of raising SIGFPE.
#include <gtest/gtest.h>

#include <cfloat>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "host/fp_state.h"
#include "kernelhelp.h"
#include "process.h"

namespace {

using zyn::kernelhelp::host_get_fp_mode;
using zyn::kernelhelp::HostFpMode;

// Runs bkzfloat with ZYN_EMULATED set as given, then exits 0 when the mode
// matches `traps` (and flush-to-zero is on), 1 otherwise.
[[noreturn]] void check_mode_in_child(const char *emulated, bool traps) {
  if (emulated) setenv("ZYN_EMULATED", emulated, 1);
  else unsetenv("ZYN_EMULATED");
  bkzfloat();
  HostFpMode m = host_get_fp_mode();
  bool ok = m.traps_invalid == traps && m.traps_overflow == traps && m.traps_divide == traps &&
            !m.traps_underflow && !m.traps_inexact && m.flush_to_zero;
  _exit(ok ? 0 : 1);
}

TEST(FloatMode, TrapsInvalidOverflowAndDivideWhenNotEmulated) {
  EXPECT_EXIT(check_mode_in_child(nullptr, true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(check_mode_in_child("0", true), ::testing::ExitedWithCode(0), "");
}

TEST(FloatMode, KeepsTrapsOffUnderEmulation) {
  EXPECT_EXIT(check_mode_in_child("1", false), ::testing::ExitedWithCode(0), "");
}

TEST(FloatMode, DivisionByZeroRaisesSigfpe) {
  if (zyntest::emulated()) GTEST_SKIP() << "the emulator stops on an enabled trap";
  EXPECT_EXIT(
      {
        unsetenv("ZYN_EMULATED");
        std::signal(SIGFPE, SIG_DFL);  // a sanitizer's handler would report and exit instead
        bkzfloat();
        volatile double zero = 0.0;
        volatile double r = 1.0 / zero;
        (void)r;
        _exit(0);
      },
      ::testing::KilledBySignal(SIGFPE), "");
}

TEST(FloatMode, UnderflowAndInexactDoNotTrapAndSubnormalsFlush) {
  if (zyntest::emulated()) GTEST_SKIP() << "the emulator does not flush subnormals";
  EXPECT_EXIT(
      {
        unsetenv("ZYN_EMULATED");
        bkzfloat();
        volatile double tiny = DBL_MIN;
        volatile double third = 1.0 / 3.0;  // inexact
        volatile double r = tiny * 0.25;    // subnormal without flushing
        _exit(r == 0.0 && third > 0.0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FloatMode, SyncPointDoesNothing) {
  fpsync();
  SUCCEED();
}

}  // namespace

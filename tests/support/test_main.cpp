// Test entry shared by every suite. It publishes the build's facts to the
// environment (the tests and the programs they start read them there):
//   ZYN_TEST_ROOT      installation root of this build
//   ZYN_TEST_EMULATOR  command prefix that runs a program of this target
//   ZYN_EMULATED       1 under qemu-sparc64
//   ZYN_SOURCE_DIR, ZYN_BUILD_DIR
// Under qemu-sparc64 the death tests use the "fast" style: the emulator
// cannot re-execute the test program itself.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  setenv("ZYN_TEST_ROOT", ZYN_TEST_ROOT_VALUE, 0);
  setenv("ZYN_TEST_EMULATOR", ZYN_TEST_EMULATOR_VALUE, 0);
  setenv("ZYN_EMULATED", ZYN_EMULATED_VALUE, 0);
  setenv("ZYN_SOURCE_DIR", ZYN_SOURCE_DIR_VALUE, 0);
  setenv("ZYN_BUILD_DIR", ZYN_BUILD_DIR_VALUE, 0);
  if (strcmp(getenv("ZYN_EMULATED"), "1") == 0)
    GTEST_FLAG_SET(death_test_style, "fast");
  else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

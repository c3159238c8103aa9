// Test entry shared by every suite. Under qemu-sparc64 the death tests use
// the "fast" style: the emulator cannot re-execute the test program itself.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  const char* emulated = getenv("ZYN_EMULATED");
  if (emulated && strcmp(emulated, "1") == 0) GTEST_FLAG_SET(death_test_style, "fast");
  else GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The build's facts, published to the environment of a test program and of
// the programs it starts.
#include "test_environment.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace zyntest {

void publish_test_environment() {
  setenv("ZYN_TEST_ROOT", ZYN_TEST_ROOT_VALUE, 0);
  setenv("ZYN_TEST_EMULATOR", ZYN_TEST_EMULATOR_VALUE, 0);
  setenv("ZYN_EMULATED", ZYN_EMULATED_VALUE, 0);
  setenv("ZYN_SOURCE_DIR", ZYN_SOURCE_DIR_VALUE, 0);
  setenv("ZYN_BUILD_DIR", ZYN_BUILD_DIR_VALUE, 0);
  // Python helpers run as "python3": the build's interpreter comes first on
  // PATH (once, however many test programs start one another). An unset
  // PATH stays unset, as the C library's default search then applies.
  const std::string bin = ZYN_TEST_HOST_BIN_VALUE;
  if (const char *path = getenv("PATH"); path && *path) {
    const std::string now = path;
    if (now != bin && now.rfind(bin + ":", 0) != 0) setenv("PATH", (bin + ":" + now).c_str(), 1);
  }
  if (strcmp(getenv("ZYN_EMULATED"), "1") == 0)
    GTEST_FLAG_SET(death_test_style, "fast");
  else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

std::string host_python() { return std::string(ZYN_TEST_HOST_BIN_VALUE) + "/python3"; }

}  // namespace zyntest

// What every test program does before GoogleTest starts: publish the
// build's facts to the environment and choose the death-test style.
#pragma once
#include <string>

namespace zyntest {

// Sets, unless already set:
//   ZYN_TEST_ROOT      installation root of this build
//   ZYN_TEST_EMULATOR  command prefix that runs a program of this target
//   ZYN_EMULATED       1 under qemu-sparc64
//   ZYN_SOURCE_DIR, ZYN_BUILD_DIR
// puts the folder holding the build's Python interpreter as "python3" first
// on PATH,
// and, under qemu-sparc64, the "fast" death-test style: the emulator
// cannot re-execute the test program itself.
void publish_test_environment();

// The build's Python interpreter (the "python3" that comes first on PATH).
std::string host_python();

}  // namespace zyntest

// In-supervisor tests: suites registered with zyn_supervisor_test (see
// tests/CMakeLists.txt) run inside the stand-in main image's kernel task of
// a booted supervisor, with tasks, memory, messages and the vectors live.
// Their test code calls the services as the supervisor's own code does.
#pragma once

namespace zyntest {

// True while the suites run inside the supervisor.
bool in_supervisor();

}  // namespace zyntest

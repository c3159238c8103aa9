// A signal in the fork-to-exec window of a child, on demand: a test binary
// linked with -Wl,--wrap=fork gets a fork that, while the flag holds a
// signal number, raises that signal in the child the moment the fork
// returns there, before any of the child's own code runs.
#pragma once
#include <atomic>

namespace zyntest {

extern std::atomic<int> signal_child_after_fork;

}  // namespace zyntest

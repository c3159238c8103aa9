// ZYNCORVA's actions for the tests of a crash that the main image waits on.
#pragma once

namespace zyn::zyncorva {

// Runs the action when it is one of them ("crashsem", "crashdelete",
// "crashqueue"); false when it is not. `log` writes through the
// supervisor's log.
bool run_crash_action(const char *what, void (*log)(const char *format, ...));

}  // namespace zyn::zyncorva

// ZYNCORVA's actions for the tests of host signals and the crash path.
#pragma once

namespace zyn::zyncorva {

// Runs the action when it is one of them ("hold", "crashhold",
// "overflow"); false when it is not. `log` writes through the supervisor's log.
bool run_signal_action(const char *what, void (*log)(const char *format, ...));

}  // namespace zyn::zyncorva

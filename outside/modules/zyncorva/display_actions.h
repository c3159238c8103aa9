// ZYNCORVA's actions for the tests of the display layer.
#pragma once

namespace zyn::zyncorva {

// Runs the action when it is "display" or "vyb"; false when it is not. `log` writes
// through the supervisor's log.
bool run_display_action(const char *what, void (*log)(const char *format, ...));

}  // namespace zyn::zyncorva

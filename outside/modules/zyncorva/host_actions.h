// ZYNCORVA's actions for the tests of the supervisor's host services.
#pragma once

namespace zyn::zyncorva {

// Runs the action when it is one of them ("background", "watchquiet",
// "watchtrap"); false when it is not. `log` writes through the supervisor's log.
bool run_host_action(const char *what, void (*log)(const char *format, ...));

}  // namespace zyn::zyncorva

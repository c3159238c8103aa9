// What ZYNCORVA's actions share to write their lines through the
// supervisor's log: one whole line of text, a code in hexadecimal, and the
// line of an action that failed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace zyn::zyncorva {

using ActionLog = void (*)(const char *format, ...);

inline void action_line(ActionLog log, const std::string &text) { log("%s%n", text.c_str()); }

inline std::string hex_code(int32_t code) {
  char text[16];
  snprintf(text, sizeof text, "%X", static_cast<unsigned>(code));
  return text;
}

// The running action failed: writes "ERROR: ZYNCORVA <what>." or, with a
// code, "ERROR: ZYNCORVA <what> (<code>): <the code's message>", and marks
// the action failed, so that the process ends with the action's exit code.
// `what` names what the action acted on ("could not open /x through fxfil").
void action_failed(ActionLog log, const std::string &what);
void action_failed(ActionLog log, const std::string &what, int32_t code);

// True once after a failure was marked: the dispatcher's question after
// each action.
bool take_action_failure();

}  // namespace zyn::zyncorva

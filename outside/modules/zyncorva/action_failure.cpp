// The line of a failed action and the mark the dispatcher reads (see
// action_lines.h).
#include "action_lines.h"
#include "code_message.h"

namespace zyn::zyncorva {

namespace {

bool g_failed = false;

}  // namespace

void action_failed(ActionLog log, const std::string &what) {
  action_line(log, "ERROR: ZYNCORVA " + what + ".");
  g_failed = true;
}

void action_failed(ActionLog log, const std::string &what, int32_t code) {
  if (code == 0) return action_failed(log, what);
  // The message first: the line's own writing must not be what it reads.
  const std::string message = code_message(code);
  std::string line = "ERROR: ZYNCORVA " + what + " (" + hex_code(code) + ")";
  line += message.empty() ? "." : ": " + message;
  action_line(log, line);
  g_failed = true;
}

bool take_action_failure() {
  const bool failed = g_failed;
  g_failed = false;
  return failed;
}

}  // namespace zyn::zyncorva

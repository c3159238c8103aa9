// What ZYNCORVA's actions share to write their lines through the
// supervisor's log: one whole line of text, and a code in hexadecimal.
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

}  // namespace zyn::zyncorva

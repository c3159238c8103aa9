// A message text (a format of the supervisor's formatter) with its
// placeholders filled from substitution values: how the main image shows a
// code's message.
#pragma once
#include <string>
#include <vector>

namespace zyn::zyncorva {

// `format` (a message text) with its placeholders filled from `values`,
// the substitution values in order (a placeholder past them shows "?"). Prefixes ("%1z") go, "%n" becomes a
// blank and "%%" a percent sign; a number (%d, %x) is read from a value of
// 4 or 8 bytes in the host's order, any other value shows as its text up
// to its first zero byte; a "*" width takes a value of its own.
std::string filled_message(const std::string &format, const std::vector<std::string> &values);

}  // namespace zyn::zyncorva

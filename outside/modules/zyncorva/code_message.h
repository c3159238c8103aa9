// The text of the message a return code names, as the main image shows it
// to an operator: read by its set and number through the message services,
// its placeholders filled from the substitution values the failing routine
// stored for the running task. A kernel status (sets 2040 to 2047) is
// worded by the kernel's formatter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zyn::zyncorva {

// The message of `code`, one line without its "ERROR: " prefix; empty for a
// code of no message set or a text that cannot be read.
std::string code_message(int32_t code);

// Message (set, number) of the message services with `values` in its
// placeholders; empty when its text cannot be read.
std::string set_message(int32_t set, int32_t number, const std::vector<std::string> &values);

}  // namespace zyn::zyncorva

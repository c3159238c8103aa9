// The options the supervisor handed to the main image: it hands over every
// word no table of its own knows (a mistyped -VERBSE among them), and the
// main image refuses those that none of the tables knows, as the supervisor
// refuses an unknown option name.
#pragma once
#include "action_lines.h"

namespace zyn::zyncorva {

// Writes message 14.43 and where the option was read for every handed-over
// option that no table knows; true when there was one (the process then
// ends with the option error's exit code, kExitUnknownOption).
bool refuse_unknown_options(ActionLog log);

constexpr int32_t kExitUnknownOption = 17;

}  // namespace zyn::zyncorva

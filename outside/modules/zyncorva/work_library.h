// ZYNCORVA's work library: assigned at its start as the main image's is,
// and the library-name lookup of the message and output vector, which
// knows the library names the main image assigned itself.
#pragma once
#include "action_lines.h"

namespace zyn::zyncorva {

// Assigns the library name WORK (the WORK flag, the engine "ZYNE7   ") to
// the location the option WORK names ("/tmp" without one); false after a
// failure, which is logged as an action's failure (action_lines.h).
bool assign_work_library(ActionLog log);
// Clears and removes the work library and deassigns it when WORKTERM is
// on (its default here); otherwise it stays to the end of the process.
void release_work_library();
// Runs "keepwork": WORKTERM off, the work library stays after the image
// ends; false for any other action.
bool run_work_action(const char *what);
// Fills the lookup slot of the vector.
void library_lookup_slot(void **slots);

}  // namespace zyn::zyncorva

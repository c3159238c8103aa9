// The main image's variables as the supervisor's host-task services set them
// through slots 11 and 16 of the message and output vector: a small table of
// (scope, name, value) that tests read back through the exported lookup.
#pragma once
#include <cstdint>

extern "C" {

// The value of variable `name` in `scope` (as slot 11 gave it for a REB):
// copied into `out` (room bytes), its length answered; -1 when the variable
// was never set.
int32_t zyncorva_variable(const void *scope, const char *name, char *out, int32_t room);

}  // extern "C"

namespace zyn::zyncorva {
// Fills slots 11 and 16 of the main image's vector.
void install_variable_routines(void **vector);
}  // namespace zyn::zyncorva

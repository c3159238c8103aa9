// Macro variables of a REB's table, read through the main image's
// routines in the message and output vector.
#pragma once
#include <cstdint>

namespace zyn::rlink {

// The REB of the running task, or null.
void *current_reb();

// The macro variable `name` of the REB's table: at most `limit` bytes of its
// value, transcoded from the session to the host encoding when `to_host`,
// NUL-terminated in `out` (`room` bytes, the NUL included). False when there
// is no such variable, no lookup routine or the value does not fit.
bool macro_variable(void *reb, const char *name, int32_t length, int32_t limit, char *out, int32_t room,
                    int32_t *value_length, bool to_host);

}  // namespace zyn::rlink

// The caseless folding the counted-string routines share: the upper-case
// table of the global control block once the utility services have filled
// it, ASCII folding before that, and the hand-over to the string services of
// destination 4 in a double-byte session.
#pragma once
#include <cstdint>

namespace zyn::util {

// The 256-byte upper-case table in force. The global control block's table
// is laid out zero-filled and registered later; an upper-case table always
// maps 'A' to itself, so a table that does not is not filled yet and the
// built-in ASCII folding stands in.
const uint8_t *upper_case_table();

// The vector-call stub of a slot of the string services (destination 4)
// when the session's double-byte state is active and the destination table
// exists; null otherwise. Calling the stub reaches the module's routine, or
// loads the module first.
void *double_byte_routine(int slot);

}  // namespace zyn::util

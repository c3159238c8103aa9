// Control characters written as caret pairs in a line the user types for
// the remote host.
#pragma once
#include <cstdint>

namespace zyn::rlink {

// Replaces caret pairs in place: "^^" gives one caret, a caret and a letter
// (either case) the control character of that letter (^A 0x01 to ^Z 0x1A);
// a caret before anything else, or last, stays. Answers the new length.
int32_t replace_caret_pairs(char *line, int32_t length);

}  // namespace zyn::rlink

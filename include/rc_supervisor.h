// Message set 14: the supervisor's own messages, built into it for the time
// before the message files are open.
#pragma once
#include "rc.h"

constexpr rc_t RC_START_NOMEM = rc_code(0x80007001u, 14, 1);     // UNABLE TO OBTAIN MEMORY
constexpr rc_t RC_START_MSGFILE = rc_code(0x80007019u, 14, 25);  // UNABLE TO OPEN/READ MESSAGE FILE

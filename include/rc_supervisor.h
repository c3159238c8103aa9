// Message set 14: the supervisor's own messages, built into it for the time
// before the message files are open.
#pragma once
#include "rc.h"

constexpr rc_t RC_START_NOMEM = rc_code(0x80007001u, 14, 1);     // UNABLE TO OBTAIN MEMORY
constexpr rc_t RC_START_MSGFILE = rc_code(0x80007019u, 14, 25);  // UNABLE TO OPEN/READ MESSAGE FILE

// Messages of set 14 that are written to a log rather than returned as codes.
constexpr int32_t MSG_SET_SUPERVISOR = 14;
constexpr int32_t MSG_BAD_FREE_FOREIGN = 34;  // ELEMENT BEING FREED DOES NOT BELONG IN POOL
constexpr int32_t MSG_BAD_FREE_OVERLAP = 35;  // ELEMENT BEING FREED CAUSES MEMORY OVERLAP

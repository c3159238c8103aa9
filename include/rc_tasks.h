// Message set 6: the task manager's codes.
#pragma once
#include "rc.h"

constexpr rc_t RC_TASK_SUBSYSTEM_MISSING = rc_code(0x80003001u, 6, 1);  // a call into a destination nothing serves

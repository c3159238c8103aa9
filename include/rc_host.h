// Message set 17: host statements of the supervisor.
#pragma once
#include "rc.h"

constexpr rc_t RC_CDE_INVALID = rc_code(0x883Du, 17, 61);  // CDE: not I, M or S, optionally followed by P

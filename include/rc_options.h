// Message set 12: the option service and the statements it runs.
#pragma once
#include "rc.h"

constexpr rc_t RC_OPTION_REPLACED = rc_code(0x00006018u, 12, 24);    // a callback replaced the value in its record
constexpr rc_t RC_OPTION_UNKNOWN = rc_code(0x80006002u, 12, 2);      // no option of that name
constexpr rc_t RC_OPTION_INVALID = rc_code(0x80006003u, 12, 3);      // the value is not valid for the option
constexpr rc_t RC_UNKNOWN_STATEMENT = rc_code(0x80006006u, 12, 6);   // no host debug statement of that name

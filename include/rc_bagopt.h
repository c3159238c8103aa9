// Message set 0: the codes of the bag option parser.
#pragma once
#include "rc.h"
#include "rc_common.h"

constexpr rc_t RC_BAG_UNKNOWN = rc_code(0x00000017u, 0, 23);  // keyword not in the tables (a warning)
constexpr rc_t RC_BAG_BAD_VALUE = rc_code(0x00000018u, 0, 24);  // the keyword's value is not acceptable
// A table description the search cannot use: the common internal failure.
constexpr rc_t RC_BAG_BAD_TABLE = RC_INTERNAL;

// Message set 8: the return-code history and the saved return-code lists.
#pragma once
#include "rc.h"

constexpr rc_t RC_LIST_EMPTY = rc_code(0x00004001u, 8, 1);       // the list or history is empty
constexpr rc_t RC_ENTRIES_DROPPED = rc_code(0x00004002u, 8, 2);  // done, but older entries were dropped (or the one asked for)
constexpr rc_t RC_NOT_A_LIST = rc_code(0x80004003u, 8, 3);       // not a saved list, or one its owner does not hold

// Bit 30 of a code: the history holds the earlier messages of the same failure.
constexpr uint32_t RC_HISTORY_BIT = 0x40000000u;

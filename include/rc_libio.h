// Message set 7: codes of library and member I/O that other services test for.
#pragma once
#include "rc.h"

constexpr rc_t RC_LIB_PAST_END = rc_code(0x80003813u, 7, 19);        // a page past the member's end
constexpr rc_t RC_LIB_FILE_FAILED = rc_code(0x80003818u, 7, 24);     // the member's file is marked failed
constexpr rc_t RC_LIB_ALL_PINNED = rc_code(0x80403820u, 7, 32);      // every page buffer is pinned

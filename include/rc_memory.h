// Message set 3: the memory manager's pool codes.
#pragma once
#include "rc.h"

constexpr rc_t WM_RC_MUSTMOVE = rc_code(0x00001801u, 3, 1);   // WM_NOMOVE and the block would move
constexpr rc_t WM_RC_BADRANGE = rc_code(0x80001802u, 3, 2);   // maximum below minimum
constexpr rc_t WM_RC_NOPOOL = rc_code(0x80001804u, 3, 4);     // no pool or a deleted pool

// Memory files.
constexpr rc_t WM_RC_BADPOS = rc_code(0x80001805u, 3, 5);     // a position out of range
constexpr rc_t WM_RC_BADCOUNT = rc_code(0x80001806u, 3, 6);   // bad count, no spill member or no reusable buffer
constexpr rc_t WM_RC_NOHANDLE = rc_code(0x80001807u, 3, 7);   // no memory-file handle

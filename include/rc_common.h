// Message set 1: the codes every service shares.
#pragma once
#include "rc.h"

constexpr rc_t RC_NO_SUBSTITUTION = rc_code(0x00000801u, 1, 1);  // no substitution value at that index
constexpr rc_t RC_END_OF_LIST = rc_code(0x00000802u, 1, 2);      // 2050: the end of a list was reached
constexpr rc_t RC_NOMEM = rc_code(0x80000803u, 1, 3);            // no storage
constexpr rc_t RC_NO_SPACE = rc_code(0x80000804u, 1, 4);         // no space left on the device
constexpr rc_t RC_INVALID_VALUE = rc_code(0x80000806u, 1, 6);     // the value is not valid
constexpr rc_t RC_INTERNAL = rc_code(0x80000805u, 1, 5);          // an internal failure: a fatal stop
constexpr rc_t RC_NO_PIPE = rc_code(0x80000807u, 1, 7);           // a pipe could not be made
constexpr rc_t RC_CHAIN_REMAINDER = rc_code(0x80000809u, 1, 9);  // a free-chain remainder too small to keep
constexpr rc_t RC_NOT_AVAILABLE = rc_code(0x8000080Bu, 1, 11);   // the service is not available
// The same message when the work library's path cannot be obtained.
constexpr rc_t RC_NO_WORK_PATH = RC_CHAIN_REMAINDER;

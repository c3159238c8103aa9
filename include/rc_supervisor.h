// Message set 14: the supervisor's own messages, built into it for the time
// before the message files are open.
#pragma once
#include "rc.h"

constexpr rc_t RC_START_NOMEM = rc_code(0x80007001u, 14, 1);     // UNABLE TO OBTAIN MEMORY
constexpr rc_t RC_START_MSGFILE = rc_code(0x80007019u, 14, 25);  // UNABLE TO OPEN/READ MESSAGE FILE
constexpr rc_t RC_RTRACE_LOC = rc_code(0x80007024u, 14, 36);     // INVALID -RTRACELOC: the record texts cannot be had
constexpr rc_t RC_SYMBOL_LOOKUP_FAILED = rc_code(0x80007017u, 14, 23);  // recorded when a symbol look-up fails
constexpr int32_t MSG_NO_DESCRIPTOR = 62;        // no free file descriptor (set 14)

// Messages of set 14 that are written to a log rather than returned as codes.
constexpr int32_t MSG_SET_SUPERVISOR = 14;
constexpr int32_t MSG_BAD_FREE_FOREIGN = 34;  // ELEMENT BEING FREED DOES NOT BELONG IN POOL
constexpr int32_t MSG_BAD_FREE_OVERLAP = 35;  // ELEMENT BEING FREED CAUSES MEMORY OVERLAP
constexpr int32_t MSG_NO_MEMORY = 1;             // UNABLE TO OBTAIN MEMORY
constexpr int32_t MSG_OPTION_NEEDS_VALUE = 42;   // OPTION %s REQUIRES AN ARGUMENT
constexpr int32_t MSG_OPTION_UNKNOWN = 43;       // UNRECOGNIZED ZYN OPTION NAME, %s
constexpr int32_t MSG_OPTION_BAD_VALUE = 44;     // INVALID OPTION VALUE, %s FOR ZYN OPTION %s
constexpr int32_t MSG_OPTION_TOO_LONG = 45;      // ... MUST CONTAIN FEWER THAN %d CHARACTERS
constexpr int32_t MSG_OPTION_PARENTHESES = 46;   // ... MUST BEGIN AND END WITH PARENTHESIS
constexpr int32_t MSG_OPTION_RANGE = 47;         // ... MUST BE BETWEEN %d AND %d
constexpr int32_t MSG_OPTION_QUOTE = 48;         // OPTION VALUE %8s MUST BEGIN AND END WITH A QUOTE
constexpr int32_t MSG_OPTION_ERROR = 49;         // UNKNOWN OPTION ERROR

// Message set 13: the code generator's codes.
#pragma once
#include "rc.h"

constexpr rc_t RC_CG_LINK_GROWTH = rc_code(0x80006801u, 13, 1);     // the link stack could not grow: the stream stops
constexpr rc_t RC_CG_FAULT_FATAL = rc_code(0x80006803u, 13, 3);     // a fault in a stream's run that its callback declared fatal
constexpr rc_t RC_CG_MISSING_DELETE = rc_code(0x80006804u, 13, 4);  // the callback asked to end the task at a missing value
constexpr rc_t RC_CG_FRAME_TOO_LARGE = rc_code(0x80006810u, 13, 16);  // a frame beyond the save instruction's reach
constexpr rc_t RC_CG_PROTECT = rc_code(0x80006811u, 13, 17);        // code pages could not be sealed read-and-execute
constexpr rc_t RC_CG_BIND_BLOCK = rc_code(0x80006812u, 13, 18);     // a list, count or size of the bind block is not valid
// An operand the bind cannot describe: segment, offset, list, queue,
// indirections, register number, type code, item field, label word, or a
// word the encoder refuses.
constexpr rc_t RC_CG_OPERAND = rc_code(0x80006813u, 13, 19);
constexpr rc_t RC_CG_NO_REGISTER = rc_code(0x80006814u, 13, 20);    // every register of a list is locked when one is to be chosen
constexpr rc_t RC_CG_NO_OPEN_LINK = rc_code(0x80006815u, 13, 21);   // RET_ with no open link: the stream stops
constexpr rc_t RC_CG_NO_LINK_STACK = rc_code(0x80006816u, 13, 22);  // a link in a stream opened without a link stack
constexpr rc_t RC_CG_LABEL_UNDEFINED = rc_code(0x80006817u, 13, 23);  // a label is branched to but never defined
constexpr rc_t RC_CG_MISSING_NO_CODE = rc_code(0x80006818u, 13, 24);  // a missing value in a stream without missing-value code: the stream has stopped

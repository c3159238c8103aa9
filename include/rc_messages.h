// Message set 19: the message files and the reading of message texts.
#pragma once
#include "rc.h"

// The text does not fit the buffer given for it (also: a coded text would
// expand past the room its decoder was given), or it could not be transcoded.
constexpr rc_t WK_TEXT_DOES_NOT_FIT = rc_code(0x80009816u, 19, 22);

// Message set 9: the display layer's terminal replies.
#pragma once
#include "rc.h"

constexpr rc_t RC_NO_REPLY = rc_code(0x8000480Eu, 9, 14);  // no reply can be had from the terminal

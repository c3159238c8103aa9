// Message set 11: the communications layer.
#pragma once
#include "rc.h"

// A communications module could not be loaded or entered, or has no routine
// for the request.
constexpr rc_t RC_COMMS_UNAVAILABLE = rc_code(0x8000583Eu, 11, 62);

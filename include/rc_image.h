// Message set 5: the image manager.
#pragma once
#include "rc.h"

constexpr rc_t RC_IMAGE_NOT_FOUND = rc_code(0x80002802u, 5, 2);  // no image of that name

// Message set 5: the image manager.
#pragma once
#include "rc.h"

constexpr rc_t RC_IMAGE_NOT_FOUND = rc_code(0x80002802u, 5, 2);  // no image of that name
constexpr rc_t RC_IMAGE_NAME_TAKEN = rc_code(0x80002803u, 5, 3);   // a loaded image already has that name
constexpr rc_t RC_IMAGE_DEST_SERVED = rc_code(0x80002807u, 5, 7);  // the destination is served by another module

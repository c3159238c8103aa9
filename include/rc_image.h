// Message set 5: the image manager.
#pragma once
#include "rc.h"

constexpr rc_t RC_IMAGE_KEPT = rc_code(0x2801u, 5, 1);                // an unload found the image still held
constexpr rc_t RC_IMAGE_NOT_FOUND = rc_code(0x80002802u, 5, 2);       // no image of that name
constexpr rc_t RC_IMAGE_NOT_FOUND_NOTE = rc_code(0x2802u, 5, 2);      // wifind: not loaded, no file
constexpr rc_t RC_IMAGE_NAME_TAKEN = rc_code(0x80002803u, 5, 3);      // a loaded image already has that name
constexpr rc_t RC_IMAGE_NO_OWN_COMPONENT = rc_code(0x80002804u, 5, 4);  // no component descriptor of its own name
constexpr rc_t RC_IMAGE_LOAD_FAILED = rc_code(0xC0002804u, 5, 4);     // load failed now or before; see the history
constexpr rc_t RC_IMAGE_NO_USE = rc_code(0x80002805u, 5, 5);          // no such use, or no image serves it
constexpr rc_t RC_IMAGE_NO_SYMBOL = rc_code(0x80002806u, 5, 6);       // the shared object lacks the symbol
constexpr rc_t RC_IMAGE_DEST_SERVED = rc_code(0x80002807u, 5, 7);     // the destination is served by another module
constexpr rc_t RC_IMAGE_WRONG_TYPE = rc_code(0x80002808u, 5, 8);      // component type differs, or no entry (plain library)
constexpr rc_t RC_IMAGE_INCOMPATIBLE = rc_code(0x80002809u, 5, 9);    // bad magic or no component list flag
constexpr rc_t RC_IMAGE_SINGLE_OWNER = rc_code(0x8000280Au, 5, 10);   // a single-owner image used by another owner
constexpr rc_t RC_IMAGE_NO_DESCRIPTOR = rc_code(0x8000280Bu, 5, 11);  // no free file descriptor while searching

// Message set 17: the host side of module loading.
constexpr rc_t RC_IMAGE_DLOPEN_FAILED = rc_code(0x8000880Cu, 17, 12);  // dlopen or the mcn_main look-up failed

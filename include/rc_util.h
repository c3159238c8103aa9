// Message set 4: the string and decimal-text helpers.
#pragma once
#include "rc.h"

constexpr rc_t WZ_NO_DIGITS = rc_code(0x8000200Au, 4, 10);        // the text holds no digit
constexpr rc_t WZ_FIELD_TOO_SMALL = rc_code(0x8000200Du, 4, 13);  // the number does not fit the field
constexpr rc_t WZ_BAD_SIGN = rc_code(0x8000200Eu, 4, 14);         // a sign where none may stand
constexpr rc_t WZ_OVERFLOW = rc_code(0x8000200Fu, 4, 15);         // the value is out of range

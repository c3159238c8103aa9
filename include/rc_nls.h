// Message set 2045: the national-language service's statuses, answered by
// lxloc and the transcoder extensions it loads.
#pragma once
#include "rc.h"

constexpr rc_t NLS_E_CONVERSION = rc_code(0x803FE806u, 2045, 6);        // the conversion failed
constexpr rc_t NLS_E_TARGET_FULL = rc_code(0x803FE807u, 2045, 7);       // target full, or a copy that could not take all input
constexpr rc_t NLS_S_SUBSTITUTED = rc_code(0x803FE808u, 2045, 8);       // a character was substituted
constexpr rc_t NLS_E_UNKNOWN_ENCODING = rc_code(0x803FE809u, 2045, 9);  // unknown encoding id or name
constexpr rc_t NLS_E_NO_TRANSCODER = rc_code(0x803FE80Au, 2045, 10);    // a transcoder extension cannot be loaded
constexpr rc_t NLS_E_PATTERN = rc_code(0x803FE80Bu, 2045, 11);          // the text does not match the pattern
constexpr rc_t NLS_E_MISSING = rc_code(0x803FE80Cu, 2045, 12);          // the value is missing
constexpr rc_t NLS_E_DATE = rc_code(0x803FE80Du, 2045, 13);             // the date is not valid
constexpr rc_t NLS_S_CUT = rc_code(0x803FE80Eu, 2045, 14);              // the text was cut to the capacity
constexpr rc_t NLS_E_NOT_NUMBER = rc_code(0x803FE810u, 2045, 16);       // the text does not start a number
constexpr rc_t NLS_E_RANGE = rc_code(0x803FE811u, 2045, 17);            // the number is out of range
constexpr rc_t NLS_S_CONVERTED = rc_code(0x803FE813u, 2045, 19);        // the conversion succeeded
constexpr rc_t NLS_S_CARRIED = rc_code(0x803FE814u, 2045, 20);          // input ended inside a character; the rest is carried
constexpr rc_t NLS_S_SHORTENED = rc_code(0x803FE816u, 2045, 22);        // fewer decimals or exponent form
constexpr rc_t NLS_E_LOCALE_DATA = rc_code(0x803FE817u, 2045, 23);      // no such locale data kind
constexpr rc_t NLS_E_NEGATIVE_LENGTH = rc_code(0x803FE818u, 2045, 24);  // the length is negative
constexpr rc_t NLS_E_LOCALE_NAME = rc_code(0x803FE819u, 2045, 25);      // not a valid or known locale name
constexpr rc_t NLS_S_LANGUAGE_ONLY = rc_code(0x803FE81Au, 2045, 26);    // the locale matched by its language only
constexpr rc_t NLS_E_CODESET = rc_code(0x803FE81Bu, 2045, 27);          // the process codeset names no encoding
constexpr rc_t NLS_S_ENCODING_MISMATCH = rc_code(0x803FE81Cu, 2045, 28);  // the encoding may not suit the locale
constexpr rc_t NLS_S_DEFAULT_LOCALE = rc_code(0x803FE81Du, 2045, 29);   // the default locale replaced the one asked for

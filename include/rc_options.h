// Message set 12: the option service and the statements it runs. The
// names the system's return-code table gives them (WYEBOPVL and the like)
// are what vyr_rc2text answers.
#pragma once
#include "rc.h"

constexpr rc_t RC_OPTION_REPLACED = rc_code(0x00006018u, 12, 24);    // a callback replaced the value in its record (WYWNEWVL)
constexpr rc_t RC_OPTION_UNKNOWN = rc_code(0x80006002u, 12, 2);      // no option of that name (WYEBOPNM)
constexpr rc_t RC_OPTION_INVALID = rc_code(0x80006003u, 12, 3);      // the value is not valid for the option (WYEBOPVL)
constexpr rc_t RC_UNKNOWN_STATEMENT = rc_code(0x80006006u, 12, 6);   // no host debug statement of that name (WYESTMTR)

constexpr rc_t RC_OPTION_NO_TOKEN_YET = rc_code(0x00006001u, 12, 1);   // the tokenizer has read nothing yet (WYWNSPOP)
constexpr rc_t RC_OPTION_CONFIG = rc_code(0x00006007u, 12, 7);         // WYWCONFG
constexpr rc_t RC_OPTION_MIN = rc_code(0x00006008u, 12, 8);            // the value is the word MIN (WYWMINVL)
constexpr rc_t RC_OPTION_MAX = rc_code(0x00006009u, 12, 9);            // the value is the word MAX (WYWMAXVL)
constexpr rc_t RC_OPTION_USAGE = rc_code(0x0000600Bu, 12, 11);         // WYWUSAGE
constexpr rc_t RC_OPTION_END_OF_OPTION = rc_code(0x00006010u, 12, 16); // the next token starts another option (WYWPCEOV)
constexpr rc_t RC_OPTION_END_OF_TEXT = rc_code(0x00006011u, 12, 17);   // no token left (WYWPCEOT)
constexpr rc_t RC_OPTION_NOT_FOUND = rc_code(0x80006004u, 12, 4);      // WYEONFND
constexpr rc_t RC_OPTION_WRONG_TYPE = rc_code(0x80006005u, 12, 5);     // a numeric get of a character option (WYEONTYP)
constexpr rc_t RC_OPTION_NO_TABLE = rc_code(0x8000600Au, 12, 10);      // WYEONTAB
constexpr rc_t RC_OPTION_BUFFER_SMALL = rc_code(0x8000600Cu, 12, 12);  // the caller's buffer cannot hold the value (WYEBUFSM)
constexpr rc_t RC_OPTION_BAD_NAME = rc_code(0x8000600Du, 12, 13);      // WYEBOPNX
constexpr rc_t RC_OPTION_REFUSED_VALUE = rc_code(0x8000600Eu, 12, 14); // the row's checks refuse the value (WYEBOPVX)
constexpr rc_t RC_OPTION_TYPE_MISMATCH = rc_code(0x8000600Fu, 12, 15); // WYEONTYX
constexpr rc_t RC_OPTION_RANGE = rc_code(0x80006012u, 12, 18);         // the value is out of the option's range (WYERANGE)
constexpr rc_t RC_OPTION_TOO_LONG = rc_code(0x80006013u, 12, 19);      // WYETOLNG
constexpr rc_t RC_OPTION_PARENTHESES = rc_code(0x80006014u, 12, 20);   // WYEPAREN
constexpr rc_t RC_OPTION_BUFFER_SMALL_X = rc_code(0x80006015u, 12, 21); // WYEBUFSX
constexpr rc_t RC_OPTION_NO_LANGUAGE = rc_code(0x00006016u, 12, 22);   // WYWNLANG
constexpr rc_t RC_OPTION_BAD_PARAMETER = rc_code(0x80006017u, 12, 23); // WYEBPARM
constexpr rc_t RC_OPTION_DEFAULT = rc_code(0x00006019u, 12, 25);       // the row's default was returned (WYWDEFVL)
constexpr rc_t RC_OPTION_NO_VALUE = rc_code(0x8000601Bu, 12, 27);      // the option has no value
constexpr rc_t RC_OPTION_WARNING_ROW = rc_code(0x0000601Fu, 12, 31);   // a row that warns was set or read
constexpr rc_t RC_OPTION_REFUSED = rc_code(0x8000601Fu, 12, 31);       // refused to a controlled source or a get
constexpr rc_t RC_OPTION_LOCALE_ENCODING = rc_code(0x00006023u, 12, 35); // the session encoding may not suit the new locale
// Option values handed to the kernel as kernel text.
constexpr rc_t RC_NO_TEXT_CONVERSION = rc_code(0x80005878u, 11, 120);   // no conversion to kernel text, or it failed

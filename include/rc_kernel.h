// Message set 2040: the threaded kernel's own statuses (TKStatus). A kernel
// status reaching a task carries its text as the first substitution value.
#pragma once
#include "rc.h"

constexpr rc_t TK_OK = 0;
constexpr rc_t TK_E_NOCODE = rc_code(0x803FC001u, 2040, 1);         // no message code was given
constexpr rc_t TK_E_NOMEM = rc_code(0x803FC002u, 2040, 2);          // kernel storage, memory limit or mmap
constexpr rc_t TK_E_INVALID = rc_code(0x803FC003u, 2040, 3);        // bad argument or object of the wrong kind
constexpr rc_t TK_E_UNSUPPORTED = rc_code(0x803FC004u, 2040, 4);    // not supported
constexpr rc_t TK_E_NOTFOUND = rc_code(0x803FC005u, 2040, 5);       // registry key, extension file or symbol absent
constexpr rc_t TK_E_TIMEOUT = rc_code(0x803FC006u, 2040, 6);        // a wait timed out
constexpr rc_t TK_E_BUSY = rc_code(0x803FC007u, 2040, 7);           // mutex not available without waiting
constexpr rc_t TK_E_NOMESSAGE = rc_code(0x803FC008u, 2040, 8);      // the code names no message
constexpr rc_t TK_E_NOOBJECT = rc_code(0x803FC009u, 2040, 9);       // no object: null handle, destroyed kernel, ...
constexpr rc_t TK_E_REFUSED = rc_code(0x803FC00Au, 2040, 10);       // extension refused
constexpr rc_t TK_E_NOTOWNER = rc_code(0x803FC00Bu, 2040, 11);      // caller does not own the mutex or thread
constexpr rc_t TK_E_NOTPOSTED = rc_code(0x803FC00Cu, 2040, 12);     // event not posted
constexpr rc_t TK_E_MSGLONG = rc_code(0x803FC0C8u, 2040, 200);      // message longer than the journal's capacity + 1
constexpr rc_t TK_E_ROOM = rc_code(0x803FC0C9u, 2040, 201);         // target too small
constexpr rc_t TK_S_MSGREPORT = rc_code(0x803FC0CDu, 2040, 205);    // status recorded for a message report
constexpr rc_t TK_E_NOMSGMODULE = rc_code(0x803FC0DCu, 2040, 220);  // no message module for the code
constexpr rc_t TK_E_TRACKADD = rc_code(0x803FC12Cu, 2040, 300);     // a message module could not join the track
constexpr rc_t TK_E_TSD = rc_code(0x803FC209u, 2040, 521);          // per-thread value cannot be stored
constexpr rc_t TK_S_LENGTHONLY = rc_code(0x803FC268u, 2040, 616);   // registry: only the length was returned
constexpr rc_t TK_E_LOCALEID = rc_code(0x803FC2BCu, 2040, 700);     // locale-id table (bridge routines)
constexpr rc_t TK_E_LOCALENAME = rc_code(0x803FC2BDu, 2040, 701);   // locale-name table (bridge routines)

// Message set 2045 with bit 23 set: the statuses of the file extension
// `fxfil` (0x80BFE8nn), for every operation of the extension: paths,
// directories, file information, file operations and open files.
// They share set and number with the national-language statuses
// (0x803FE8nn) under RC_MASK, so callers compare them by value, never
// with rc_same.
#pragma once
#include "rc.h"

constexpr rc_t FXFIL_E_NOTFOUND = rc_code(0x80BFE801u, 2045, 1);        // the file or directory does not exist
constexpr rc_t FXFIL_E_ACCESS = rc_code(0x80BFE803u, 2045, 3);          // access refused (EACCES, EPERM, EROFS)
constexpr rc_t FXFIL_E_OPTIONS = rc_code(0x80BFE804u, 2045, 4);         // option combination not supported
constexpr rc_t FXFIL_E_NO_MEMBER = rc_code(0x80BFE805u, 2045, 5);       // member name missing
constexpr rc_t FXFIL_E_BUSY = rc_code(0x80BFE807u, 2045, 7);            // file locked or busy
constexpr rc_t FXFIL_E_FAILED = rc_code(0x80BFE808u, 2045, 8);          // a resource, conversion or seek failed
constexpr rc_t FXFIL_E_END = rc_code(0x80BFE80Au, 2045, 10);            // end of file, or end of directory
constexpr rc_t FXFIL_E_TRUNCATE_INPUT = rc_code(0x80BFE80Bu, 2045, 11); // truncation of a file opened for input
constexpr rc_t FXFIL_E_OS_NOMEM = rc_code(0x80BFE80Du, 2045, 13);       // the system is out of memory
constexpr rc_t FXFIL_E_NO_OBJECT = rc_code(0x80BFE80Eu, 2045, 14);      // no file, handle or instance given
constexpr rc_t FXFIL_E_RECORD_LONG = rc_code(0x80BFE80Fu, 2045, 15);    // record longer than the record length
constexpr rc_t FXFIL_E_RECORD_FORMAT = rc_code(0x80BFE810u, 2045, 16);  // record format not supported
constexpr rc_t FXFIL_E_NOSPACE = rc_code(0x80BFE811u, 2045, 17);        // no space left (ENOSPC, EDQUOT, EFBIG)
constexpr rc_t FXFIL_E_PATH_LONG = rc_code(0x80BFE812u, 2045, 18);      // path longer than 1,024 characters
constexpr rc_t FXFIL_E_NO_PATH = rc_code(0x80BFE813u, 2045, 19);        // path missing
constexpr rc_t FXFIL_E_UNSUPPORTED = rc_code(0x80BFE814u, 2045, 20);    // operation not supported for this file
constexpr rc_t FXFIL_E_OS = rc_code(0x80BFE815u, 2045, 21);             // other operating-system error
constexpr rc_t FXFIL_E_NOTDIR = rc_code(0x80BFE816u, 2045, 22);         // a component is not a directory, or it is missing
constexpr rc_t FXFIL_E_MODE = rc_code(0x80BFE819u, 2045, 25);           // mode out of range
constexpr rc_t FXFIL_E_BUFFERED = rc_code(0x80BFE81Au, 2045, 26);       // buffered flag out of range
constexpr rc_t FXFIL_E_REQUEST_LONG = rc_code(0x80BFE81Bu, 2045, 27);   // request longer than the record length
constexpr rc_t FXFIL_E_KEEP = rc_code(0x80BFE81Cu, 2045, 28);           // keep flag out of range
constexpr rc_t FXFIL_E_NOTEMPTY = rc_code(0x80BFE81Du, 2045, 29);       // directory not empty
constexpr rc_t FXFIL_E_EXISTS = rc_code(0x80BFE81Eu, 2045, 30);         // the target already exists
constexpr rc_t FXFIL_E_BUFFER_SHORT = rc_code(0x80BFE820u, 2045, 32);   // caller's buffer too short
constexpr rc_t FXFIL_E_DISPOSITION = rc_code(0x80BFE824u, 2045, 36);    // disposition out of range
constexpr rc_t FXFIL_E_NO_FILE_NAME = rc_code(0x80BFE825u, 2045, 37);   // the path names no file
constexpr rc_t FXFIL_E_LIST_EMPTY = rc_code(0x80BFE826u, 2045, 38);     // the directory list is empty

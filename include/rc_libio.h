// Message set 7: codes of library and member I/O that other services test for.
#pragma once
#include "rc.h"

constexpr rc_t RC_LIB_PAST_END = rc_code(0x80003813u, 7, 19);        // a page past the member's end
constexpr rc_t RC_LIB_FILE_FAILED = rc_code(0x80003818u, 7, 24);     // the member's file is marked failed
constexpr rc_t RC_LIB_ALL_PINNED = rc_code(0x80403820u, 7, 32);      // every page buffer is pinned

// The device back ends (disk row).
constexpr rc_t RC_LIB_LIBRARY_MISSING = rc_code(0x80403808u, 7, 8);     // the library directory does not exist
constexpr rc_t RC_LIB_MEMBER_MISSING = rc_code(0x80403809u, 7, 9);      // the member file does not exist
constexpr rc_t RC_LIB_LIBRARY_NOT_THERE = rc_code(0x00403808u, 7, 8);   // note: no library directory at that path
constexpr rc_t RC_LIB_PATH_TOO_LONG = rc_code(0x80403814u, 7, 20);      // the library path is too long
constexpr rc_t RC_LIB_NOT_ACCESSIBLE = rc_code(0x8000381Du, 7, 29);     // the library directory cannot be reached
constexpr rc_t RC_LIB_NO_AUTHORITY = rc_code(0x8000381Eu, 7, 30);       // no authority for the member file
constexpr rc_t RC_LIB_LOCKED = rc_code(0x8000381Fu, 7, 31);             // another process holds the member file
constexpr rc_t RC_LIB_NOT_A_DIRECTORY = rc_code(0x80003802u, 7, 2);     // a path component is not a directory
constexpr rc_t RC_LIB_FILE_BUSY = rc_code(0x80403819u, 7, 25);          // text file busy
constexpr rc_t RC_LIB_HOST_FAILURE = rc_code(0x8040381Au, 7, 26);       // any other host failure
constexpr rc_t RC_LIB_BAD_NAME = rc_code(0x8040381Cu, 7, 28);           // a member name no file may have
constexpr rc_t RC_LIB_NAME_TOO_LONG = rc_code(0x8040380Fu, 7, 15);      // a member file path too long
constexpr rc_t RC_LIB_DELETE_FAILED = rc_code(0x80403821u, 7, 33);      // the member file cannot be deleted
constexpr rc_t RC_LIB_RENAME_FAILED = rc_code(0x80003823u, 7, 35);      // the member file cannot be renamed
constexpr rc_t RC_LIB_HEADER_SHORT = rc_code(0x80403825u, 7, 37);       // the header is short or no data follows it
constexpr rc_t RC_LIB_DISK_FULL = rc_code(0x80403827u, 7, 39);          // no space, quota or file too large
constexpr rc_t RC_LIB_FLUSH_FAILED = rc_code(0x8040382Cu, 7, 44);       // the member file could not be flushed
constexpr rc_t RC_LIB_MEMBER_SHORT = rc_code(0x0040383Cu, 7, 60);       // note: the member file is shorter than its header says
constexpr rc_t RC_LIB_END_OF_DATA = rc_code(0x80000801u, 1, 1);         // a page read found the end of the file

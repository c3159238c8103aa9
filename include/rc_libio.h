// Message set 7: codes of library and member I/O that other services test for.
#pragma once
#include "rc.h"
#include "rc_common.h"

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
constexpr rc_t RC_LIB_NOT_A_DIRECTORY = rc_code(0x80003802u, 7, 2);     // a path component is not a directory, or the device cannot serve the access asked
constexpr rc_t RC_LIB_FILE_BUSY = rc_code(0x80403819u, 7, 25);          // text file busy
constexpr rc_t RC_LIB_HOST_FAILURE = rc_code(0x8040381Au, 7, 26);       // any other host failure
constexpr rc_t RC_LIB_BAD_NAME = rc_code(0x8040381Cu, 7, 28);           // a member name no file may have
constexpr rc_t RC_LIB_NAME_TOO_LONG = rc_code(0x8040380Fu, 7, 15);      // a member file path too long
constexpr rc_t RC_LIB_DELETE_FAILED = rc_code(0x80403821u, 7, 33);      // the member file cannot be deleted
constexpr rc_t RC_LIB_RENAME_FAILED = rc_code(0x80003823u, 7, 35);      // the member file cannot be renamed
constexpr rc_t RC_LIB_HEADER_SHORT = rc_code(0x80403825u, 7, 37);       // the header is short or no data follows it
constexpr rc_t RC_LIB_DISK_FULL = rc_code(0x80403827u, 7, 39);          // no space, quota or file too large
constexpr rc_t RC_LIB_WRITE_PROTECTED = rc_code(0x80403828u, 7, 40);    // the device or volume is write-protected
constexpr rc_t RC_LIB_FLUSH_FAILED = rc_code(0x8040382Cu, 7, 44);       // the member file could not be flushed
constexpr rc_t RC_LIB_REP_NOT_SUPPORTED = rc_code(0x80403835u, 7, 53);  // the header's representation or capabilities are not supported
constexpr rc_t RC_LIB_PARTITIONED = rc_code(0x80403836u, 7, 54);        // the member file is one part of a partitioned file
constexpr rc_t RC_LIB_MEMBER_SHORT = rc_code(0x0040383Cu, 7, 60);       // note: the member file is shorter than its header says
constexpr rc_t RC_LIB_MEMBER_IN_USE = rc_code(0x8040382Au, 7, 42);      // the member is open
constexpr rc_t RC_LIB_NEW_NAME_TAKEN = rc_code(0x8040381Bu, 7, 27);     // a member of the new name exists
constexpr rc_t RC_LIB_CREATED_LATER = rc_code(0x8000382Eu, 7, 46);      // the member is newer than the given date
constexpr rc_t RC_LIB_NO_MEMBER = rc_code(0x00403809u, 7, 9);           // note: the member does not exist
constexpr rc_t RC_LIB_RANDOM_LISTING = rc_code(0x0000380Au, 7, 10);     // note: a listing of a random-access library
constexpr rc_t RC_LIB_TEMPORARY_MEMBER = rc_code(0x0000380Eu, 7, 14);   // note: the listed member is a temporary one
constexpr rc_t RC_LIB_END_OF_DATA = rc_code(0x80000801u, 1, 1);         // a page read found the end of the file

// Library assignment, library options and the work library.
constexpr rc_t RC_LIB_NOT_ASSIGNED = rc_code(0x80403806u, 7, 6);       // no library, no path for it, or USER
constexpr rc_t RC_LIB_DEASSIGN_NONE = rc_code(0x00403806u, 7, 6);      // note: the entry holds no library
constexpr rc_t RC_LIB_ALREADY_ASSIGNED = rc_code(0x00003804u, 7, 4);   // note: assigned under another library name
constexpr rc_t RC_LIB_PATH_MISSING = rc_code(0x00003808u, 7, 8);       // note: the library path does not exist
constexpr rc_t RC_LIB_MIXED_ENGINES = rc_code(0x00403805u, 7, 5);      // note: member files of two engines
constexpr rc_t RC_LIB_NO_EXISTENCE_TEST = rc_code(0x00403807u, 7, 7);  // note: the device cannot test existence
constexpr rc_t RC_LIB_ACCESS_NOTE = rc_code(0x00003802u, 7, 2);        // note: the device cannot serve the access
constexpr rc_t RC_LIB_BAD_LIBRARY_NAME = rc_code(0x80403811u, 7, 17);  // not a valid library name
constexpr rc_t RC_LIB_NULL_CURSOR = rc_code(0x80003815u, 7, 21);       // the walk was given no cursor
constexpr rc_t RC_LIB_UNKNOWN_OPTION = rc_code(0x80003816u, 7, 22);    // a library option in neither table
constexpr rc_t RC_LIB_BAD_OPTION_VALUE = rc_code(0x80003817u, 7, 23);  // a bad library option value
constexpr rc_t RC_LIB_BAD_PASSWORD = rc_code(0x80403822u, 7, 34);      // the password cannot be normalised
constexpr rc_t RC_LIB_NO_SPACE = rc_code(0x80003827u, 7, 39);          // no space for the lock file
constexpr rc_t RC_LIB_MEMBERS_OPEN = rc_code(0x80403829u, 7, 41);      // the library has open members
constexpr rc_t RC_LIB_PATH_BUFFER_SHORT = rc_code(0x80003842u, 7, 66);  // the buffer is too small for the library path
constexpr rc_t RC_LIB_NO_SPACE_FOR_DIRECTORY = rc_code(0x80003844u, 7, 68);  // no space to create the directory
// The walk is past the last library: the common 0x801.
constexpr rc_t RC_LIB_WALK_END = RC_NO_SUBSTITUTION;

// The page tree of a member file.
constexpr rc_t RC_LIB_TREE_ADD_LEFT = rc_code(0x8040383Du, 7, 61);     // the page tree is inconsistent (insertion, left)
constexpr rc_t RC_LIB_TREE_ADD_RIGHT = rc_code(0x8040383Eu, 7, 62);    // the page tree is inconsistent (insertion, right)
constexpr rc_t RC_LIB_TREE_DEL_LEFT = rc_code(0x8040383Fu, 7, 63);     // the page tree is inconsistent (deletion, left)
constexpr rc_t RC_LIB_TREE_DEL_RIGHT = rc_code(0x80403840u, 7, 64);    // the page tree is inconsistent (deletion, right)
constexpr rc_t RC_LIB_TREE_NO_PAGE = rc_code(0x80403841u, 7, 65);      // the page is not in the page tree
constexpr rc_t RC_LIB_FEWER_BLOCKS = rc_code(0x00000803u, 1, 3);       // note: fewer page buffers than asked for were made
// Member open and close, and the page operations.
constexpr rc_t RC_LIB_OUTPUT_OPEN = rc_code(0x80403830u, 7, 48);       // the member is already open for output or update
constexpr rc_t RC_LIB_OPEN_REFUSED = rc_code(0x80403831u, 7, 49);      // the device refuses the open, or the member is being written
constexpr rc_t RC_LIB_PARTNER_INPUT = rc_code(0x80403832u, 7, 50);     // the other open file of the member reads it
constexpr rc_t RC_LIB_PARTNER_OUTPUT = rc_code(0x80403833u, 7, 51);    // the other open file of the member forbids the change
constexpr rc_t RC_LIB_OUTPUT_DISCARDED = rc_code(0x80403834u, 7, 52);  // output discarded: a reader of the member is still open
constexpr rc_t RC_LIB_DISCARD_KEPT = rc_code(0x0000382Fu, 7, 47);      // note: discard asked while other opens remain
constexpr rc_t RC_LIB_OLD_NOT_RELEASED = rc_code(0x80403824u, 7, 36);  // the old member file was not released after output
constexpr rc_t RC_LIB_WRITE_FAILURES = rc_code(0x8040383Bu, 7, 59);    // the output met write failures
constexpr rc_t RC_LIB_DEVICE_MEMBER = rc_code(0x80003838u, 7, 56);     // a device failure on the named member
constexpr rc_t RC_LIB_NO_MODE_CHANGE = rc_code(0x0000380Du, 7, 13);    // note: the engine cannot change this open's mode
constexpr rc_t RC_LIB_DEVICE_REFUSED = rc_code(0x80003830u, 7, 48);    // a device's refusal of a second open
constexpr rc_t RC_LIB_DEVICE_BUSY = rc_code(0x80003831u, 7, 49);       // a device's refusal: the member is in use

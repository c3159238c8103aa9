// Message set 2: external file I/O (logical names, directories, members).
#pragma once
#include "rc.h"
#include "rc_common.h"
#include "rc_util.h"

constexpr rc_t RC_XIO_NOT_ASSIGNED = rc_code(0x80001004u, 2, 4);     // the logical name is not assigned
constexpr rc_t RC_XIO_NOT_FOUND = rc_code(0x80001006u, 2, 6);        // no file or directory of that name
constexpr rc_t RC_XIO_BAD_DEVICE = rc_code(0x8000100Bu, 2, 11);      // the device is not known or has no access method
constexpr rc_t RC_XIO_BAD_NAME = rc_code(0x8000100Eu, 2, 14);        // not a valid logical name
constexpr rc_t RC_XIO_BAD_OPEN_MODE = rc_code(0x8000100Fu, 2, 15);   // the open mode is not one access kind
constexpr rc_t RC_XIO_PATH_TOO_LONG = rc_code(0x80001011u, 2, 17);   // the physical name is missing or too long
constexpr rc_t RC_XIO_BAD_RECORD = rc_code(0x80001014u, 2, 20);      // record number 0
constexpr rc_t RC_XIO_BAD_TYPE = rc_code(0x80001015u, 2, 21);        // the file type is not allowed for files
constexpr rc_t RC_XIO_HOST_FAILURE = rc_code(0x8000101Au, 2, 26);    // the host refused a name or a seek
constexpr rc_t RC_XIO_NO_ACCESS = rc_code(0x8000101Du, 2, 29);       // no permission
constexpr rc_t RC_XIO_NAMES_EXHAUSTED = rc_code(0x8000101Fu, 2, 31); // no free generated name, or not assigned (wxinfo)
constexpr rc_t RC_XIO_NOT_INPUT = rc_code(0x80001020u, 2, 32);       // a read from a file not open for input
constexpr rc_t RC_XIO_IN_USE = rc_code(0x80001024u, 2, 36);          // the name has open files
constexpr rc_t RC_XIO_NULL_ARGUMENT = rc_code(0x80001025u, 2, 37);   // a required argument is null
constexpr rc_t RC_XIO_NOT_DIRECTORY = rc_code(0x80001030u, 2, 48);   // a directory of the name is not a directory
constexpr rc_t RC_XIO_PARENT_NAME = rc_code(0x80001032u, 2, 50);     // the name is assigned in an ancestor only
constexpr rc_t RC_XIO_IS_DIRECTORY = rc_code(0x80001002u, 2, 2);     // the member found is a directory
// 2049, no record left in the file: the note code shares its value with set 1 number 1.
constexpr rc_t RC_XIO_END_OF_FILE = RC_NO_SUBSTITUTION;
constexpr rc_t RC_XIO_NO_ASSIGNMENT = rc_code(0x00001004u, 2, 4);    // 4100: no assignment, nothing to assign
constexpr rc_t RC_XIO_NO_NAME = rc_code(0x80001010u, 2, 16);         // a name is missing, or its field is too short
constexpr rc_t RC_XIO_BAD_DIRECTORY = rc_code(0x80001016u, 2, 22);   // the directory is not a valid host name
constexpr rc_t RC_XIO_NOT_DISK = rc_code(0x00001005u, 2, 5);         // 4101: the name is not a DISK name
constexpr rc_t RC_XIO_FILE_MISSING = rc_code(0x00001006u, 2, 6);     // 4102: the name's file does not exist
constexpr rc_t RC_XIO_GENERATED_NAME = rc_code(0x00001008u, 2, 8);   // 4104: the name was generated
// 2050, the end of a list of names: the note of set 1 number 2.
constexpr rc_t RC_XIO_END_OF_LIST = RC_END_OF_LIST;
// 0x8000101D also refuses pipes while host commands are not allowed (XCMD).
constexpr rc_t RC_XIO_PIPES_REFUSED = RC_XIO_NO_ACCESS;
// 0x80001025 also refuses a cursor argument that is not a cursor.
constexpr rc_t RC_XIO_NOT_CURSOR = RC_XIO_NULL_ARGUMENT;
constexpr rc_t RC_XIO_TOO_LARGE = rc_code(0x8000100Cu, 2, 12);      // a record or the file's attributes too long
constexpr rc_t RC_XIO_OFF_BOUNDARY = rc_code(0x80001012u, 2, 18);    // a position not on a record boundary
constexpr rc_t RC_XIO_BAD_FORMAT = rc_code(0x80001013u, 2, 19);      // an impossible record format
constexpr rc_t RC_XIO_UNKNOWN_OPTION = rc_code(0x80001017u, 2, 23);  // a file option keyword not known
constexpr rc_t RC_XIO_BAD_OPTION_VALUE = rc_code(0x80001018u, 2, 24); // a file option's value refused
constexpr rc_t RC_XIO_NOTE_ON_PIPE = rc_code(0x80001021u, 2, 33);    // note and point asked of a pipe
constexpr rc_t RC_XIO_NOT_OUTPUT = rc_code(0x80001023u, 2, 35);      // a write to a file not open for output; a broken pipe
constexpr rc_t RC_XIO_READ_ONLY = rc_code(0x80001022u, 2, 34);       // the device is write-protected
constexpr rc_t RC_XIO_END_OF_HOST_FILE = rc_code(0x00001001u, 2, 1); // 4097: end of the host file; an action taken as 0
constexpr rc_t RC_XIO_NEXT_FILE = rc_code(0x00001003u, 2, 3);        // 4099: the next file of a concatenation opened
constexpr rc_t RC_XIO_RECORD_CUT = rc_code(0x00001009u, 2, 9);       // 4105: record cut to LRECL
// Disk opens.
constexpr rc_t RC_XIO_NO_DEVICE = rc_code(0x80000808u, 1, 8);         // no such device or address
constexpr rc_t RC_XIO_INVALID_REQUEST = rc_code(0x8000100Du, 2, 13);  // the host refused the request as not valid
constexpr rc_t RC_XIO_LOCKED = rc_code(0x80001019u, 2, 25);           // the file is locked or in use
constexpr rc_t RC_XIO_NO_DESCRIPTORS = rc_code(0x8000101Cu, 2, 28);   // no file descriptor is free
constexpr rc_t RC_XIO_EXISTS = rc_code(0x8000102Eu, 2, 46);           // the file exists
constexpr rc_t RC_XIO_NOT_DELETED = rc_code(0x8000101Eu, 2, 30);     // the file could not be deleted
constexpr rc_t RC_XIO_NOT_EMPTY = rc_code(0x8000102Fu, 2, 47);       // the directory is not empty, or the name exists
constexpr rc_t RC_XIO_NOT_REGULAR = rc_code(0x80001037u, 2, 55);      // the path names no regular file
constexpr rc_t RC_XIO_S370_BLOCK_SIZE = rc_code(0x8000883Eu, 17, 62);  // a variable-record block size out of range
// 4102 also says a carriage-control action above 6 was taken as 0.
constexpr rc_t RC_XIO_ACTION_TAKEN_AS_0 = RC_XIO_FILE_MISSING;
// 8193, a file type made from its extension: the note of set 4 number 1.
constexpr rc_t RC_XIO_TYPE_FROM_EXTENSION = WZ_CLAMPED;
// Directories, members and same-file tests.
constexpr rc_t RC_XIO_MEMBER_IS_DIRECTORY = rc_code(0x00001002u, 2, 2);  // 4098: the member found is a directory
constexpr rc_t RC_XIO_NO_HOST_FACTS = rc_code(0x0000102Bu, 2, 43);       // 4139: an entry without its host facts
constexpr rc_t RC_XIO_ALREADY_THERE = rc_code(0x0000102Eu, 2, 46);       // 4142: the directory exists
constexpr rc_t RC_XIO_NOT_SAME = rc_code(0x8000102Cu, 2, 44);            // the two names are not the same file
constexpr rc_t RC_XIO_ROOT_NO_PARENT = rc_code(0x80001036u, 2, 54);      // the root has no parent

// Message set 4: the string and decimal-text helpers.
#pragma once
#include "rc.h"

constexpr rc_t WZ_NO_DIGITS = rc_code(0x8000200Au, 4, 10);        // the text holds no digit
constexpr rc_t WZ_FIELD_TOO_SMALL = rc_code(0x8000200Du, 4, 13);  // the number does not fit the field
constexpr rc_t WZ_BAD_SIGN = rc_code(0x8000200Eu, 4, 14);         // a sign where none may stand
constexpr rc_t WZ_OVERFLOW = rc_code(0x8000200Fu, 4, 15);         // the value is out of range
constexpr rc_t WZ_CLAMPED = rc_code(0x00002001u, 4, 1);            // clamped or replaced by the ordinary missing value
constexpr rc_t WZ_INVALID_CHARACTER = rc_code(0x80002006u, 4, 6);  // an invalid character in the field
constexpr rc_t WZ_ENV_NOT_SET = rc_code(0x80002009u, 4, 9);        // the environment variable is not set
constexpr rc_t WZ_TARGET_TOO_SMALL = rc_code(0x80002011u, 4, 17);  // the target is too small; the full size is reported
constexpr rc_t WZ_INVALID_WIDTH = rc_code(0x80002022u, 4, 34);     // an invalid width, or an empty or unexpandable text
constexpr rc_t WZ_INVALID_HEX = rc_code(0x80002021u, 4, 33);       // invalid hexadecimal text
constexpr rc_t WZ_DOES_NOT_FIT = rc_code(0x80002023u, 4, 35);      // the value does not fit the field's width
constexpr rc_t WZ_CHARACTER_SUBSTITUTED = rc_code(0x80002025u, 4, 37);  // a character had to be substituted
// A transcoder's conversion that completed with at least one substitution.
constexpr rc_t WZ_SUBSTITUTED = rc_code(0x00002025u, 4, 37);
constexpr rc_t WZ_NO_TABLES = rc_code(0x8000201Au, 4, 26);  // an encoding has no conversion tables
constexpr rc_t WZ_WORD_MIN = rc_code(0x00002015u, 4, 21);          // the text is the word MIN
constexpr rc_t WZ_WORD_MAX = rc_code(0x00002016u, 4, 22);          // the text is the word MAX
// An RB field that is not a number shares the "invalid value" message.
constexpr rc_t WZ_NOT_A_NUMBER = WZ_NO_DIGITS;
// The byte-table routines share the "invalid value" message of the decimal
// routines: an index outside 0-4.
constexpr rc_t WZ_BAD_TABLE_INDEX = WZ_NO_DIGITS;
// The sort interface. Its choice codes share values with the MIN and MAX
// words (one message each in set 4).
constexpr rc_t WZ_SORT_INTERNAL = rc_code(0x00002014u, 4, 20);       // use the internal sort
constexpr rc_t WZ_SORT_INTERNAL_CUT = WZ_WORD_MIN;                   // 0x2015: internal sort, the job is at or above the cut
constexpr rc_t WZ_SORT_HOST_BELOW_CUT = WZ_WORD_MAX;                 // 0x2016: host sort started below the cut
constexpr rc_t WZ_SORT_NOT_LOADED = rc_code(0x00002002u, 4, 2);      // the sort-interface module cannot be loaded
constexpr rc_t WZ_SORT_NO_REQUEST = rc_code(0x80002017u, 4, 23);     // no sort request
constexpr rc_t WZ_SORT_FAILED = rc_code(0x80002018u, 4, 24);         // the host sort program failed
// UUIDs: made by the internal generator (no external generator is
// installed, or it failed: then with RC_HISTORY_BIT, its code in the history).
constexpr rc_t WZ_UUID_INTERNAL = rc_code(0x0000202Eu, 4, 46);
// The transcoding module.
constexpr rc_t WZ_BUFFER_TOO_SMALL = rc_code(0x80002013u, 4, 19);    // the output buffer is too small
constexpr rc_t WZ_NO_SUCH_NAME = rc_code(0x80002035u, 4, 53);        // no such encoding, name or entry
// Host commands: no shell could be run (none may be started in this
// session, it could not be executed, or the fork failed); child processes:
// a pipe or the fork failed.
constexpr rc_t WZ_NO_SHELL = rc_code(0x80002007u, 4, 7);
// Child processes and asynchronous host tasks.
constexpr rc_t WZ_START_FAILED = WZ_NO_SHELL;
constexpr rc_t WZ_PROGRAM_NOT_FOUND = rc_code(0x80002036u, 4, 54);  // the program is not found or not executable
constexpr rc_t WZ_COMMAND_TOO_LONG = rc_code(0x80002037u, 4, 55);   // the host cannot take a command that long (E2BIG)
constexpr rc_t WZ_CHILD_RUNNING = rc_code(0x0000202Fu, 4, 47);      // the child process is still running
constexpr rc_t WZ_NAME_IN_USE = rc_code(0x80002031u, 4, 49);        // a host task or transaction has that name
constexpr rc_t WZ_WAIT_TIME_LIMIT = rc_code(0x00002033u, 4, 51);    // the time limit ended the wait
constexpr rc_t WZ_NOTHING_TO_WAIT_FOR = rc_code(0x00002034u, 4, 52);  // nothing to wait for, or a name not found

// Message set 19: the message files and the reading of message texts.
#pragma once
#include "rc.h"

// The text does not fit the buffer given for it (also: a coded text would
// expand past the room its decoder was given), or it could not be transcoded.
constexpr rc_t WK_TEXT_DOES_NOT_FIT = rc_code(0x80009816u, 19, 22);

constexpr rc_t WK_NO_MSG_OPTION = rc_code(0xC0009801u, 19, 1);        // MSG could not be got (details in the history)
constexpr rc_t WK_LIBRARY_NOT_ASSIGNED = rc_code(0x80009802u, 19, 2); // the MSG library is not assigned, or its path could not be
constexpr rc_t WK_LIBRARY_NOT_OPENED = rc_code(0x80009804u, 19, 4);   // the library cannot be opened as a directory
constexpr rc_t WK_DIRECTORY_NOT_OPENED = rc_code(0x80009806u, 19, 6); // "MSGDIR" cannot be opened
constexpr rc_t WK_DIRECTORY_NOT_CLOSED = rc_code(0x80009807u, 19, 7); // "MSGDIR" cannot be closed
constexpr rc_t WK_DIRECTORY_NOT_READ = rc_code(0x80009808u, 19, 8);   // "MSGDIR" cannot be read
constexpr rc_t WK_DIRECTORY_VERSION = rc_code(0x80009809u, 19, 9);    // the directory's version is not 7
constexpr rc_t WK_PRELOAD_FAILED = rc_code(0x8000980Au, 19, 10);      // a file flagged open-at-selection cannot be opened
constexpr rc_t WK_FILE_NOT_OPENED = rc_code(0xC000980Au, 19, 10);     // a message file cannot be opened (details in the history)
constexpr rc_t WK_FILE_NOT_READ = rc_code(0x8000980Bu, 19, 11);       // a message file cannot be read, or its magic is wrong
constexpr rc_t WK_FILE_NOT_CLOSED = rc_code(0x8000980Cu, 19, 12);     // a message file cannot be closed
constexpr rc_t WK_FILE_NO_INFO = rc_code(0x8000980Du, 19, 13);        // a message file's information cannot be had
constexpr rc_t WK_SET_WITHOUT_FILE = rc_code(0x8000980Fu, 19, 15);    // the set has no message file
constexpr rc_t WK_NO_MESSAGE = rc_code(0x80009810u, 19, 16);          // the message does not exist
constexpr rc_t WK_SET_OUT_OF_RANGE = rc_code(0x80009811u, 19, 17);    // the set is out of range
constexpr rc_t WK_NUMBER_OUT_OF_RANGE = rc_code(0x80009812u, 19, 18); // the number is below 1 or above the set's highest
constexpr rc_t WK_SET_FILE_NOT_OPENED = rc_code(0x80009813u, 19, 19); // the set's message file cannot be opened
constexpr rc_t WK_RECORD_NOT_READ = rc_code(0x80009814u, 19, 20);     // a record of the message file cannot be read
constexpr rc_t WK_NO_LANGUAGE = rc_code(0x80009815u, 19, 21);         // no message language

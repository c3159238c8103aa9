// Message set 10: the message-queue service's codes (errors 0x80005xxx,
// warnings 0x5xxx).
#pragma once
#include "rc.h"

constexpr rc_t RC_MSGQ_NO_MESSAGE = rc_code(0x00005001u, 10, 1);       // nothing to receive or select, and no wait asked
constexpr rc_t RC_MSGQ_NO_READER = rc_code(0x00005002u, 10, 2);        // sent to a queue nobody reads: not kept
constexpr rc_t RC_MSGQ_TRUNCATED = rc_code(0x00005006u, 10, 6);        // the buffer is too small: the length needed is given
constexpr rc_t RC_MSGQ_SOME_CLEARED = rc_code(0x00005009u, 10, 9);     // all-mode select: some handles have no message
constexpr rc_t RC_MSGQ_NO_QUEUE = rc_code(0x80005003u, 10, 3);         // the queue does not exist, or was destroyed under a wait
constexpr rc_t RC_MSGQ_NOT_FOUND = rc_code(0x80005004u, 10, 4);        // no queue of that name, no such queue
constexpr rc_t RC_MSGQ_BAD_HANDLE = rc_code(0x80005005u, 10, 5);       // the handle (or queue to destroy) is not valid
constexpr rc_t RC_MSGQ_NAME_TAKEN = rc_code(0x80005007u, 10, 7);       // a queue of that name exists
constexpr rc_t RC_MSGQ_FULL = rc_code(0x80005008u, 10, 8);             // the queue holds its depth limit
constexpr rc_t RC_MSGQ_WRONG_LENGTH = rc_code(0x8000500Au, 10, 10);    // not the queue's fixed message length
constexpr rc_t RC_MSGQ_CLOSED = rc_code(0x8000500Bu, 10, 11);          // cut off by closing a handle
constexpr rc_t RC_MSGQ_SECOND_READER = rc_code(0x8000500Cu, 10, 12);   // a second reader on a single-reader queue
constexpr rc_t RC_MSGQ_NO_SYNC = rc_code(0x8000500Du, 10, 13);         // no such pending synchronous message
constexpr rc_t RC_MSGQ_SYNC_NO_WAIT = rc_code(0x8000500Eu, 10, 14);    // a synchronous send nobody can be told about
constexpr rc_t RC_MSGQ_BAD_ACCESS = rc_code(0x8000500Fu, 10, 15);      // access mode not allowed

// Message set 6: the task manager's codes.
#pragma once
#include "rc.h"

constexpr rc_t RC_TASK_SUBSYSTEM_MISSING = rc_code(0x80003001u, 6, 1);  // a call into a destination nothing serves
constexpr rc_t RC_TASK_POSTED = rc_code(0x00003007u, 6, 7);           // the ECB is posted (wtgtstl)
constexpr rc_t RC_SEM_HOLDER_DELETED = rc_code(0x00003010u, 6, 16);   // a holder was deleted while it held
constexpr rc_t RC_SEM_BUSY = rc_code(0x00003023u, 6, 35);             // no-wait get refused
constexpr rc_t RC_SEM_OWN_EXCLUSIVE = rc_code(0x0000302Eu, 6, 46);    // held exclusively by the task
constexpr rc_t RC_SEM_OWN_SHARED = rc_code(0x0000302Fu, 6, 47);       // held shared by the task
constexpr rc_t RC_SEM_OTHER_EXCLUSIVE = rc_code(0x00003030u, 6, 48);  // held exclusively by another task
constexpr rc_t RC_SEM_OTHER_SHARED = rc_code(0x00003031u, 6, 49);     // held shared by another task
constexpr rc_t RC_WAIT_INTERRUPTED = rc_code(0x00003032u, 6, 50);     // a wait was interrupted

constexpr rc_t RC_TASK_WARNING = rc_code(0x80003002u, 6, 2);          // dispatch in WAIT state, release not held, unwinding with 0
constexpr rc_t RC_TASK_DELETE_CHILD = rc_code(0x8000300Cu, 6, 12);    // a child deleted with its parent after an ordinary end
constexpr rc_t RC_TASK_SIGNAL_RANGE = rc_code(0x80003011u, 6, 17);    // a task-signal number outside the range; a waited-on descriptor closed
constexpr rc_t RC_TASK_REFUSED = rc_code(0x80003013u, 6, 19);         // ECB already waited on, a wait that cannot end, a value out of range
constexpr rc_t RC_NO_TASK = rc_code(0x80003014u, 6, 20);              // no task or parent
constexpr rc_t RC_TASK_STOP_ASKING = rc_code(0x80003015u, 6, 21);     // the main image answers a resource request: ask no more
constexpr rc_t RC_TASK_NO_RESUME = rc_code(0x8000301Bu, 6, 27);       // no resume point
constexpr rc_t RC_TASK_GONE = rc_code(0x8000301Eu, 6, 30);            // null task, already deleted, not on the ring
constexpr rc_t RC_TASK_SIGNAL_END = rc_code(0x8000301Fu, 6, 31);      // deleted by a task signal's default result
constexpr rc_t RC_TASK_DELETE_ABNORMAL = rc_code(0x80003029u, 6, 41); // a child deleted with its parent after an abnormal end

constexpr rc_t RC_QUEUE_END = rc_code(0x00003006u, 6, 6);             // the cursor reached the end of the queue
constexpr rc_t RC_QUEUE_NOT_FOUND = rc_code(0x00003008u, 6, 8);       // no element matches the key
constexpr rc_t RC_NO_MESSAGE = rc_code(0x00003009u, 6, 9);            // no task message queued
constexpr rc_t RC_QUEUE_NOT_ON = rc_code(0x0000300Bu, 6, 11);         // the cursor or element is not on this queue
constexpr rc_t RC_QUEUE_EMPTY = rc_code(0x0000300Du, 6, 13);          // the queue is empty
constexpr rc_t RC_QUEUE_NOT_HEADER = rc_code(0x80003018u, 6, 24);     // not a queue header
constexpr rc_t RC_QUEUE_LIFO_REMOVE = rc_code(0x8000301Du, 6, 29);    // a named element cannot leave a LIFO queue
constexpr rc_t RC_SIGNAL_PASS_ON = rc_code(0x0000300Eu, 6, 14);       // a handler passes the signal to the next one
constexpr rc_t RC_SIGNAL_NO_HANDLER = rc_code(0x80003019u, 6, 25);    // null handler
constexpr rc_t RC_TASK_EXCEPTION_QUIET = rc_code(0x80003033u, 6, 51); // a program exception that ends its task with code 0
constexpr rc_t RC_TASK_CRASHED = rc_code(0x80003036u, 6, 54);        // a wait on a crashed task's semaphore, deletion or queue ended by the crash

// User identities (wtid*).
constexpr rc_t RC_IDENTITY_FAILED = rc_code(0x8000302Bu, 6, 43);     // sign-on or identity creation failed; no identity found
constexpr rc_t RC_NO_SECURITY = rc_code(0x80003035u, 6, 53);         // the security extension is not loaded
constexpr rc_t RC_SIGNON_REFUSED = rc_code(0x80003037u, 6, 55);      // the security extension refused the sign-on

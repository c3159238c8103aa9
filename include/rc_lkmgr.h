// Message set 2044: the statuses of the lock manager `lkmgr` (in the
// kernel's range): what lkmgrlockget, lkmgrlockrelease and lkmgrlockchange answer.
// Callers tell "the lock is not available" (LKMGR_E_SHARED_ELSEWHERE ..
// LKMGR_E_OS_REFUSED, LKMGR_E_COOPERATIVE_MISMATCH) from "the open failed"
// (the rest, with the host error number in the request).
#pragma once
#include "rc.h"

constexpr rc_t LKMGR_E_NOMEM = rc_code(0x80FFE001u, 2044, 1);                 // a pool allocation failed
constexpr rc_t LKMGR_E_NO_HANDLE = rc_code(0x80FFE002u, 2044, 2);             // no lock handle given
constexpr rc_t LKMGR_E_TYPE = rc_code(0x80FFE003u, 2044, 3);                  // lock type not accepted
constexpr rc_t LKMGR_E_CLASS = rc_code(0x80FFE004u, 2044, 4);                 // resource class is not a file
constexpr rc_t LKMGR_E_NO_REQUEST = rc_code(0x80FFE005u, 2044, 5);            // no request record given
constexpr rc_t LKMGR_E_NOENT = rc_code(0x80FFE006u, 2044, 6);                 // the file does not exist
constexpr rc_t LKMGR_E_NOTDIR = rc_code(0x80FFE007u, 2044, 7);                // a component is not a directory, or stale handle
constexpr rc_t LKMGR_E_ACCESS = rc_code(0x80FFE009u, 2044, 9);                // access refused (EACCES, EROFS)
constexpr rc_t LKMGR_E_OS = rc_code(0x80FFE00Cu, 2044, 12);                    // other host error at open or close (journaled)
constexpr rc_t LKMGR_E_REMOVE = rc_code(0x80FFE00Du, 2044, 13);                // the file could not be removed at release
constexpr rc_t LKMGR_E_OS_NOMEM = rc_code(0x80FFE00Eu, 2044, 14);              // the system is out of memory
constexpr rc_t LKMGR_E_SHARED_ELSEWHERE = rc_code(0x80FFE00Fu, 2044, 15);      // another process holds a shared lock
constexpr rc_t LKMGR_E_SHARED_HERE = rc_code(0x80FFE010u, 2044, 16);           // this process holds shared locks
constexpr rc_t LKMGR_E_EXCLUSIVE_ELSEWHERE = rc_code(0x80FFE011u, 2044, 17);   // another process holds an exclusive lock
constexpr rc_t LKMGR_E_EXCLUSIVE_HERE = rc_code(0x80FFE012u, 2044, 18);        // this process holds an exclusive lock
constexpr rc_t LKMGR_E_OS_REFUSED = rc_code(0x80FFE013u, 2044, 19);            // host refused the lock, file changed, or busy
constexpr rc_t LKMGR_E_CHANGE_NONE = rc_code(0x80FFE014u, 2044, 20);           // a change to or from type 0
constexpr rc_t LKMGR_E_TOO_MANY_FILES = rc_code(0x80FFE015u, 2044, 21);        // ENFILE, EMFILE
constexpr rc_t LKMGR_E_COOPERATIVE_MISMATCH = rc_code(0x80FFE016u, 2044, 22);  // bit 8 disagrees with the file's recorded type

// True for the statuses that say the lock is held by another opener.
inline bool lkmgr_locked_elsewhere(rc_t status) {
  return (status >= LKMGR_E_SHARED_ELSEWHERE && status <= LKMGR_E_OS_REFUSED) || status == LKMGR_E_COOPERATIVE_MISMATCH;
}

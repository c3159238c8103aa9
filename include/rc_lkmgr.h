// Status codes of the lock manager `lkmgr` (message set 2044, the kernel's
// range): what lkmgrlockget, lkmgrlockrelease and lkmgrlockchange answer.
// Callers tell "the lock is not available" (LKMGR_E_SHARED_ELSEWHERE ..
// LKMGR_E_OS_REFUSED, LKMGR_E_COOPERATIVE_MISMATCH) from "the open failed"
// (the rest, with the host error number in the request).
#pragma once
#include "rc.h"

namespace zyn {

constexpr rc_t LKMGR_E_NOMEM = rc(0x80FFE001u);                 // a pool allocation failed
constexpr rc_t LKMGR_E_NO_HANDLE = rc(0x80FFE002u);             // no lock handle given
constexpr rc_t LKMGR_E_TYPE = rc(0x80FFE003u);                  // lock type not accepted
constexpr rc_t LKMGR_E_CLASS = rc(0x80FFE004u);                 // resource class is not a file
constexpr rc_t LKMGR_E_NO_REQUEST = rc(0x80FFE005u);            // no request record given
constexpr rc_t LKMGR_E_NOENT = rc(0x80FFE006u);                 // the file does not exist
constexpr rc_t LKMGR_E_NOTDIR = rc(0x80FFE007u);                // a component is not a directory, or stale handle
constexpr rc_t LKMGR_E_ACCESS = rc(0x80FFE009u);                // access refused (EACCES, EROFS)
constexpr rc_t LKMGR_E_OS = rc(0x80FFE00Cu);                    // other host error at open or close (journaled)
constexpr rc_t LKMGR_E_REMOVE = rc(0x80FFE00Du);                // the file could not be removed at release
constexpr rc_t LKMGR_E_OS_NOMEM = rc(0x80FFE00Eu);              // the system is out of memory
constexpr rc_t LKMGR_E_SHARED_ELSEWHERE = rc(0x80FFE00Fu);      // another process holds a shared lock
constexpr rc_t LKMGR_E_SHARED_HERE = rc(0x80FFE010u);           // this process holds shared locks
constexpr rc_t LKMGR_E_EXCLUSIVE_ELSEWHERE = rc(0x80FFE011u);   // another process holds an exclusive lock
constexpr rc_t LKMGR_E_EXCLUSIVE_HERE = rc(0x80FFE012u);        // this process holds an exclusive lock
constexpr rc_t LKMGR_E_OS_REFUSED = rc(0x80FFE013u);            // host refused the lock, file changed, or busy
constexpr rc_t LKMGR_E_CHANGE_NONE = rc(0x80FFE014u);           // a change to or from type 0
constexpr rc_t LKMGR_E_TOO_MANY_FILES = rc(0x80FFE015u);        // ENFILE, EMFILE
constexpr rc_t LKMGR_E_COOPERATIVE_MISMATCH = rc(0x80FFE016u);  // bit 8 disagrees with the file's recorded type

// All of them lie in the kernel's message set 2044.
static_assert(rc_set(LKMGR_E_NOMEM) == 2044 && rc_number(LKMGR_E_NOMEM) == 1);
static_assert(rc_set(LKMGR_E_COOPERATIVE_MISMATCH) == 2044 && rc_number(LKMGR_E_COOPERATIVE_MISMATCH) == 0x16);

}  // namespace zyn

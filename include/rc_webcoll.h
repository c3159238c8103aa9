// Message set 2046: the statuses of the WebDAV client extension webcoll
// (include/outside_webcoll.h). 0 is success (TK_OK); its callers also meet
// the kernel's TK_E_NOMEM.
#pragma once
#include "rc.h"

constexpr rc_t TK_WEBCOLL_COLLECTION_URL_BAD = rc_code(0x817FF001u, 2046, 1);
constexpr rc_t TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED = rc_code(0x817FF002u, 2046, 2);  // 401 or 403
constexpr rc_t TK_WEBCOLL_COLLECTION_NOT_FOUND = rc_code(0x817FF003u, 2046, 3);       // 404 on the collection
constexpr rc_t TK_WEBCOLL_FILE_LOCKED = rc_code(0x817FF004u, 2046, 4);                // 423: another holds the lock
constexpr rc_t TK_WEBCOLL_FILE_LOCKED_BY_SELF = rc_code(0x817FF005u, 2046, 5);        // this file object holds it already
constexpr rc_t TK_WEBCOLL_FILE_NOT_FOUND = rc_code(0x817FF006u, 2046, 6);             // 404 on the file
constexpr rc_t TK_WEBCOLL_HANDLE_ACQUIRE_FAILED = rc_code(0x817FF007u, 2046, 7);      // delete refused by a lock (423)
constexpr rc_t TK_WEBCOLL_HTTP_STATUS_UNEXPECTED = rc_code(0x817FF008u, 2046, 8);
constexpr rc_t TK_WEBCOLL_LOCKS_NOT_SUPPORTED = rc_code(0x817FF009u, 2046, 9);        // the server has no DAV class 2
constexpr rc_t TK_WEBCOLL_LOCK_NOT_OBTAINED = rc_code(0x817FF00Au, 2046, 10);
constexpr rc_t TK_WEBCOLL_METHOD_NOT_ALLOWED = rc_code(0x817FF00Bu, 2046, 11);         // 405
constexpr rc_t TK_WEBCOLL_MISSING_CREATION_DATE = rc_code(0x817FF00Cu, 2046, 12);      // a datetime check without the server's creationdate
constexpr rc_t TK_WEBCOLL_NEW_FILE = rc_code(0x817FF00Du, 2046, 13);                   // the server's creationdate is later than the datetime
constexpr rc_t TK_WEBCOLL_NEW_NAME_ALREADY_EXISTS = rc_code(0x817FF00Eu, 2046, 14);    // move target exists (412)
constexpr rc_t TK_WEBCOLL_PUT_FILE_LOST = rc_code(0x817FF00Fu, 2046, 15);              // upload without a local copy
constexpr rc_t TK_WEBCOLL_PUT_LOCK_LOST = rc_code(0x817FF010u, 2046, 16);              // upload of a locked file whose lock is gone
constexpr rc_t TK_WEBCOLL_SERVICE_FAILED = rc_code(0x817FF011u, 2046, 17);             // no connection, 5xx other than 507
constexpr rc_t TK_WEBCOLL_SPACE_INSUFFICIENT = rc_code(0x817FF012u, 2046, 18);         // 507
constexpr rc_t TK_WEBCOLL_XML_RESPONSE_UNEXPECTED = rc_code(0x817FF013u, 2046, 19);  // also an answer too large or too deep
constexpr rc_t TK_WEBCOLL_SERVER_TIMEOUT = rc_code(0x817FF014u, 2046, 20);           // the exchange outlived its deadline

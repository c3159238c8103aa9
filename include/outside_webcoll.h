// The outside WebDAV client extension `webcoll` as the library layer uses it:
// its instance (the kernel's extension header and two operations), the
// library, file and listing objects it hands out, the parameter records the
// caller fills (byte positions fixed), the lock request, the allowed-methods
// bits of a file and the client's status codes.
//
// Every operation takes the kernel handle's default memory pool as its last
// argument. Names travel in the session encoding together with two of the
// transcoding block's kernel transcoders: A (session to UTF-8, going to the
// server) and B (UTF-8 to session, coming back). A null transcoder passes
// the bytes unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qkrn.h"
#include "rc_webcoll.h"

struct TranscodePipeline;
struct WebcollExtension;
struct WebcollLibrary;
struct WebcollFile;
struct WebcollListing;

// ---- Status codes: include/rc_webcoll.h ------------------------------------------
// The first and last of the client's own statuses.
#define TK_WEBCOLL_STATUS_FIRST TK_WEBCOLL_COLLECTION_URL_BAD
#define TK_WEBCOLL_STATUS_LAST TK_WEBCOLL_SERVER_TIMEOUT

// ---- Allowed-methods bits of a file object, in their listing order ------------
#define WEBCOLL_ALLOW_CONNECT 0x80000000u
#define WEBCOLL_ALLOW_COPY 0x40000000u
#define WEBCOLL_ALLOW_DELETE 0x20000000u
#define WEBCOLL_ALLOW_GET 0x10000000u
#define WEBCOLL_ALLOW_HEAD 0x08000000u
#define WEBCOLL_ALLOW_LOCK 0x04000000u
#define WEBCOLL_ALLOW_MKCOL 0x02000000u
#define WEBCOLL_ALLOW_MOVE 0x01000000u
#define WEBCOLL_ALLOW_OPTIONS 0x00800000u
#define WEBCOLL_ALLOW_POST 0x00400000u
#define WEBCOLL_ALLOW_PROPFIND 0x00200000u
#define WEBCOLL_ALLOW_PROPPATCH 0x00100000u
#define WEBCOLL_ALLOW_PUT 0x00080000u
#define WEBCOLL_ALLOW_SEARCH 0x00040000u
#define WEBCOLL_ALLOW_TRACE 0x00020000u
#define WEBCOLL_ALLOW_UNLOCK 0x00010000u
#define WEBCOLL_ALLOW_ACTIVITY 0x8000u
#define WEBCOLL_ALLOW_BASELINE 0x4000u
#define WEBCOLL_ALLOW_CHECKOUT 0x2000u
#define WEBCOLL_ALLOW_LABEL 0x1000u
#define WEBCOLL_ALLOW_MERGE 0x800u
#define WEBCOLL_ALLOW_VERSION_COLLECTION 0x200u
#define WEBCOLL_ALLOW_VERSION_CONTROL 0x100u
#define WEBCOLL_ALLOW_VERSION_HISTORY 0x80u
#define WEBCOLL_ALLOW_WORKING_RESOURCE 0x40u
#define WEBCOLL_ALLOW_WORKSPACE 0x20u

// ---- Parameter records (zero-filled by the caller) ------------------------------

// Library creation (120 bytes). Texts are not NUL-terminated; a missing one
// is null with length 0. Without LOCALCACHE the cache is
// "$WORK/webcoll-cache" (else the system's temporary folder), one folder per
// library below it; a cache root that is not the user's own private folder
// is refused and the library's folder made fresh in the temporary folder
// instead (the library object names the refused root).
// Every exchange with the server (a request and its answer) has `timeout`
// seconds, 0 meaning WEBCOLL_DEFAULT_TIMEOUT_SECONDS; a download or upload
// gets that much again each time another WEBCOLL_PROGRESS_BYTES of its body
// have moved. A longer exchange is cut and answers TK_WEBCOLL_SERVER_TIMEOUT.
// `stop`, when given, is a word the caller's shutdown sets: an exchange in
// progress when it turns non-zero is cut at once (TK_WEBCOLL_SERVICE_FAILED);
// one that starts while it is non-zero runs under its deadline alone.
#define WEBCOLL_NO_LOCAL_CACHE 0x1u  // flags bit 0: a directory stream's library, no cache folder made
#define WEBCOLL_DEFAULT_TIMEOUT_SECONDS 60
#define WEBCOLL_PROGRESS_BYTES (1u << 20)
struct WebcollLibraryParams {
  const char *url;           // 0
  int64_t url_length;        // 8
  const char *proxy;         // 16: "host[:port]" or "http://host[:port]"
  int64_t proxy_length;      // 24
  const char *user;          // 32
  int64_t user_length;       // 40
  const char *password;      // 48 (normalised)
  int64_t password_length;   // 56
  const char *local_cache;   // 64
  int64_t local_cache_length;  // 72
  TranscodePipeline *to_server;    // 80: object A
  TranscodePipeline *from_server;  // 88: object B
  const volatile int64_t *stop;  // 96: null, or the caller's shutdown word
  uint8_t reserved104;       // 104: 0
  uint8_t reserved105[3];
  uint32_t status;           // 108: out
  uint32_t flags;            // 112: WEBCOLL_NO_LOCAL_CACHE
  uint32_t timeout;          // 116: seconds an exchange may take; 0: the default
};
static_assert(sizeof(WebcollLibraryParams) == 120 && offsetof(WebcollLibraryParams, local_cache) == 64 &&
              offsetof(WebcollLibraryParams, to_server) == 80 && offsetof(WebcollLibraryParams, stop) == 96 &&
              offsetof(WebcollLibraryParams, reserved104) == 104 && offsetof(WebcollLibraryParams, status) == 108 &&
              offsetof(WebcollLibraryParams, flags) == 112 && offsetof(WebcollLibraryParams, timeout) == 116);

// File (48 bytes): the server file name (member name, ".", extension).
struct WebcollFileParams {
  const char *name;        // 0
  int64_t name_length;     // 8
  TranscodePipeline *to_server;    // 16: A
  TranscodePipeline *from_server;  // 24: B
  uint64_t reserved32;     // 0
  uint64_t reserved40;     // 0
};
static_assert(sizeof(WebcollFileParams) == 48 && offsetof(WebcollFileParams, to_server) == 16);

// Datetimes are seconds since 1960-01-01 (UTC); 0 means no check. With one,
// delete and move answer TK_WEBCOLL_NEW_FILE when the server's creationdate
// of the file is later, TK_WEBCOLL_MISSING_CREATION_DATE when the server
// gives none.

// Delete (56 bytes).
struct WebcollDeleteParams {
  uint64_t reserved0;      // 0
  const char *name;        // 8
  int64_t name_length;     // 16
  TranscodePipeline *to_server;    // 24: A
  TranscodePipeline *from_server;  // 32: B
  double datetime;         // 40
  uint64_t reserved48;     // 0
};
static_assert(sizeof(WebcollDeleteParams) == 56 && offsetof(WebcollDeleteParams, datetime) == 40);

// Move (72 bytes): rename within the collection; never overwrites.
struct WebcollMoveParams {
  uint64_t reserved0;      // 0
  const char *old_name;    // 8
  int64_t old_length;      // 16
  const char *new_name;    // 24
  int64_t new_length;      // 32
  TranscodePipeline *to_server;    // 40: A
  TranscodePipeline *from_server;  // 48: B
  double datetime;         // 56
  uint64_t reserved64;     // 0
};
static_assert(sizeof(WebcollMoveParams) == 72 && offsetof(WebcollMoveParams, datetime) == 56);

// Password normalisation (56 bytes). The result (the password's UTF-8 form,
// at most 4 bytes per byte) goes to `buffer`; `*length` holds its size on
// entry and the result's length (low 32 bits) on return.
struct WebcollPasswordParams {
  const char *password;    // 0
  int64_t password_length;  // 8
  char *buffer;            // 16
  uint64_t *length;        // 24
  TranscodePipeline *to_server;    // 32: A
  TranscodePipeline *from_server;  // 40: B
  int32_t reserved48;      // 0
  int32_t reserved52;
};
static_assert(sizeof(WebcollPasswordParams) == 56 && offsetof(WebcollPasswordParams, length) == 24 &&
              offsetof(WebcollPasswordParams, reserved48) == 48);

// Lock request (32 bytes, zero-filled).
#define WEBCOLL_LOCK_UPDATE 8   // exclusive write lock on an existing file
#define WEBCOLL_LOCK_INPUT 9    // shared lock (exclusive where the server has no shared locks)
#define WEBCOLL_LOCK_NEW 10     // exclusive lock on a name not yet on the server (held until an upload fills it)
#define WEBCOLL_LOCK_WORD 0x40000000
#define WEBCOLL_DEFAULT_TIMEOUT 1800
struct WebcollLockRequest {
  int32_t kind;            // 0
  int32_t reserved4;
  int32_t word;            // 8: WEBCOLL_LOCK_WORD
  int32_t timeout;         // 12: seconds; 0 or less asks for WEBCOLL_DEFAULT_TIMEOUT
  uint64_t reserved16[2];
};
static_assert(sizeof(WebcollLockRequest) == 32 && offsetof(WebcollLockRequest, timeout) == 12);

// ---- Operations -----------------------------------------------------------------
typedef WebcollLibrary *(*WebcollCreateLibraryOp)(WebcollExtension *wc, WebcollLibraryParams *params, TKPool *pool);
typedef TKStatus (*WebcollNormalizePasswordOp)(WebcollExtension *wc, WebcollPasswordParams *params, TKPool *pool);

typedef TKStatus (*WebcollReleaseLibraryOp)(WebcollLibrary *lib, TKPool *pool);
typedef WebcollListing *(*WebcollOpenListingOp)(WebcollLibrary *lib, TranscodePipeline *from_server,
                                                uint64_t reserved, TKPool *pool);
typedef WebcollFile *(*WebcollGetFileOp)(WebcollLibrary *lib, const WebcollFileParams *params, TKPool *pool);
typedef TKStatus (*WebcollDeleteFileOp)(WebcollLibrary *lib, const WebcollDeleteParams *params, TKPool *pool);
typedef TKStatus (*WebcollMoveFileOp)(WebcollLibrary *lib, const WebcollMoveParams *params, TKPool *pool);

typedef TKStatus (*WebcollReleaseListingOp)(WebcollListing *listing, TKPool *pool);

typedef TKStatus (*WebcollReleaseFileOp)(WebcollFile *file, TKPool *pool);
typedef TKStatus (*WebcollDownloadOp)(WebcollFile *file, uint64_t reserved, TKPool *pool);
typedef TKStatus (*WebcollQueryPropertiesOp)(WebcollFile *file, TranscodePipeline *from_server, TKPool *pool);
typedef TKStatus (*WebcollLockOp)(WebcollFile *file, const WebcollLockRequest *request, TKPool *pool);
typedef TKStatus (*WebcollUnlockOp)(WebcollFile *file, TKPool *pool);
typedef TKStatus (*WebcollUploadOp)(WebcollFile *file, const uint64_t *reserved, TKPool *pool);  // 8 zero bytes

// ---- Objects --------------------------------------------------------------------

// The instance: the kernel's extension header, then the two operations.
//  - create_library: connects (OPTIONS and PROPFIND on the collection) and
//    makes the library object and its cache folder; null with the status
//    in params->status (TK_WEBCOLL_COLLECTION_NOT_AUTHORIZED,
//    TK_WEBCOLL_COLLECTION_NOT_FOUND, TK_WEBCOLL_COLLECTION_URL_BAD, ...).
//  - normalize_password: 0, or TK_E_ROOM / TK_WEBCOLL_SERVICE_FAILED.
struct WebcollExtension {
  TKInstance header;                            // words 0-6
  WebcollCreateLibraryOp create_library;        // 56
  WebcollNormalizePasswordOp normalize_password;  // 64
};
static_assert(offsetof(WebcollExtension, create_library) == 56 &&
              offsetof(WebcollExtension, normalize_password) == 64);

// A library object: one collection. `flags` bit 0 is set while the library
// is in use; the caller clears it before the release. `last_status` tells
// why the last open_listing or get_file answered null. `refused_cache` names
// the cache root that was not taken (another user's, a link, a file, a
// folder others may write), NUL-terminated; null when the root was taken.
#define WEBCOLL_LIBRARY_IN_USE 0x1u
struct WebcollLibrary {
  WebcollReleaseLibraryOp release_library;  // 0
  WebcollOpenListingOp open_listing;        // 8
  WebcollGetFileOp get_file;                // 16
  WebcollDeleteFileOp delete_file;          // 24
  WebcollMoveFileOp move_file;              // 32
  uint32_t flags;                           // 40
  uint32_t last_status;                     // 44: why the last open_listing or get_file answered null
  const char *cache_path;                   // 48: the local cache folder, NUL-terminated (empty with WEBCOLL_NO_LOCAL_CACHE)
  int64_t cache_length;                     // 56
  void *own;                                // 64: the extension's
  const char *refused_cache;                // 72
  int64_t refused_length;                   // 80
};
static_assert(offsetof(WebcollLibrary, flags) == 40 && offsetof(WebcollLibrary, cache_path) == 48 &&
              offsetof(WebcollLibrary, cache_length) == 56 && offsetof(WebcollLibrary, refused_cache) == 72);

// What query_properties fills (get_file fills it too for a file on the server).
struct WebcollProperties {
  int64_t size;            // bytes (getcontentlength)
  double modified;         // getlastmodified, seconds since 1960-01-01 UTC; 0 when unknown
  double created;          // creationdate, the same scale; 0 when unknown
};

// A file object: one server file of the library and its local copy.
// get_file asks the server for the file's properties and its allowed
// methods (OPTIONS); it answers null only without memory or connection.
//  - download: GET into the local copy (made anew with O_EXCL|O_NOFOLLOW).
//  - lock: LOCK with the request's kind and timeout; TK_WEBCOLL_FILE_LOCKED
//    when another holds it, TK_WEBCOLL_FILE_LOCKED_BY_SELF when this object
//    does. Only a kind-10 lock takes a name not on the server (the server
//    holds it as a lock-null resource, no file, until an upload).
//  - unlock: UNLOCK of the lock this object holds (0 when it holds none).
//  - upload: PUT of the local copy (with the lock token when locked).
//  - release_file: unlocks when still locked and frees the object; the local
//    copy stays where it is (the caller deletes it).
#define WEBCOLL_FILE_EXISTS 0x1u  // state bit 0: the file is on the server
#define WEBCOLL_FILE_LOCKED 0x2u  // state bit 1: this object holds a lock
struct WebcollFile {
  WebcollReleaseFileOp release_file;          // 0
  WebcollDownloadOp download;                 // 8
  WebcollQueryPropertiesOp query_properties;  // 16
  WebcollLockOp lock;                         // 24
  WebcollUnlockOp unlock;                     // 32
  WebcollUploadOp upload;                     // 40
  const char *local_path;                     // 48: the local copy, NUL-terminated
  int64_t local_length;                       // 56
  WebcollProperties properties;               // 64
  uint32_t allowed;                           // 88: WEBCOLL_ALLOW_* bits
  uint32_t state;                             // 92: WEBCOLL_FILE_*
  const char *name;                           // 96: the server file name, NUL-terminated (session encoding)
  int64_t name_length;                        // 104
  WebcollLibrary *library;                    // 112
  void *own;                                  // 120: the extension's
};
static_assert(offsetof(WebcollFile, local_path) == 48 && offsetof(WebcollFile, properties) == 64 &&
              offsetof(WebcollFile, allowed) == 88 && offsetof(WebcollFile, state) == 92 &&
              offsetof(WebcollFile, name) == 96);

// One entry of a listing (the files of the collection; sub-collections are
// left out). Names are in the session encoding, NUL-terminated.
struct WebcollEntry {
  WebcollEntry *next;      // 0: null after the last
  const char *name;        // 8
  int64_t name_length;     // 16
  double modified;         // 24: seconds since 1960-01-01 UTC; 0 when unknown
  int64_t size;            // 32: bytes
};
static_assert(sizeof(WebcollEntry) == 40);

// A listing. `cursor` starts at `head`, an entry without a name whose
// `next` is the first file; a reader moves it with cursor = cursor->next and
// reads the entry it lands on, until it lands on null.
struct WebcollListing {
  WebcollReleaseListingOp release_listing;  // 0
  WebcollEntry *cursor;                     // 8
  WebcollEntry head;                        // 16
  void *own;                                // 56: the extension's
};
static_assert(offsetof(WebcollListing, cursor) == 8 && offsetof(WebcollListing, head) == 16);

// The extension's name for the kernel's loader ("webcoll", 7 characters)
// and its shared object in the installation root.
#define WEBCOLL_NAME U"webcoll"
#define WEBCOLL_NAME_LENGTH 7
// Environment: WORK (the cache's parent without LOCALCACHE).
#define WEBCOLL_CACHE_FOLDER "webcoll-cache"

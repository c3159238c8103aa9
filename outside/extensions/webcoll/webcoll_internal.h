// The stand-in's private state behind the public objects, and the helpers
// its operation files share. Each object is a public record at byte 0 with
// the stand-in's state after it; every request of a library goes through
// its one neon session under the library's mutex.
#pragma once
#include <pthread.h>

#include <string>
#include <vector>

#include "outside_webcoll.h"

typedef struct ne_session_s ne_session;
typedef struct ne_request_s ne_request;

namespace zyn::webcoll {

struct Webcoll {
  WebcollExtension pub;  // header at byte 0
  TKPool *pool;          // owns the instance
};

struct Library {
  WebcollLibrary pub;
  pthread_mutex_t lock;        // one request at a time on the session
  ne_session *session;
  std::string scheme, host;
  unsigned port = 0;
  std::string path;            // the collection's escaped path, ending in "/"
  std::string user, password;  // UTF-8; wiped before they are freed
  std::string cache;           // the cache folder ("" without one)
  bool class2 = false;         // the server has DAV class 2 (locks)
  TranscodePipeline *to_server = nullptr, *from_server = nullptr;
};

struct File {
  WebcollFile pub;
  Library *library;
  std::string name;        // session encoding
  std::string path;        // the escaped server path
  std::string local;       // the local copy
  std::string lock_token;  // "<opaquelocktoken:...>", empty without a lock
};

struct Listing {
  WebcollListing pub;
  WebcollEntry *entries = nullptr;  // the chain after pub.head
};

// Holds a library's session for one exchange.
struct Locked {
  explicit Locked(Library *lib) : lib_(lib) { pthread_mutex_lock(&lib_->lock); }
  ~Locked() { pthread_mutex_unlock(&lib_->lock); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;
  Library *lib_;
};

inline Library *state(WebcollLibrary *l) { return reinterpret_cast<Library *>(l); }
inline File *state(WebcollFile *f) { return reinterpret_cast<File *>(f); }
inline Listing *state(WebcollListing *l) { return reinterpret_cast<Listing *>(l); }

// ---- connection.cpp ----------------------------------------------------------------
// The seconds from 1960-01-01 to 1970-01-01.
constexpr double kEpoch1960 = 315619200.0;
// Text through a transcoder (null: unchanged); false when it fails.
bool transcode(TranscodePipeline *tp, const char *text, int64_t length, std::string *out);
// Overwrites a secret and empties it.
void wipe(std::string *secret);
// The status a HTTP answer (or a failed exchange, code 0, or an answer
// whose XML made no sense, -1) means; `on_file`
// makes 404 TK_WEBCOLL_FILE_NOT_FOUND instead of the collection's.
TKStatus status_of(int code, bool on_file);
// A session for the library's server with its credentials and proxy; null
// when the proxy text is not "host[:port]" or "http://host[:port]".
ne_session *make_session(Library *lib, const std::string &proxy);
// Runs a request to its end, discarding the body; the HTTP code or 0 when
// the exchange failed.
int dispatch(ne_request *req);
// The absolute URL of an escaped server path (for Destination headers).
std::string absolute_url(const Library *lib, const std::string &path);
// The Allow header's methods as WEBCOLL_ALLOW_* bits.
uint32_t allowed_bits(const char *allow);

// ---- properties.cpp ----------------------------------------------------------------
struct Resource {
  std::string href;  // the escaped path the server named
  bool collection = false;
  WebcollProperties properties{};
  bool has_created = false;
};
// A resource's size, dates and collection mark from the texts of its
// properties as the server sent them (null: not sent).
void read_properties(const char *length, const char *modified, const char *created, const char *type, Resource *r);
// A server path without a closing "/" and without escapes, as paths compare.
std::string plain(const std::string &path);
// PROPFIND of one resource (depth 0): the HTTP code (207 when found), 0 or -1
// as status_of takes them.
int query_one(Library *lib, const std::string &path, Resource *out);
// PROPFIND of a collection's members (depth 1, the collection itself left out).
int query_members(Library *lib, const std::string &path, std::vector<Resource> *out);

// ---- cache_folder.cpp --------------------------------------------------------------
// Makes the library's cache folder below LOCALCACHE (or $WORK/webcoll-cache,
// else the temporary folder's); false when it cannot be made.
bool make_cache_folder(Library *lib, const std::string &local_cache);
void remove_cache_folder(Library *lib);
// A server file name that can be a local copy's name and a path segment: not
// empty, not "." or "..", without "/" or NUL.
bool safe_name(const std::string &name);
// Opens the local copy anew for writing (O_EXCL|O_NOFOLLOW); -1 on failure.
int create_local_copy(const std::string &path);

// ---- library.cpp / files.cpp / listing.cpp -----------------------------------------
WebcollLibrary *create_library(WebcollExtension *wc, WebcollLibraryParams *params, TKPool *pool);
TKStatus release_library(WebcollLibrary *lib, TKPool *pool);
WebcollFile *get_file(WebcollLibrary *lib, const WebcollFileParams *params, TKPool *pool);
TKStatus delete_file(WebcollLibrary *lib, const WebcollDeleteParams *params, TKPool *pool);
TKStatus move_file(WebcollLibrary *lib, const WebcollMoveParams *params, TKPool *pool);
WebcollListing *open_listing(WebcollLibrary *lib, TranscodePipeline *from_server, uint64_t reserved, TKPool *pool);
TKStatus download(WebcollFile *file, uint64_t reserved, TKPool *pool);
TKStatus query_properties(WebcollFile *file, TranscodePipeline *from_server, TKPool *pool);
TKStatus lock(WebcollFile *file, const WebcollLockRequest *request, TKPool *pool);
TKStatus unlock(WebcollFile *file, TKPool *pool);
TKStatus upload(WebcollFile *file, const uint64_t *reserved, TKPool *pool);
// A datetime check before a delete or move: 0 when the file may go.
TKStatus check_created(Library *lib, const std::string &path, double datetime);

}  // namespace zyn::webcoll

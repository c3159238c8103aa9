// The stand-in's private state behind the public objects, and the helpers
// its operation files share. Each object is a public record at byte 0 with
// the stand-in's state after it; every request of a library goes through
// its one neon session under the library's mutex.
#pragma once
#include <ne_uri.h>
#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "outside_webcoll.h"

typedef struct ne_session_s ne_session;
typedef struct ne_request_s ne_request;

namespace zyn::webcoll {

struct Watch;  // exchange.cpp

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
  unsigned timeout = WEBCOLL_DEFAULT_TIMEOUT_SECONDS;  // seconds an exchange may take
  const volatile int64_t *stop = nullptr;              // the caller's shutdown word
  unsigned connect_port = 0;   // where neon connects: the proxy's port, else the server's
  Watch *watch = nullptr;      // the exchanges' deadlines (exchange.cpp)
  std::string refused_cache;   // a cache root that was not taken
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

// ---- exchange.cpp ------------------------------------------------------------------
// The HTTP code of an exchange that was cut at its deadline (status_of
// gives TK_WEBCOLL_SERVER_TIMEOUT); one cut by the caller's stop word
// answers 0, as a broken exchange does.
constexpr int kTimedOut = -2;
// One exchange with the server: from its start the watch of the library
// cuts the connection (shuts its socket down, which ends any wait of neon's
// on it) once the deadline has passed or the stop word turns. A bulk
// exchange's deadline moves on with its body (moved()).
class Exchange {
 public:
  explicit Exchange(Library *lib);
  ~Exchange();
  Exchange(const Exchange &) = delete;
  Exchange &operator=(const Exchange &) = delete;
  // Body bytes of a download or upload that have moved.
  void moved(uint64_t bytes);
  // `http` as the exchange ended: kTimedOut or 0 when it was cut.
  int code(int http) const;

 private:
  Library *lib_;
  uint64_t moved_ = 0, next_step_;
};
// Sets the session's timeouts and notifier and the library's watch; false
// without a thread for the watch.
bool watch_exchanges(Library *lib);
// Ends the watch: after the session is destroyed.
void end_watch(Library *lib);

// ---- answer_limits.cpp -------------------------------------------------------------
// What an answer's body may be, checked on its bytes as they arrive and
// before neon's parser or the caller reads them: at most kAnswerBytes,
// and for a multistatus answer an XML shape the listing can trust (fewer
// than kDeepest levels of elements, one href a response, hrefs shorter
// than neon keeps whole, no DOCTYPE, no NUL).
constexpr uint64_t kAnswerBytes = 64u << 20;
constexpr int kDeepest = 10;
constexpr size_t kLongestHref = 2000;
// The multistatus shape, read byte by byte across the blocks of a body.
struct XmlShape {
  int state = 0;
  int depth = 0;              // elements open
  bool in_response = false;   // a response (level 2) is open
  bool in_href = false;       // its href (level 3) is open
  int hrefs = 0;              // hrefs of the open response
  size_t href_bytes = 0;      // text of the open href so far
  unsigned run = 0;           // closing characters seen of a comment, CDATA or PI
  char name[16] = {};         // the local name being read ("" when longer)
  size_t name_length = 0;
  char quote = 0;
  // Feeds bytes; false at the first one the shape refuses (and after).
  bool accepts(const char *bytes, size_t length);

 private:
  bool open_element();
  bool close_element();
  bool text();
  void name_char(char c);
};
struct AnswerLimits {
  bool xml = false;      // check a multistatus answer's shape too
  bool bulk = false;     // a download: its 2xx body is the file, not an answer
  bool multistatus = false;  // the answer being read is one
  bool refused = false;  // the answer broke a limit: the exchange was ended
  uint64_t bytes = 0;
  XmlShape shape;
};
// Puts the limits on every answer of `req` but a download's 2xx body.
void limit_answer(ne_request *req, AnswerLimits *limits);

// ---- members.cpp -------------------------------------------------------------------
// The name (unescaped UTF-8) of the file of the collection that a
// response's resolved URI names: same scheme, host and port as the
// library, exactly one segment below its collection, no query, fragment
// or user; "" for anything else (the collection itself, a sub-collection's
// path ending in "/", other hosts, other folders, names with NUL or "/").
std::string member_of(const Library *lib, const ne_uri *uri);
// True when `uri` names `path` of the library's server (escapes and a
// closing "/" aside).
bool names_path(const Library *lib, const ne_uri *uri, const std::string &path);
// Unescapes a path segment; false for a bad escape or a NUL.
bool unescape_segment(const std::string &segment, std::string *out);

// ---- connection.cpp ----------------------------------------------------------------
// The seconds from 1960-01-01 to 1970-01-01.
constexpr double kEpoch1960 = 315619200.0;
// Text through a transcoder (null: unchanged); false when it fails.
bool transcode(TranscodePipeline *tp, const char *text, int64_t length, std::string *out);
// Overwrites a secret and empties it.
void wipe(std::string *secret);
// The status a HTTP answer (or a failed exchange, code 0, an answer whose
// XML made no sense or broke a limit, -1, or kTimedOut) means; `on_file`
// makes 404 TK_WEBCOLL_FILE_NOT_FOUND instead of the collection's.
TKStatus status_of(int code, bool on_file);
// A session for the library's server with its credentials and proxy; null
// when the proxy text is not "host[:port]" or "http://host[:port]".
ne_session *make_session(Library *lib, const std::string &proxy);
// Runs a request to its end as one exchange, discarding the body (at most
// kAnswerBytes of it); the HTTP code, 0 when the exchange failed, or
// kTimedOut.
int dispatch(Library *lib, ne_request *req);
// The absolute URL of an escaped server path (for Destination headers).
std::string absolute_url(const Library *lib, const std::string &path);
// The Allow header's methods as WEBCOLL_ALLOW_* bits.
uint32_t allowed_bits(const char *allow);

// ---- properties.cpp ----------------------------------------------------------------
struct Resource {
  std::string name;  // a member's name (unescaped UTF-8); "" for the resource asked about
  bool collection = false;
  WebcollProperties properties{};
  bool has_created = false;
};
// A resource's size, dates and collection mark from the texts of its
// properties as the server sent them (null: not sent).
void read_properties(const char *length, const char *modified, const char *created, const char *type, Resource *r);
// PROPFIND of one resource (depth 0): the HTTP code (207 when found), 0, -1
// or kTimedOut as status_of takes them. Only the response that names the
// resource counts.
int query_one(Library *lib, const std::string &path, Resource *out);
// PROPFIND of the library's collection (depth 1): its files and
// sub-collections, each name once, in the server's order; responses that
// name anything else are dropped as they are read.
int query_members(Library *lib, std::vector<Resource> *out);

// ---- cache_folder.cpp --------------------------------------------------------------
// Makes the library's cache folder below LOCALCACHE (or $WORK/webcoll-cache,
// else the temporary folder's); a root that is not the user's own private
// folder is named in lib->refused_cache and the folder made fresh in the
// temporary folder instead. False when no folder can be made.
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

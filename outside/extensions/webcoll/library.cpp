// Library objects: a collection on a server, reached through one neon
// session, with its cache folder; the files of the collection are found,
// deleted and renamed here.
#include <ne_props.h>
#include <ne_request.h>
#include <ne_session.h>
#include <ne_uri.h>
#include <ne_utils.h>
#include <string.h>

#include <new>

#include "rc_kernel.h"
#include "webcoll_internal.h"

namespace zyn::webcoll {
namespace {

// Serves both release_library and the failure paths of create_library, where the session may not
// exist yet. The user name and password are wiped while their strings still exist, before delete
// gives the memory back.
void destroy(Library *lib) {
  if (lib->session) ne_session_destroy(lib->session);
  lib->session = nullptr;
  end_watch(lib);
  wipe(&lib->user);
  wipe(&lib->password);
  pthread_mutex_destroy(&lib->lock);
  delete lib;
}

// The collection's URL split into the library; false when it is no http URL
// with a host.
bool take_url(Library *lib, const std::string &url) {
  ne_uri uri;
  // An empty URL skips ne_uri_parse, yet ne_uri_free still runs on the structure, so its pointers
  // must start out null.
  memset(&uri, 0, sizeof uri);
  if (url.empty() || ne_uri_parse(url.c_str(), &uri) != 0 || !uri.scheme || !uri.host || !*uri.host) {
    ne_uri_free(&uri);
    return false;
  }
  const bool https = strcmp(uri.scheme, "https") == 0;
  // https counts only when neon was built with SSL support; otherwise the URL is refused here,
  // before a session is made.
  const bool ok = strcmp(uri.scheme, "http") == 0 || (https && ne_has_support(NE_FEATURE_SSL));
  if (ok) {
    lib->scheme = uri.scheme;
    lib->host = uri.host;
    lib->port = uri.port ? uri.port : ne_uri_defaultport(uri.scheme);
    lib->path = uri.path && *uri.path ? uri.path : "/";
    if (lib->path.back() != '/') lib->path += '/';
  }
  ne_uri_free(&uri);
  return ok;
}

// Where the collection's OPTIONS answer tells whether it takes locks.
int probe_locks(Library *lib) {
  ne_request *req = ne_request_create(lib->session, "OPTIONS", lib->path.c_str());
  const int code = dispatch(lib, req);
  // The header's text belongs to the request and is read before that is destroyed. Without a DAV
  // header class2 is false, and lock then refuses without asking the server.
  const char *dav = ne_get_response_header(req, "DAV");
  lib->class2 = dav && strstr(dav, "2") != nullptr;
  ne_request_destroy(req);
  return code;
}

// Only the name is escaped, since lib->path is already in URL form: "a b.txt" under "/docs/"
// becomes "/docs/a%20b.txt".
std::string server_path(Library *lib, const std::string &utf8_name) {
  char *escaped = ne_path_escape(utf8_name.c_str());
  std::string path = lib->path + (escaped ? escaped : "");
  ne_free(escaped);
  return path;
}

// The server path of a name the caller passed (session encoding), or "" when
// the name cannot be a file of the collection.
std::string path_of(Library *lib, TranscodePipeline *to_server, const char *name, int64_t length,
                    std::string *session_name) {
  if (!name || length <= 0) return "";
  session_name->assign(name, static_cast<size_t>(length));
  std::string utf8;
  // The name is checked in both encodings because both are used: the session form names the local
  // copy, the UTF-8 form becomes the server path, and transcoding may change what the name
  // contains.
  if (!safe_name(*session_name) || !transcode(to_server, name, length, &utf8) || !safe_name(utf8)) return "";
  return server_path(lib, utf8);
}

TKStatus release_file(WebcollFile *f, TKPool *);

}  // namespace

// Null means failure, with the reason in p->status; only a null p leaves no place for one. The
// status starts as a bad URL, which is what failures up to make_session report.
WebcollLibrary *create_library(WebcollExtension *, WebcollLibraryParams *p, TKPool *) {
  if (!p) return nullptr;
  p->status = TK_WEBCOLL_COLLECTION_URL_BAD;
  auto *lib = new (std::nothrow) Library();
  if (!lib) {
    p->status = TK_E_NOMEM;
    return nullptr;
  }
  pthread_mutex_init(&lib->lock, nullptr);
  lib->to_server = p->to_server;
  lib->from_server = p->from_server;
  lib->timeout = p->timeout;
  lib->stop = p->stop;
  std::string url, proxy, cache;
  const bool texts = transcode(p->to_server, p->url, p->url_length, &url) &&
                     transcode(p->to_server, p->proxy, p->proxy_length, &proxy) &&
                     transcode(p->to_server, p->user, p->user_length, &lib->user) &&
                     transcode(p->to_server, p->password, p->password_length, &lib->password);
  if (p->local_cache && p->local_cache_length > 0) cache.assign(p->local_cache, static_cast<size_t>(p->local_cache_length));
  if (!texts || !take_url(lib, url) || !make_session(lib, proxy)) {
    destroy(lib);
    return nullptr;
  }
  Resource self;
  int code = query_one(lib, lib->path, &self);
  // The URL must name a collection; a plain file there is treated as not found.
  if (code == 207 && !self.collection) code = 404;
  // The code of the OPTIONS request replaces the 207, so both requests must succeed for the
  // library to open.
  if (code == 207) code = probe_locks(lib);
  const TKStatus st = status_of(code, false);
  if (st != TK_OK) {
    p->status = st;
    destroy(lib);
    return nullptr;
  }
  // The folder comes after all server checks, so a refused URL or login leaves none behind.
  if (!(p->flags & WEBCOLL_NO_LOCAL_CACHE) && !make_cache_folder(lib, cache)) {
    p->status = TK_WEBCOLL_SERVICE_FAILED;
    destroy(lib);
    return nullptr;
  }
  WebcollLibrary &pub = lib->pub;
  pub.release_library = release_library;
  pub.open_listing = open_listing;
  pub.get_file = get_file;
  pub.delete_file = delete_file;
  pub.move_file = move_file;
  pub.flags = WEBCOLL_LIBRARY_IN_USE;
  // The public structure points into strings of the Library, so these must not change while the
  // caller holds it.
  pub.cache_path = lib->cache.c_str();
  pub.cache_length = static_cast<int64_t>(lib->cache.size());
  pub.own = lib;
  if (!lib->refused_cache.empty()) {
    pub.refused_cache = lib->refused_cache.c_str();
    pub.refused_length = static_cast<int64_t>(lib->refused_cache.size());
  }
  p->status = TK_OK;
  return &pub;
}

// Files must be released before their library: each File keeps a pointer to it, and release_file
// may still send an UNLOCK through its session. The cache folder goes first because destroy frees
// the object that knows it.
TKStatus release_library(WebcollLibrary *l, TKPool *) {
  if (!l) return TK_WEBCOLL_SERVICE_FAILED;
  Library *lib = state(l);
  remove_cache_folder(lib);
  destroy(lib);
  return TK_OK;
}

// Guards against acting on a file newer than the caller expects; a datetime of 0 turns the check
// off. With datetime 1000, a file created at 1000 passes and one created at 1001 gives
// TK_WEBCOLL_NEW_FILE. Callers already have the library locked.
TKStatus check_created(Library *lib, const std::string &path, double datetime) {
  if (datetime == 0) return TK_OK;
  Resource r;
  const int code = query_one(lib, path, &r);
  if (code != 207) return status_of(code, true);
  if (!r.has_created) return TK_WEBCOLL_MISSING_CREATION_DATE;
  return r.properties.created > datetime ? TK_WEBCOLL_NEW_FILE : TK_OK;
}

TKStatus delete_file(WebcollLibrary *l, const WebcollDeleteParams *p, TKPool *) {
  if (!l || !p) return TK_WEBCOLL_SERVICE_FAILED;
  Library *lib = state(l);
  std::string name;
  const std::string path = path_of(lib, p->to_server, p->name, p->name_length, &name);
  if (path.empty()) return TK_WEBCOLL_FILE_NOT_FOUND;
  // One hold spans the date check and the DELETE, so they stay together as one step on this
  // library.
  Locked hold(lib);
  const TKStatus st = check_created(lib, path, p->datetime);
  if (st != TK_OK) return st;
  ne_request *req = ne_request_create(lib->session, "DELETE", path.c_str());
  const int code = dispatch(lib, req);
  ne_request_destroy(req);
  // A lock another holds keeps the file: the handle on it cannot be had.
  return code == 423 ? TK_WEBCOLL_HANDLE_ACQUIRE_FAILED : status_of(code, true);
}

TKStatus move_file(WebcollLibrary *l, const WebcollMoveParams *p, TKPool *) {
  if (!l || !p) return TK_WEBCOLL_SERVICE_FAILED;
  Library *lib = state(l);
  std::string old_name, new_name;
  const std::string from = path_of(lib, p->to_server, p->old_name, p->old_length, &old_name);
  if (from.empty()) return TK_WEBCOLL_FILE_NOT_FOUND;
  const std::string to = path_of(lib, p->to_server, p->new_name, p->new_length, &new_name);
  // An unusable new name gets another status than an unusable old one, so the caller can tell
  // which of the two was refused.
  if (to.empty()) return TK_WEBCOLL_METHOD_NOT_ALLOWED;
  Locked hold(lib);
  const TKStatus st = check_created(lib, from, p->datetime);
  if (st != TK_OK) return st;
  ne_request *req = ne_request_create(lib->session, "MOVE", from.c_str());
  const std::string destination = absolute_url(lib, to);
  ne_add_request_header(req, "Destination", destination.c_str());
  // WebDAV overwrites the target unless told otherwise. With "F" the server answers 412 when the
  // new name is taken, which becomes TK_WEBCOLL_NEW_NAME_ALREADY_EXISTS below.
  ne_add_request_header(req, "Overwrite", "F");
  const int code = dispatch(lib, req);
  ne_request_destroy(req);
  return code == 412 ? TK_WEBCOLL_NEW_NAME_ALREADY_EXISTS : status_of(code, true);
}

// A name missing on the server still yields an object, without the exists bit, so that a new file
// can be locked and uploaded. On null, last_status holds the reason; it is set ahead of each step
// that may fail.
WebcollFile *get_file(WebcollLibrary *l, const WebcollFileParams *p, TKPool *) {
  if (!l || !p) return nullptr;
  Library *lib = state(l);
  std::string name;
  const std::string path = path_of(lib, p->to_server, p->name, p->name_length, &name);
  l->last_status = static_cast<uint32_t>(TK_WEBCOLL_FILE_NOT_FOUND);
  if (path.empty()) return nullptr;
  l->last_status = static_cast<uint32_t>(TK_E_NOMEM);
  auto *f = new (std::nothrow) File();
  if (!f) return nullptr;
  f->library = lib;
  f->name = name;
  f->path = path;
  // Without a cache folder the local path stays empty, and download and upload then return
  // TK_WEBCOLL_PUT_FILE_LOST.
  f->local = lib->cache.empty() ? std::string() : lib->cache + "/" + name;
  Locked hold(lib);
  Resource r;
  const int code = query_one(lib, path, &r);
  if (code != 207 && code != 404) {
    l->last_status = static_cast<uint32_t>(status_of(code, true));
    delete f;
    return nullptr;
  }
  l->last_status = 0;
  ne_request *req = ne_request_create(lib->session, "OPTIONS", path.c_str());
  const int options = dispatch(lib, req);
  // A failed OPTIONS does not fail the call; the file merely comes back with no allowed methods.
  const uint32_t allowed = options >= 200 && options < 300 ? allowed_bits(ne_get_response_header(req, "Allow")) : 0;
  ne_request_destroy(req);
  WebcollFile &pub = f->pub;
  pub.release_file = release_file;
  pub.download = download;
  pub.query_properties = query_properties;
  pub.lock = lock;
  pub.unlock = unlock;
  pub.upload = upload;
  pub.local_path = f->local.c_str();
  pub.local_length = static_cast<int64_t>(f->local.size());
  // A sub-collection of that name is not reported as an existing file.
  if (code == 207 && !r.collection) {
    pub.properties = r.properties;
    pub.state = WEBCOLL_FILE_EXISTS;
  }
  pub.allowed = allowed;
  pub.name = f->name.c_str();
  pub.name_length = static_cast<int64_t>(f->name.size());
  pub.library = l;
  pub.own = f;
  return &pub;
}

namespace {

// The unlock is a single attempt: its result is ignored and the object is deleted either way.
// unlock takes the library's lock itself, so it must not be held here.
TKStatus release_file(WebcollFile *file, TKPool *pool) {
  if (!file) return TK_WEBCOLL_SERVICE_FAILED;
  File *f = state(file);
  if (!f->lock_token.empty()) unlock(file, pool);
  delete f;
  return TK_OK;
}

}  // namespace
}  // namespace zyn::webcoll

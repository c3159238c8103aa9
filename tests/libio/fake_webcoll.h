// An in-memory WebDAV client extension for the back end's tests: files of
// one collection held in a map, local copies in a scratch cache directory,
// locks with an owner, and a queue of statuses per operation that the next
// calls answer instead of doing the work (a server that is full, refuses,
// or fails mid-sequence). Every call is counted.
#pragma once
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "outside_webcoll.h"

namespace webdavtest {

enum Op { kCreate, kNormalize, kReleaseLibrary, kOpenListing, kGetFile, kDelete, kMove, kReleaseListing,
          kReleaseFile, kDownload, kQuery, kLock, kUnlock, kUpload, kOps };

struct FakeServer;

// The name and path pointers in the base part refer to these two strings, so the strings must not
// change after get_file has set them.
struct FakeFile : WebcollFile {
  FakeServer *server;
  std::string name_text, local_text;
};

struct FakeLibrary : WebcollLibrary {
  FakeServer *server;
  std::string cache;
};

struct FakeListing : WebcollListing {
  std::vector<WebcollEntry> entries;
  std::vector<std::string> names;
};

struct FakeExtension : WebcollExtension {
  FakeServer *server;
};

// Holds the state that the handles share. They point back to the server, so it must outlive them,
// and it must not be copied or moved: the extension would still point at the old object.
struct FakeServer {
  struct File {
    std::string data;
    // The handle that holds the lock, or null. It is compared by address and never followed.
    const FakeFile *lock_owner = nullptr;
    double created = 0;
  };
  std::map<std::string, File> files;
  std::string cache;
  // One queue for each operation, taken from the front. A queued 0 lets one call do its work:
  // forcing 0 and then an error for kUpload makes the second upload fail.
  std::deque<uint32_t> forced[kOps];
  int calls[kOps] = {};
  WebcollLockRequest last_lock{};
  WebcollLibraryParams last_create{};
  std::string last_user, last_password, last_delete, last_move_from, last_move_to;
  double last_datetime = 0;
  uint32_t allowed = WEBCOLL_ALLOW_GET | WEBCOLL_ALLOW_PUT;
  std::vector<std::string> listed;  // extra names the listing shows
  FakeExtension extension{};
  int live_files = 0, live_libraries = 0;

  FakeServer() {
    extension.server = this;
    extension.create_library = create_library;
    extension.normalize_password = normalize_password;
  }
  // Answers the next `count` calls of `op` with `status`.
  void force(Op op, uint32_t status, int count = 1) {
    for (int i = 0; i < count; ++i) forced[op].push_back(status);
  }
  // The call is counted before the queue is looked at, so a forced failure counts too. A result of
  // 0 tells the caller to do the work.
  uint32_t next(Op op) {
    ++calls[op];
    if (forced[op].empty()) return 0;
    const uint32_t s = forced[op].front();
    forced[op].pop_front();
    return s;
  }
  // A file that cannot be opened gives an empty string, not an error, so an upload without a local
  // copy stores empty data.
  static std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static FakeServer *of(WebcollFile *f) { return static_cast<FakeFile *>(f)->server; }
  static FakeServer *of(WebcollLibrary *l) { return static_cast<FakeLibrary *>(l)->server; }

  static WebcollLibrary *create_library(WebcollExtension *wc, WebcollLibraryParams *p, TKPool *) {
    FakeServer *s = static_cast<FakeExtension *>(wc)->server;
    // The struct copy keeps only the caller's pointers, so user and password are also copied as
    // text. This happens before the queue is asked, so a refused creation can be inspected as
    // well.
    s->last_create = *p;
    s->last_user.assign(p->user ? p->user : "", static_cast<size_t>(p->user_length));
    s->last_password.assign(p->password ? p->password : "", static_cast<size_t>(p->password_length));
    if (uint32_t st = s->next(kCreate)) {
      p->status = st;
      return nullptr;
    }
    auto *lib = new FakeLibrary{};
    lib->server = s;
    lib->cache = (p->flags & WEBCOLL_NO_LOCAL_CACHE) ? "" : s->cache;
    lib->cache_path = lib->cache.c_str();
    lib->cache_length = static_cast<int64_t>(lib->cache.size());
    lib->flags = WEBCOLL_LIBRARY_IN_USE;
    lib->release_library = release_library;
    lib->open_listing = open_listing;
    lib->get_file = get_file;
    lib->delete_file = delete_file;
    lib->move_file = move_file;
    ++s->live_libraries;
    return lib;
  }
  static TKStatus normalize_password(WebcollExtension *wc, WebcollPasswordParams *p, TKPool *) {
    FakeServer *s = static_cast<FakeExtension *>(wc)->server;
    if (uint32_t st = s->next(kNormalize)) return static_cast<TKStatus>(st);
    const std::string out = "N:" + std::string(p->password, static_cast<size_t>(p->password_length));
    // On entry length holds the room in the buffer, on success the size used. The password abc
    // becomes N:abc, 5 bytes: room for 4 gives TK_E_ROOM and leaves buffer and length unchanged.
    // No terminator is written.
    if (out.size() > *p->length) return TK_E_ROOM;
    memcpy(p->buffer, out.data(), out.size());
    *p->length = out.size();
    return 0;
  }
  static TKStatus release_library(WebcollLibrary *l, TKPool *) {
    FakeServer *s = of(l);
    const uint32_t st = s->next(kReleaseLibrary);
    // After a forced failure the handle stays valid and counted, so it can be released again.
    if (st) return static_cast<TKStatus>(st);
    --s->live_libraries;
    delete static_cast<FakeLibrary *>(l);
    return 0;
  }
  static WebcollListing *open_listing(WebcollLibrary *l, TranscodePipeline *, uint64_t, TKPool *) {
    FakeServer *s = of(l);
    if (s->next(kOpenListing)) return nullptr;
    auto *listing = new FakeListing{};
    listing->release_listing = release_listing;
    for (auto &f : s->files) listing->names.push_back(f.first);
    for (auto &n : s->listed) listing->names.push_back(n);
    // The names are complete before their addresses are taken, and entries gets its final size
    // before it is linked; growing either vector later would leave dangling pointers.
    listing->entries.resize(listing->names.size());
    for (size_t i = 0; i < listing->names.size(); ++i) {
      WebcollEntry &e = listing->entries[i];
      e.name = listing->names[i].c_str();
      e.name_length = static_cast<int64_t>(listing->names[i].size());
      auto it = s->files.find(listing->names[i]);
      e.size = it == s->files.end() ? 0 : static_cast<int64_t>(it->second.data.size());
      e.modified = 1000.0 + static_cast<double>(i);
      e.next = i + 1 < listing->names.size() ? &listing->entries[i + 1] : nullptr;
    }
    listing->head.next = listing->entries.empty() ? nullptr : &listing->entries[0];
    // The cursor starts on the head, one step before the first entry; in an empty listing
    // head.next is null.
    listing->cursor = &listing->head;
    return listing;
  }
  static TKStatus release_listing(WebcollListing *l, TKPool *) {
    delete static_cast<FakeListing *>(l);
    return 0;
  }
  // An unknown name is no error: the handle comes back without WEBCOLL_FILE_EXISTS and with size
  // 0, and can then be locked as new. Existence, size and allowed are a snapshot that later
  // changes on the server do not reach.
  static WebcollFile *get_file(WebcollLibrary *l, const WebcollFileParams *p, TKPool *) {
    FakeServer *s = of(l);
    if (s->next(kGetFile)) return nullptr;
    auto *f = new FakeFile{};
    f->server = s;
    f->name_text.assign(p->name, static_cast<size_t>(p->name_length));
    f->local_text = s->cache + "/" + f->name_text;
    f->name = f->name_text.c_str();
    f->name_length = p->name_length;
    f->local_path = f->local_text.c_str();
    f->local_length = static_cast<int64_t>(f->local_text.size());
    f->library = l;
    f->allowed = s->allowed;
    auto it = s->files.find(f->name_text);
    if (it != s->files.end()) {
      f->state = WEBCOLL_FILE_EXISTS;
      f->properties.size = static_cast<int64_t>(it->second.data.size());
    }
    f->release_file = release_file;
    f->download = download;
    f->query_properties = query_properties;
    f->lock = lock;
    f->unlock = unlock;
    f->upload = upload;
    ++s->live_files;
    return f;
  }
  static TKStatus release_file(WebcollFile *f, TKPool *) {
    FakeServer *s = of(f);
    const uint32_t st = s->next(kReleaseFile);
    if (st) return static_cast<TKStatus>(st);
    // The locks go before the handle does; otherwise an entry would keep the address of a deleted
    // handle, and a new handle at that address would pass as the owner.
    for (auto &e : s->files)
      if (e.second.lock_owner == f) e.second.lock_owner = nullptr;
    --s->live_files;
    delete static_cast<FakeFile *>(f);
    return 0;
  }
  static TKStatus download(WebcollFile *f, uint64_t, TKPool *) {
    FakeServer *s = of(f);
    if (uint32_t st = s->next(kDownload)) return static_cast<TKStatus>(st);
    auto it = s->files.find(static_cast<FakeFile *>(f)->name_text);
    if (it == s->files.end()) return static_cast<TKStatus>(TK_WEBCOLL_FILE_NOT_FOUND);
    std::ofstream(f->local_path, std::ios::binary) << it->second.data;
    return 0;
  }
  static TKStatus query_properties(WebcollFile *f, TranscodePipeline *, TKPool *) {
    return static_cast<TKStatus>(of(f)->next(kQuery));
  }
  static TKStatus lock(WebcollFile *f, const WebcollLockRequest *r, TKPool *) {
    FakeServer *s = of(f);
    s->last_lock = *r;
    if (uint32_t st = s->next(kLock)) return static_cast<TKStatus>(st);
    const std::string &name = static_cast<FakeFile *>(f)->name_text;
    auto it = s->files.find(name);
    if (it == s->files.end()) {
      // Only WEBCOLL_LOCK_NEW may lock a name that does not exist. It leaves an empty file on the
      // server, which stays there after the unlock.
      if (r->kind != WEBCOLL_LOCK_NEW) return static_cast<TKStatus>(TK_WEBCOLL_FILE_NOT_FOUND);
      it = s->files.emplace(name, File{}).first;
    }
    // The same handle may lock again; another handle for the name is refused until the owner
    // unlocks or is released.
    if (it->second.lock_owner && it->second.lock_owner != f) return static_cast<TKStatus>(TK_WEBCOLL_FILE_LOCKED);
    it->second.lock_owner = static_cast<FakeFile *>(f);
    f->state |= WEBCOLL_FILE_LOCKED;
    return 0;
  }
  static TKStatus unlock(WebcollFile *f, TKPool *) {
    FakeServer *s = of(f);
    if (uint32_t st = s->next(kUnlock)) return static_cast<TKStatus>(st);
    // The search goes by owner, not by name, because move_file carries a lock over to the new
    // name. Holding no lock is not an error.
    for (auto &e : s->files)
      if (e.second.lock_owner == f) e.second.lock_owner = nullptr;
    f->state &= ~WEBCOLL_FILE_LOCKED;
    return 0;
  }
  static TKStatus upload(WebcollFile *f, const uint64_t *, TKPool *) {
    FakeServer *s = of(f);
    if (uint32_t st = s->next(kUpload)) return static_cast<TKStatus>(st);
    // A new name gets an entry here. For an existing one only the data is replaced, so its lock
    // survives the upload.
    s->files[static_cast<FakeFile *>(f)->name_text].data = read_file(f->local_path);
    return 0;
  }
  static TKStatus delete_file(WebcollLibrary *l, const WebcollDeleteParams *p, TKPool *) {
    FakeServer *s = of(l);
    s->last_delete.assign(p->name, static_cast<size_t>(p->name_length));
    s->last_datetime = p->datetime;
    if (uint32_t st = s->next(kDelete)) return static_cast<TKStatus>(st);
    return s->files.erase(s->last_delete) ? 0 : static_cast<TKStatus>(TK_WEBCOLL_FILE_NOT_FOUND);
  }
  static TKStatus move_file(WebcollLibrary *l, const WebcollMoveParams *p, TKPool *) {
    FakeServer *s = of(l);
    s->last_move_from.assign(p->old_name, static_cast<size_t>(p->old_length));
    s->last_move_to.assign(p->new_name, static_cast<size_t>(p->new_length));
    s->last_datetime = p->datetime;
    if (uint32_t st = s->next(kMove)) return static_cast<TKStatus>(st);
    auto it = s->files.find(s->last_move_from);
    // The source is checked first, so a missing one is reported even when the target exists.
    // Moving a file onto its own name gives the already-exists status.
    if (it == s->files.end()) return static_cast<TKStatus>(TK_WEBCOLL_FILE_NOT_FOUND);
    if (s->files.count(s->last_move_to)) return static_cast<TKStatus>(TK_WEBCOLL_NEW_NAME_ALREADY_EXISTS);
    // Inserting into a std::map leaves its iterators valid, so the old entry can still be erased
    // through it afterwards. The copy takes the lock owner along.
    s->files[s->last_move_to] = it->second;
    s->files.erase(it);
    return 0;
  }
};

}  // namespace webdavtest

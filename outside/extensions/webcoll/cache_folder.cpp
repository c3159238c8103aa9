// The local cache: one private folder per library object below the cache
// root, and local copies in it named like their server files. Nothing a
// server sends becomes a path: names with "/" (or NUL, or "." and "..")
// never reach this folder, and copies are made anew without following a
// link someone left in their place.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "webcoll_internal.h"

namespace zyn::webcoll {
namespace {

// mkdir -p, each new folder private to the user. The last one, the cache
// root, must then be a folder of the user's own that no one else may
// write, not a link to one: a root someone else made first (in /tmp anyone
// can) would let them reach every library folder below it.
bool make_folders(const std::string &path) {
  if (path.empty()) return false;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // O_NONBLOCK: a FIFO in its place must not hold the open.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool own = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & 022);
  close(fd);
  return own;
}

std::string temporary_folder() {
  const char *tmp = getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// A folder where others may rename what this user makes is no place for a
// private folder: others may write it only when it is sticky.
bool keeps_entries(const std::string &folder) {
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (!(st.st_mode & 022) || (st.st_mode & S_ISVTX));
}

std::string cache_root(const std::string &local_cache) {
  if (!local_cache.empty()) return local_cache;
  const char *work = getenv("WORK");
  if (work && *work) return std::string(work) + "/" + WEBCOLL_CACHE_FOLDER;
  return temporary_folder() + "/" + WEBCOLL_CACHE_FOLDER + "-" + std::to_string(getuid());
}

}  // namespace

bool make_cache_folder(Library *lib, const std::string &local_cache) {
  std::string root = cache_root(local_cache);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Named for the server, but never by its text: a library's folder is its
  // own even when other processes use the same collection.
  const std::string leaf = safe_name(lib->host) ? lib->host + "-" + std::to_string(lib->port) : "library";
  std::string pattern;
  if (make_folders(root)) {
    pattern = root + "/" + leaf + "-XXXXXX";
  } else {
    // A root that is not the user's own gets nothing written in or through
    // it: the library's folder is made fresh beside it, private from the
    // start, and the caller says which root was refused.
    lib->refused_cache = root;
    if (!keeps_entries(temporary_folder())) return false;
    pattern = temporary_folder() + "/" + WEBCOLL_CACHE_FOLDER + "-" + std::to_string(getuid()) + "-" + leaf + "-XXXXXX";
  }
  if (!mkdtemp(pattern.data())) return false;
  lib->cache = pattern;
  return true;
}

void remove_cache_folder(Library *lib) {
  // Local copies left behind belong to the caller; only an empty folder goes.
  if (!lib->cache.empty()) rmdir(lib->cache.c_str());
}

bool safe_name(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

int create_local_copy(const std::string &path) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST) {
    // A copy an earlier open of this library left: removing the name (a link
    // included, never what it points to) makes room for the new one.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && unlink(path.c_str()) == 0)
      fd = open(path.c_str(), flags, 0600);
  }
  return fd;
}

}  // namespace zyn::webcoll

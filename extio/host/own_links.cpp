// Links that output may follow (the caller's own or root's: anyone may put
// a link in a folder others can write, and output that followed it would
// create or replace whatever it names), folders others may write, and the
// escaped form of a name the host has.
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "extio_host.h"
#include "host/unescape.h"

namespace {

constexpr int kMaxLinks = 21;
constexpr size_t kResultLimit = 1023;  // a followed path stays shorter

bool own_link(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0);
}

}  // namespace

extern "C" {

int32_t hx_follow_own_links(const char *path, int32_t length, char *out, int32_t *out_length) {
  if (!path || length < 0 || !out || !out_length || length >= kHxPathMax) return -1;
  std::string current(path, static_cast<size_t>(length));
  int followed = 0;
  for (;;) {
    char link[kHxPathMax + 1];
    const ssize_t n = readlink(current.c_str(), link, sizeof link - 1);
    if (n < 0) break;
    if (!own_link(current) || ++followed > kMaxLinks || n == 0) return -1;
    std::string next(link, static_cast<size_t>(n));
    if (next[0] != '/') {
      // A relative target replaces the last component.
      const size_t slash = current.rfind('/');
      next = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
    }
    if (next.size() >= kResultLimit) return -1;
    current = next;
  }
  memcpy(out, current.c_str(), current.size() + 1);
  *out_length = static_cast<int32_t>(current.size());
  return followed > 0 ? 1 : 0;
}

int32_t hx_escape_path(const char *name, int32_t length, char *out) {
  const int32_t n = zyn::extio::escape_path(name, length, out, kHxPathMax + 1);
  return n < 0 ? kHxNameTooLong : n;
}

int32_t hx_in_shared_folder(const char *path) {
  if (!path) return 1;
  const char *slash = strrchr(path, '/');
  const std::string folder = !slash ? "." : slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
  struct stat st;
  return stat(folder.c_str(), &st) != 0 || (st.st_mode & (S_IWOTH | S_ISVTX)) != 0 ? 1 : 0;
}

}  // extern "C"

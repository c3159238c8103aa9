// The PATH search done before the fork (see child_start.h).
#include "child_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zyn::programs {
namespace {

// The regular-file test matters because directories often carry the execute bit too; stat follows
// symbolic links.
bool executable_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

}  // namespace

bool find_program(const char *name, char *out, size_t room) {
  if (!name || !*name || !out || room == 0) return false;
  const size_t n = strlen(name);
  // A name with a slash is copied as it stands, with no search and no check that it can be run.
  if (strchr(name, '/')) {
    if (n + 1 > room) return false;
    memcpy(out, name, n + 1);
    return true;
  }
  const char *path = getenv("PATH");
  if (!path) path = "/bin:/usr/bin";
  for (const char *p = path;;) {
    const char *end = strchr(p, ':');
    const size_t dir_length = end ? static_cast<size_t>(end - p) : strlen(p);
    // An empty entry names the current directory.
    const size_t total = (dir_length ? dir_length + 1 : 0) + n + 1;
    // An entry whose path would not fit is skipped and the search goes on. "/bin" with "ls" needs
    // 4 + 1 + 2 + 1 = 8 bytes.
    if (total <= room) {
      memcpy(out, p, dir_length);
      size_t at = dir_length;
      if (dir_length) out[at++] = '/';
      memcpy(out + at, name, n + 1);
      if (executable_file(out)) return true;
    }
    if (!end) break;
    p = end + 1;
  }
  return false;
}

}  // namespace zyn::programs

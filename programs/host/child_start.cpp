// Descriptor closing for forked children and the PATH search done before the
// fork (see child_start.h).
#include "child_start.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace zyn::programs {
namespace {

// close_range(2) through the system call itself: the C library's wrapper is
// not on the async-signal-safe list, the call is.
bool close_range_of(unsigned first, unsigned last) {
  if (first > last) return true;
  return syscall(SYS_close_range, first, last, 0u) == 0;
}

bool executable_file(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

}  // namespace

int descriptor_limit() {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > INT_MAX) return 65536;
  return static_cast<int>(rl.rlim_cur);
}

void close_descriptors_from(int first, int keep, int limit) {
  if (first < 0) first = 0;
  const unsigned from = static_cast<unsigned>(first);
  bool done;
  if (keep < first) {
    done = close_range_of(from, ~0u);
  } else {
    const unsigned k = static_cast<unsigned>(keep);
    done = close_range_of(from, k - 1) && close_range_of(k + 1, ~0u);
  }
  if (done) return;
  // A host without close_range: one close per possible descriptor.
  for (int fd = first; fd < limit; ++fd)
    if (fd != keep) close(fd);
}

bool find_program(const char *name, char *out, size_t room) {
  if (!name || !*name || !out || room == 0) return false;
  const size_t n = strlen(name);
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

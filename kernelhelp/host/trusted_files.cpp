// Trust in the files that decide what the process runs (see
// include/kernelhelp_trust.h).
#include "kernelhelp_trust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zyn::kernelhelp {

int trusted_file(const char *path, PathWalk *walk) {
  const int fd = path_open(path, O_RDONLY | O_NOCTTY, 0, kPathDecidesRuns, walk);
  if (fd >= 0) {
    close(fd);
    return 1;
  }
  // Something other than a regular file (a folder, a FIFO, a device) is
  // the caller's to tell in its own words, as before: nothing is refused
  // for it here.
  if (walk->refusal == PathRefusal::kNotRegular) return -1;
  if (walk->refusal != PathRefusal::kNone) return 0;
  return walk->error == ENOENT || walk->error == ENOTDIR || walk->error == EACCES ? -1 : 0;
}

const char *untrusted_reason(const PathWalk &walk) {
  if (walk.refusal != PathRefusal::kNone) return path_refusal_text(walk.refusal);
  return walk.error != 0 ? strerror(walk.error) : "it cannot be checked";
}

bool secure_execution() { return geteuid() == 0 || geteuid() != getuid() || getegid() != getgid(); }

bool element_searched(const char *element, size_t length) {
  if (!secure_execution()) return true;
  return element && length > 0 && element[0] == '/';
}

}  // namespace zyn::kernelhelp

/*
 * Writes a buffer out in full across short writes, answering 0 or an errno value.
 */
#include <unistd.h>

#include <cerrno>

#include "util_whole_writes.h"

namespace zyn::util {

int32_t write_whole(int fd, const void *data, size_t length) {
  const char *p = static_cast<const char *>(data);
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Retrying without progress could loop forever.
    if (n == 0) return ENOSPC;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace zyn::util

// The bound on process ids of this system. Linux publishes it as the
// kernel's pid_max; ids run from 0 to pid_max - 1.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "sweeper.h"

namespace zyn::dirsweep {

uint32_t read_pid_limit(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kPidLimitFallback;
  char text[32];
  ssize_t got;
  do {
    got = read(fd, text, sizeof text - 1);
  } while (got < 0 && errno == EINTR);
  close(fd);
  if (got <= 0) return kPidLimitFallback;
  // Decimal digits, then a new line at most; anything else leaves the
  // fallback, the largest bound the kernel allows, so no owner is missed.
  uint64_t value = 0;
  ssize_t i = 0;
  for (; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > UINT32_MAX) return kPidLimitFallback;
  }
  if (i == 0 || value == 0) return kPidLimitFallback;
  if (i < got && !(text[i] == '\n' && i + 1 == got)) return kPidLimitFallback;
  return static_cast<uint32_t>(value);
}

}  // namespace zyn::dirsweep

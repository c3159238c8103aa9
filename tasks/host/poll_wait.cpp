// Host calls of the descriptor waits and the whole-process sleep.
#include "poll_wait.h"

#include <errno.h>
#include <sys/stat.h>

#include "clocks.h"
#include "tasks_services.h"

namespace zyn::tasks {

int poll_descriptors(pollfd *fds, uint64_t count, int64_t timeout_ms) {
  if (timeout_ms > 0x7fffffff) timeout_ms = 0x7fffffff;
  return poll(fds, static_cast<nfds_t>(count), static_cast<int>(timeout_ms < 0 ? 0 : timeout_ms));
}

bool descriptor_closed(int fd) {
  struct stat st;
  return fstat(fd, &st) != 0 && errno == EBADF;
}

int readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n = poll(&p, 1, 0);
  if (n > 0 && (p.revents & POLLNVAL)) {
    errno = EBADF;
    return -1;
  }
  return n;
}

}  // namespace zyn::tasks

extern "C" {

// Sleeps the whole process, every task with it; a signal does not cut the
// sleep short.
int32_t hthsleep(int64_t milliseconds) {
  const int64_t end = zyn::tasks::monotonic_ns() + milliseconds * 1000000;
  for (int64_t left = milliseconds; left > 0;) {
    zyn::tasks::poll_descriptors(nullptr, 0, left);
    left = (end - zyn::tasks::monotonic_ns() + 999999) / 1000000;
  }
  return 0;
}

}  // extern "C"

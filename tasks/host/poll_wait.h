// The host side of the descriptor waits: poll(2) over the registered
// descriptors (any number up to the table's limit, no FD_SETSIZE ceiling)
// and the checks of single descriptors.
#pragma once
#include <poll.h>

#include <cstdint>

namespace zyn::tasks {

// poll(2) with the time-out in milliseconds (0 polls); answers poll's
// result and leaves errno as poll left it.
int poll_descriptors(pollfd *fds, uint64_t count, int64_t timeout_ms);
// True when the descriptor is not open (fstat fails with EBADF).
bool descriptor_closed(int fd);
// Zero-time readability check of one descriptor: 1 readable, 0 not, -1 error.
int readable_now(int fd);

}  // namespace zyn::tasks

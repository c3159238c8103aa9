// hv_sysopen: the supervisor's open. An interrupted open is tried again,
// a stale handle (a file on a network mount that changed under it) once
// more, and every descriptor above the standard three is marked
// close-on-exec so that commands the system starts never inherit it.
#include "host_open.h"

#include <fcntl.h>

#include <cerrno>

#include "boot_images.h"

namespace zyn::boot {
namespace {

int host_open(const char *path, int flags, int mode) { return open(path, flags, mode); }

HostOpenCall g_open = host_open;

}  // namespace

HostOpenCall set_host_open_call(HostOpenCall call) {
  HostOpenCall previous = g_open;
  g_open = call ? call : host_open;
  return previous == host_open ? nullptr : previous;
}

}  // namespace zyn::boot

extern "C" int hv_sysopen(const char *path, int flags, int mode) {
  bool stale_retried = false;
  for (;;) {
    int fd = zyn::boot::g_open(path, flags, mode);
    if (fd >= 0) {
      if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
      return fd;
    }
    if (errno == EINTR) continue;
    if (errno == ESTALE && !stale_retried) {
      stale_retried = true;
      continue;
    }
    return -1;
  }
}

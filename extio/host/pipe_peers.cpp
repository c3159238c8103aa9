// Socket paths and the hold on SIGPIPE (see pipe_peers.h).
#include "host/pipe_peers.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zyn::extio {

// Follows symbolic links, so a link to a socket counts; a null path or a failed stat gives false.
bool names_socket(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

int connect_socket(const char *path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t n = strlen(path);
  // Equality is refused too, because the copy below includes the NUL.
  if (n >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(address.sun_path, path, n + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int r;
  do r = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  while (r < 0 && errno == EINTR);
  if (r != 0) {
    // close may overwrite errno, and the caller reports the error of connect.
    const int e = errno;
    close(fd);  // never again after EINTR: the descriptor is gone either way
    errno = e;
    return -1;
  }
  return fd;
}

SigpipeHeld::SigpipeHeld() {
  sigemptyset(&pipe_only_);
  sigaddset(&pipe_only_, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // Must be read before any write under the hold, or a signal of that write would pass for an
  // older one.
  was_pending_ = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only_, &old_);
}

void SigpipeHeld::write_failed(int error) {
  if (error != EPIPE || was_pending_) return;
  // A zero timeout only polls: with no SIGPIPE pending the call fails with EAGAIN and the loop
  // ends.
  struct timespec zero{0, 0};
  while (sigtimedwait(&pipe_only_, nullptr, &zero) < 0 && errno == EINTR) {
  }
}

SigpipeHeld::~SigpipeHeld() {
  const int saved = errno;
  // A SIGPIPE still pending is delivered here if the old mask lets it through, so write_failed has
  // to come first.
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  errno = saved;
}

}  // namespace zyn::extio

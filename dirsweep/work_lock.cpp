// The lock file of a work directory: a live session holds it locked for as
// long as it uses the directory ("so that the sweeper and other sessions
// pass it by"), whatever the directory's name says about its owner (another
// user may rename a live directory in a folder anyone may write). The
// sweeper takes the lock itself before removing anything and keeps it
// until the removal is done, so a session cannot take the directory up
// meanwhile either.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sweeper.h"

namespace zyn::dirsweep {

WorkLock take_work_lock(int dir_fd, const char* name) {
  WorkLock lock;
  const int folder = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return lock;  // no directory (a file, a link): nothing holds it
  // Opened from the opened directory, never through a link, and without
  // waiting at a FIFO put at the name; nothing is ever written to it.
  const int fd = openat(folder, kWorkLockName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  close(folder);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return lock;
  }
  struct flock want;
  memset(&want, 0, sizeof want);
  want.l_type = F_WRLCK;
  want.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &want) == 0) {
    lock.fd = fd;
    return lock;
  }
  const int error = errno;
  close(fd);
  // Held by another process (a lock of either kind refuses ours).
  lock.held = error == EAGAIN || error == EACCES;
  return lock;
}

void release_work_lock(WorkLock& lock) {
  if (lock.fd >= 0) close(lock.fd);
  lock.fd = -1;
}

}  // namespace zyn::dirsweep

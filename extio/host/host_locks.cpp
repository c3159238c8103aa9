// The older lock services: whole-file host record locks (fcntl, owned by
// the process) and, above them, the tree of the files this process holds
// (intralock_tree.cpp), which counts the holders of a shared lock and
// refuses a second holder of an exclusive one. Host record locks cannot do
// that themselves: a process never conflicts with its own locks.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "extio_host.h"
#include "extio_services.h"
#include "host/host_calls.h"
#include "host/host_internal.h"

using namespace zyn::extio;

namespace {

constexpr int32_t kLockedElsewhere = 11;  // EAGAIN: the lock is held elsewhere
constexpr int32_t kFilelocksFail = 2;

int lock_call(int fd, int command, struct flock *lock) {
  int r;
  do r = hx_host_calls().record_lock(fd, command, lock);
  while (r < 0 && errno == EINTR);
  return r;
}

struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// File systems without record locks: a lock there counts as had.
bool without_locks(int e) { return e == EINVAL || e == EOPNOTSUPP || e == EROFS; }

// The host lock the flags ask for: read, write or unlock; -1 for none.
short host_lock_type(uint32_t flags) {
  if (flags & kHxLockShared) return F_RDLCK;
  if (flags & kHxLockExclusive) return F_WRLCK;
  if (flags & kHxLockRelease) return F_UNLCK;
  return -1;
}

uint32_t held_flags(short type) { return type == F_RDLCK ? kHxLockShared : kHxLockExclusive; }

// Sets a whole-file host lock: 0 (also where the file system has no
// locks), 11 with the holder's lock and pid (-1 when it cannot be named),
// or -1.
int32_t set_host_lock(int fd, short type, uint32_t *held, int32_t *pid) {
  struct flock lock = whole_file(type);
  if (lock_call(fd, F_SETLK, &lock) == 0) return 0;
  const int e = errno;
  if (e == EAGAIN || e == EACCES) {
    struct flock query = whole_file(type);
    *held = kHxLockExclusive;
    *pid = -1;
    if (lock_call(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK) {
      *held = held_flags(query.l_type);
      *pid = query.l_pid;
    }
    return kLockedElsewhere;
  }
  return without_locks(e) ? 0 : -1;
}

// The file's name for the log: the handle's path, else what the host says
// the descriptor names.
std::string name_of(const HostFileHandle *handle, int fd) {
  if (handle && handle->path) return std::string(handle->path, static_cast<size_t>(handle->path_len));
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "descriptor " + std::to_string(fd);
}

void set_out(HxIntralock **node, HxIntralock *value) {
  if (node) *node = value;
}

}  // namespace

extern "C" {

int32_t hx_setlock(HostFileHandle *handle, int32_t fd, uint32_t flags, HxIntralock **node, int32_t *pid) {
  int32_t own_pid = 0;
  if (!pid) pid = &own_pid;
  *pid = 0;
  HxIntralock *n = node ? *node : nullptr;
  struct stat st {};
  if (!n) {
    if (fstat(fd, &st) != 0) {
      set_out(node, nullptr);
      return -1;
    }
    hx_find_intralock(st.st_dev, st.st_ino, &n);
  }
  if (n) {
    if (flags & kHxLockRelease) {
      if (n->count > 1) {
        --n->count;
        set_out(node, n);
        return 0;
      }
      int32_t result = 0;
      struct flock unlock = whole_file(F_UNLCK);
      if ((n->flags & kHxLockHost) && lock_call(fd, F_SETLK, &unlock) != 0 && errno != EOPNOTSUPP && errno != EROFS)
        result = -1;
      hx_rm_intralock(&n);
      set_out(node, nullptr);
      return result;
    }
    set_out(node, n);
    // This process holds the file: only shared locks go together.
    if ((flags & kHxLockExclusive) || (n->flags & kHxLockExclusive)) return kLockedElsewhere;
    ++n->count;
    return 0;
  }

  int32_t result = 0;
  uint32_t held = 0;
  if (flags & kHxLockHost) {
    const short type = host_lock_type(flags);
    if (type < 0) {
      set_out(node, nullptr);
      return EINVAL;
    }
    result = set_host_lock(fd, type, &held, pid);
  }
  // Releasing a file this process does not hold leaves no node behind.
  if (flags & kHxLockRelease) {
    set_out(node, nullptr);
    return result;
  }
  if (result != 0 && hx_host_state()->filelocks == kFilelocksFail) {
    set_out(node, nullptr);
    return result;
  }
  if (hx_add_intralock(st.st_dev, st.st_ino, flags, &n) != 0) {
    // No node: the host lock just set is not kept either.
    struct flock unlock = whole_file(F_UNLCK);
    if (result == 0 && (flags & kHxLockHost)) lock_call(fd, F_SETLK, &unlock);
    set_out(node, nullptr);
    return -1;
  }
  // The file is held in the process although another process holds the
  // host lock: the log says so, since the caller may carry on regardless.
  if (result == kLockedElsewhere) {
    const std::string name = name_of(handle, fd);
    hxlockinfo2log(name.data(), static_cast<int32_t>(name.size()), flags, held, *pid);
  }
  set_out(node, n);
  return result;
}

int32_t hx_getlock(int32_t fd, uint32_t flags, uint32_t *held, HxIntralock **node, int32_t *pid) {
  uint32_t own_held = 0;
  int32_t own_pid = 0;
  if (!held) held = &own_held;
  if (!pid) pid = &own_pid;
  set_out(node, nullptr);
  *held = 0;
  *pid = 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *pid = -1;
    return -1;
  }
  HxIntralock *n = nullptr;
  if (hx_find_intralock(st.st_dev, st.st_ino, &n) == 0) {
    *held = n->flags;
    set_out(node, n);
    return 0;
  }
  *held = kHxLockRelease;
  if (!(flags & kHxLockHost)) return 0;
  struct flock query = whole_file(F_WRLCK);
  if (lock_call(fd, F_GETLK, &query) != 0) return without_locks(errno) ? 0 : -1;
  if (query.l_type == F_UNLCK) return 0;
  *held = held_flags(query.l_type);
  *pid = query.l_pid;
  return 0;
}

int32_t hx_getilock(const char *path, uint32_t *held) {
  uint32_t own_held = 0;
  if (!held) held = &own_held;
  *held = 0;
  struct stat st {};
  if (!path || stat(path, &st) != 0) return -1;
  HxIntralock *n = nullptr;
  if (hx_find_intralock(st.st_dev, st.st_ino, &n) != 0) return 0;
  *held = n->flags;
  return kLockedElsewhere;
}

HxIntralock *hx_relock(HxIntralock *node) {
  if (!node || !(node->flags & kHxLockHost) || !node->owner) return node;
  const short type = host_lock_type(node->flags);
  struct flock lock = whole_file(type < 0 ? F_UNLCK : type);
  if (lock_call(node->owner->fd, F_SETLK, &lock) != 0 && errno != EOPNOTSUPP && errno != EROFS)
    log_relock_failure(name_of(node->owner, node->owner->fd).c_str());
  return node;
}

}  // extern "C"

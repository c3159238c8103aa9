// The host calls of the lock manager, behind one table of routines so that
// tests can make the host answer what a real one rarely does (EOPNOTSUPP
// from a lock, ESTALE from an open, a missing DAFS library). Each routine
// answers like the system call it stands for: -1 (or null) with errno set.
// The table is process-wide; tests replace entries and restore them.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>

namespace zyn::fileext {

struct LkmgrHostCalls {
  // The last step of an open, made by the path walker from the folder it
  // holds (AT_FDCWD and the whole path for a reading open).
  int (*open_at)(int folder, const char *name, int flags, unsigned permission);
  int (*close)(int fd);
  int (*keep_on_exec)(int fd);                  // clears close-on-exec
  int (*query_lock)(int fd, struct flock *lock);  // open-file-description lock query
  int (*set_lock)(int fd, struct flock *lock);    // open-file-description lock, no wait
  int (*examine_path)(const char *path, struct stat *st);
  int (*examine_descriptor)(int fd, struct stat *st);
  int (*rewind)(int fd);                        // back to offset 0
  int (*truncate)(int fd);                      // to length 0
  int (*unlink)(const char *path);
  void *(*dl_open)(const char *name, int flags);
  void *(*dl_symbol)(void *library, const char *name);
  int (*dl_close)(void *library);
  const char *(*get_env)(const char *name);
};

// The table in force, and the host's own routines.
LkmgrHostCalls &lkmgr_host();
const LkmgrHostCalls &lkmgr_host_defaults();

}  // namespace zyn::fileext

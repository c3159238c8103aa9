// The lock manager's host calls on Linux. Record locks are open-file-
// description locks (F_OFD_*): they belong to the descriptor the manager
// keeps, so a close of another descriptor of the same file elsewhere in the
// process does not drop them, as it would a process-owned POSIX lock.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "lkmgr_host.h"

namespace zyn::fileext {

namespace {

int host_open_at(int folder, const char *name, int flags, unsigned permission) {
  return ::openat(folder, name, flags, static_cast<mode_t>(permission));
}
int host_close(int fd) { return ::close(fd); }
int host_keep_on_exec(int fd) { return ::fcntl(fd, F_SETFD, 0); }
int host_query_lock(int fd, struct flock *lock) { return ::fcntl(fd, F_OFD_GETLK, lock); }
int host_set_lock(int fd, struct flock *lock) { return ::fcntl(fd, F_OFD_SETLK, lock); }
int host_examine_path(const char *path, struct stat *st) { return ::stat(path, st); }
int host_examine_descriptor(int fd, struct stat *st) { return ::fstat(fd, st); }
int host_rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) < 0 ? -1 : 0; }
int host_truncate(int fd) { return ::ftruncate(fd, 0); }
int host_unlink(const char *path) { return ::unlink(path); }
void *host_dl_open(const char *name, int flags) { return ::dlopen(name, flags); }
void *host_dl_symbol(void *library, const char *name) { return ::dlsym(library, name); }
int host_dl_close(void *library) { return ::dlclose(library); }
const char *host_get_env(const char *name) { return ::getenv(name); }

constexpr LkmgrHostCalls kDefaults = {
    host_open_at,      host_close,         host_keep_on_exec, host_query_lock, host_set_lock,
    host_examine_path, host_examine_descriptor, host_rewind, host_truncate, host_unlink,
    host_dl_open,      host_dl_symbol,     host_dl_close,     host_get_env,
};

LkmgrHostCalls g_calls = kDefaults;

}  // namespace

LkmgrHostCalls &lkmgr_host() { return g_calls; }
const LkmgrHostCalls &lkmgr_host_defaults() { return kDefaults; }

}  // namespace zyn::fileext

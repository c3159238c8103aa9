// The system calls of the host layer's file I/O, behind one table so that
// tests can make the host answer what a real one rarely does (EINTR, a
// short write, ENOSPC or EMFILE at the n-th call, a tape that takes a
// block after refusing one). Each routine answers like the call it stands
// for: -1 with errno set (the lock manager's open: null with the request's
// error word and the status set). The table is process-wide; tests replace
// entries and restore the defaults.
#pragma once
#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>

#include "fileext_lkmgr.h"
#include "tasks_services.h"

namespace zyn::extio {

struct HxHostCalls {
  ssize_t (*read)(int fd, void *buffer, size_t size);
  ssize_t (*write)(int fd, const void *data, size_t length);
  // The open of a disk file without the lock manager, and through it.
  int (*open)(const char *path, int flags, mode_t permission);
  LockHandle *(*lock_open)(LkmgrExtension *lm, LockRequest *request, uint32_t type, TKStatus *status);
  // A whole-file record lock of the older lock services: F_SETLK, F_GETLK.
  int (*record_lock)(int fd, int command, struct flock *lock);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t length);
  // A block of a tape device (the tape device layer's read and write).
  ssize_t (*tape_read)(int td, void *buffer, size_t size);
  ssize_t (*tape_write)(int td, const void *data, size_t length);
};

HxHostCalls &hx_host_calls();
const HxHostCalls &hx_host_call_defaults();

// True when the task ring holds more than two tasks.
bool more_than_two_tasks();

// Runs a host call, again while it fails with EINTR; with `split`, outside
// the scheduler (wtsplit before, wtjoin after, errno kept), so that the
// other tasks run while it waits.
template <typename Call>
auto host_call_split_if(bool split, Call call) -> decltype(call()) {
  if (split) wtsplit();
  decltype(call()) r;
  do r = call();
  while (r < 0 && errno == EINTR);
  if (split) {
    const int saved = errno;
    wtjoin();
    errno = saved;
  }
  return r;
}

// True when ASYNCIO is on and more than two tasks run: a blocking host
// call then leaves the scheduler while it waits.
bool asyncio_split_wanted();
// True when ASYNCIO is on and tasks run at all: the split of transfers that
// can wait for ever (pipes, standard output).
bool asyncio_split_any();

// Runs a host call, again while it fails with EINTR, outside the scheduler
// under ASYNCIO (see above).
template <typename Call>
auto blocking_host_call(Call call) -> decltype(call()) {
  return host_call_split_if(asyncio_split_wanted(), call);
}

}  // namespace zyn::extio

// The system calls of the host layer's file I/O, behind one table so that
// tests can make the host answer what a real one rarely does (EINTR, a
// short write, ENOSPC at the n-th call). Each routine answers like the call
// it stands for: -1 with errno set. The table is process-wide; tests replace
// entries and restore the defaults.
#pragma once
#include <sys/types.h>

namespace zyn::extio {

struct HxHostCalls {
  ssize_t (*read)(int fd, void *buffer, size_t size);
  ssize_t (*write)(int fd, const void *data, size_t length);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t length);
};

HxHostCalls &hx_host_calls();
const HxHostCalls &hx_host_call_defaults();

}  // namespace zyn::extio

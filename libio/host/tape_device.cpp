// The device calls of tape libraries. Every one that may wait for the tape
// to move leaves the scheduler while it does, so that other tasks run,
// unless library I/O was asked to work synchronously.
#include <cerrno>

#include "extio_tape_device.h"
#include "host/host_calls.h"
#include "host/host_internal.h"
#include "libio_services.h"
#include "tape_block.h"

namespace zyn::libio {

namespace {

bool split_tape_io() {
  const VC_GCB *g = vc_gcb();
  return !(g && g->sync_io) && zyn::extio::tasks_running();
}

}  // namespace

int32_t tape_device_open(const char *path, int flags) {
  return zyn::extio::host_call_split_if(split_tape_io(), [&] { return zyn_tape_open(path, flags); });
}

int64_t tape_device_read(int32_t fd, void *buffer, uint64_t length) {
  return zyn::extio::host_call_split_if(split_tape_io(), [&] {
    return static_cast<int64_t>(zyn_tape_read(fd, buffer, static_cast<size_t>(length)));
  });
}

int64_t tape_device_write(int32_t fd, const void *data, uint64_t length) {
  return zyn::extio::host_call_split_if(split_tape_io(), [&] {
    return static_cast<int64_t>(zyn_tape_write(fd, data, static_cast<size_t>(length)));
  });
}

int32_t tape_device_op(int32_t fd, short op, int32_t count) {
  return zyn::extio::host_call_split_if(split_tape_io(), [&] { return zyn_tape_op(fd, op, count); });
}

int32_t tape_device_fsync(int32_t fd) {
  return zyn::extio::host_call_split_if(split_tape_io(), [&] { return zyn_tape_fsync(fd); });
}

void tape_device_close(int32_t fd) {
  if (fd >= 0) zyn_tape_close(fd);
}

}  // namespace zyn::libio

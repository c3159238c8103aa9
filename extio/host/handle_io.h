// What the disk and pipe primitives share: the list of handles the host
// layer made itself, the read of a handle's descriptor and the write of
// every byte to one.
#pragma once
#include <cstdint>

#include "extio_host.h"

namespace zyn::extio {

void link_standalone(HostFileHandle *h);
void unlink_standalone(HostFileHandle *h);

// Reads up to `size` bytes from the handle's descriptor, again after EINTR,
// outside the scheduler when `split`: 0 when all came, kHxEndOfFile or
// kHxShortRead, or errno with *count -1. `position`, when given, moves by
// what was read.
int32_t descriptor_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count, int64_t *position,
                        bool split);

// Writes all of `length` bytes to `fd` through the host calls' table (outside
// the scheduler when `split`): an interrupted write is asked again, a short
// one goes on with the rest, and a write of nothing is an error (EIO), so no
// block loses its tail. 0 or the error; *written is what was written either
// way.
int32_t descriptor_write_all(int fd, const char *data, int64_t length, int64_t *written, bool split);

}  // namespace zyn::extio

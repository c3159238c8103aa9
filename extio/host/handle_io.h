// What the disk and pipe primitives share: the list of handles the host
// layer made itself, and the read of a handle's descriptor.
#pragma once
#include <cstdint>

#include "extio_host.h"

namespace zyn::extio {

void link_standalone(HostFileHandle *h);
void unlink_standalone(HostFileHandle *h);

// Reads up to `size` bytes from the handle's descriptor, again after EINTR:
// 0 when all came, kHxEndOfFile or kHxShortRead, or errno with *count -1.
// `position`, when given, moves by what was read.
int32_t descriptor_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count, int64_t *position);

}  // namespace zyn::extio

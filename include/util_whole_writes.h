// Writing a buffer whole to a descriptor (util/host/whole_writes.cpp): the
// one loop that the report, log and terminal writers share.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zyn::util {

// Writes all `length` bytes, again after an interruption or a short write.
// 0 when all were written, else the errno of the write that failed (ENOSPC
// for one that took nothing).
int32_t write_whole(int fd, const void *data, size_t length);

}  // namespace zyn::util

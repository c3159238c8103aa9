// The external files of the memory snapshots while external I/O cannot yet
// open a file by logical name (see snapshot_files.cpp).
#pragma once
#include <cstdint>

namespace zyn::boot {

// Opens the 8-character blank-padded logical name for output: 0 and the file,
// or non-zero.
int32_t snapshot_open(void **file, const char name[8]);
// Writes one record (the bytes and a new line); 0 or the host's code.
int32_t snapshot_write(void *file, const char *bytes, int64_t length, int32_t action);
int32_t snapshot_close(void *file);

}  // namespace zyn::boot

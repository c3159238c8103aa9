// Storage of the external-I/O host layer: the system pool once the memory
// manager runs, the C library before it. Each block records where it came
// from, so a block made before the memory manager started is still freed
// correctly after it has. A block is freed with the size it was asked for.
#pragma once
#include <cstddef>

namespace zyn::extio {

void *system_alloc(size_t bytes);  // zero-filled; null when none can be had
void system_free(void *block, size_t bytes);

// A NUL-terminated copy of `length` bytes, or null.
char *system_copy(const char *text, size_t length);

}  // namespace zyn::extio

// Storage of the output and statement services: the supervisor's general
// pool (the memory manager's length-keeping system pool), or the C library
// before the memory manager has started. One seam, which tests can replace
// to run out of memory on purpose. A block is freed with the size it was
// asked for.
#pragma once
#include <cstddef>

namespace zyn::options {

void *general_alloc(size_t bytes);              // null when no storage can be had
void general_free(void *block, size_t bytes);   // null does nothing

struct StorageHooks {
  void *(*alloc)(size_t bytes);
  void (*free)(void *block, size_t bytes);
};
// Installs other allocation routines (tests); answers the previous ones.
StorageHooks set_storage_hooks(StorageHooks hooks);

}  // namespace zyn::options

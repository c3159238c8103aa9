// Storage of the output and statement services: the supervisor's general
// pool. Until the memory manager publishes that pool, blocks come from the C
// library through this one seam, which tests can replace to run out of
// memory on purpose.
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

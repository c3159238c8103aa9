// The general-pool seam of the output and statement services.
#include "general_storage.h"

#include <cstdlib>

namespace zyn::options {
namespace {

void *c_alloc(size_t bytes) { return malloc(bytes); }
void c_free(void *block, size_t) { free(block); }

StorageHooks g_hooks{c_alloc, c_free};

}  // namespace

void *general_alloc(size_t bytes) { return g_hooks.alloc(bytes); }

void general_free(void *block, size_t bytes) {
  if (block) g_hooks.free(block, bytes);
}

StorageHooks set_storage_hooks(StorageHooks hooks) {
  StorageHooks previous = g_hooks;
  g_hooks = hooks;
  return previous;
}

}  // namespace zyn::options

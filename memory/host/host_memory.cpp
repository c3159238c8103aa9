// Host memory layer: anonymous mappings from the operating system.
#include <sys/mman.h>

#include "memory_services.h"

extern "C" {

// Readable and writable pages at an address the host chooses, without swap
// reservation (the supervisor thread's stack). Returns null on failure.
void *hmgmem_noreserve(uint64_t length) {
  if (length == 0) return nullptr;
  void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}
}

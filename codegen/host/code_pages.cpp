// Code pages from the host through mmap and mprotect.
#include "code_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace zyn::codegen {
namespace {
// Zero lets sealing reach mprotect; any other value is the errno every later seal reports, until
// set back to 0.
int seal_failure = 0;
}  // namespace

uint64_t host_page_size() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

uint8_t *map_code_pages(uint64_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, not null, so it is translated for callers.
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

bool seal_code_pages(uint8_t *start, uint64_t bytes) {
  if (seal_failure) {
    errno = seal_failure;
    return false;
  }
  // Write permission goes as execute arrives, so a later store into these pages faults.
  return mprotect(start, bytes, PROT_READ | PROT_EXEC) == 0;
}

void unmap_code_pages(uint8_t *start, uint64_t bytes) {
  // Null, as a refused mapping returns, is accepted and does nothing.
  if (start) munmap(start, bytes);
}

void flush_instruction_cache(uint8_t *start, uint8_t *end) {
  __builtin___clear_cache(reinterpret_cast<char *>(start), reinterpret_cast<char *>(end));
}

void code_pages_fail_seal(int error) { seal_failure = error; }

}  // namespace zyn::codegen

// Guarded test data: an anonymous mapping whose last page is made
// inaccessible.
#include "guarded_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zyntest {

GuardedBytes::GuardedBytes(size_t capacity) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages, so the guard starts on a page boundary as mprotect requires: with
  // 4096-byte pages, 5000 becomes 8192.
  usable_ = (capacity + page - 1) / page * page;
  mapped_ = usable_ + page;
  void *m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED || mprotect(static_cast<char *>(m) + usable_, page, PROT_NONE) != 0) abort();
  base_ = static_cast<char *>(m);
}

GuardedBytes::~GuardedBytes() { munmap(base_, mapped_); }

void *GuardedBytes::place(const void *data, size_t size) {
  if (size > usable_) abort();
  // Counts back from the guard: 10 bytes in 4096 start at offset 4086. Size 0 yields the guard
  // page's own address.
  char *at = base_ + usable_ - size;
  if (size) memcpy(at, data, size);
  return at;
}

}  // namespace zyntest

// Descriptor areas: page ranges at fixed addresses inside reserved windows of
// the address space, for the debug pools' protected blocks. A range is placed
// only where nothing is mapped: the host is asked not to replace a mapping
// and the address it returns is checked, because some hosts (qemu-sparc64)
// ignore that request.
#include <sys/mman.h>
#include <unistd.h>

#include "base_gcb.h"
#include "memory_services.h"

namespace {

// The windows `inits`, in table order.
constexpr DescriptorArea kWindows[] = {
    {0x60000000, 0x60000000, 0x63000000}, {0x63000000, 0x63000000, 0x70000000},
    {0x42000000, 0x42000000, 0x50000000}, {0x55000000, 0x55000000, 0x60000000},
    {0x50000000, 0x50000000, 0x55000000},
};

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

uint64_t page_size() {
  long n = sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<uint64_t>(n) : 4096;
}

// Maps length bytes exactly at address when that range is free; data pages
// are readable and writable, never executable.
bool map_exactly(uint64_t address, uint64_t length) {
  void *want = reinterpret_cast<void *>(address);
  void *p = mmap(want, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return false;
  if (p != want) {
    munmap(p, length);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

void hmidesc(DescriptorArea *area, int32_t row) {
  if (row < 0 || row >= static_cast<int32_t>(sizeof kWindows / sizeof kWindows[0])) return;
  area->start = kWindows[row].start;
  area->next = kWindows[row].start;
  area->end = kWindows[row].end;
}

// Maps (used + hole) pages at the area's next address and unmaps the hole
// pages again, so that a hole follows the pages in use. The next address
// advances whether or not the mapping succeeded; it wraps to the start at
// most once per request. Null when no place can be had.
void *hmgdesc(DescriptorArea *area, int64_t used_pages, int64_t hole_pages) {
  if (used_pages < 0 || hole_pages < 0) return nullptr;
  uint64_t page = page_size();
  int64_t bytes = (used_pages + hole_pages) * static_cast<int64_t>(page);
  // One request must stay below 2 GiB.
  if (bytes <= 0 || bytes > 0x7FFFFFFF) return nullptr;
  uint64_t length = static_cast<uint64_t>(bytes);
  bool restarted = false;
  for (;;) {
    if (area->next + length >= area->end) {
      if (restarted) return nullptr;
      restarted = true;
      area->next = area->start;
      if (area->next + length >= area->end) return nullptr;
    }
    uint64_t at = area->next;
    area->next += length;
    if (!map_exactly(at, length)) continue;
    if (hole_pages > 0) munmap(reinterpret_cast<void *>(at + static_cast<uint64_t>(used_pages) * page),
                               static_cast<uint64_t>(hole_pages) * page);
    return reinterpret_cast<void *>(at);
  }
}

int32_t hmfdesc(void *address, int64_t pages) {
  if (pages <= 0) return 0;
  return munmap(address, static_cast<uint64_t>(pages) * page_size());
}

int32_t vt_pagetouch(const uint64_t *record) {
  if (record && v_global_gcb_anchor && v_global_gcb_anchor->vm_gcb) v_global_gcb_anchor->vm_gcb->pagetouch = record[0];
  return 0;
}

}  // extern "C"

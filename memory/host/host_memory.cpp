// Host memory layer: the only place the memory manager reaches the host's
// virtual memory. Anonymous mappings for the initial area, lakes and control
// areas go through a replaceable mapper so that tests can place them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "host/host_memory.h"
#include "memory_services.h"

namespace {

constexpr uint64_t kDefaultInitial = 64 * 1024;   // `init_cntl`
constexpr uint64_t kDefaultChunk = 256 * 1024;    // `defchunk`
constexpr uint64_t kDefaultMinPuddle = 1024;      // `defminpudl`

void *host_map(void *, uint64_t length) {
  void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

int32_t host_unmap(void *, void *address, uint64_t length) { return munmap(address, length); }

const HmMapper kHostMapper = {host_map, host_unmap, nullptr};
HmMapper active = kHostMapper;

uint64_t host_page_size() {
  long n = sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<uint64_t>(n) : 4096;
}

}  // namespace

extern "C" {

void hm_set_mapper(const HmMapper *mapper) { active = mapper ? *mapper : kHostMapper; }

// Anonymous private readable and writable storage at an address the host
// chooses; stores 2 (known zero) in *flags on success. Null on failure.
void *hmgmem(uint64_t length, uint32_t *flags) {
  if (length == 0) return nullptr;
  void *p = active.map(active.context, length);
  if (p && flags) *flags = 2;
  return p;
}

// Readable and writable pages at an address the host chooses, without swap
// reservation (the supervisor thread's stack). Returns null on failure.
void *hmgmem_noreserve(uint64_t length) {
  if (length == 0) return nullptr;
  void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

int32_t hmfmem(void *address, uint64_t length) { return active.unmap(active.context, address, length); }

// Maps the initial area. When it cannot be had nothing else exists yet, so
// the process ends here with exit code 42 after a fixed text on descriptor 2.
void hminit(HmBootRecord *out) {
  uint64_t page = host_page_size();
  uint64_t size = kDefaultInitial;
  if (const char *text = getenv("ZYN_MEMORY_INITIAL")) size = vm_convert(text);
  size = (size + page - 1) / page * page;
  uint32_t flags = 0;
  void *base = size ? hmgmem(size, &flags) : nullptr;
  if (!base) {
    static const char kText[] = "ERROR: NO MEMORY\n";  // written with its terminating zero byte
    ssize_t ignored = write(2, kText, sizeof kText);
    (void)ignored;
    _exit(42);
  }
  out->base = static_cast<char *>(base);
  out->size = size;
  out->ocean_offset = 0;
  out->page_size = page;
  out->chunk_size = kDefaultChunk;
  out->min_puddle = kDefaultMinPuddle;
  out->limit = 0;
}

// This host gives no real-memory figure.
int32_t hmrlmem(int64_t *value) {
  if (value) *value = 0;
  return 0;
}

int64_t hmvalid(const void *, int64_t length) { return length; }

int64_t hmterm(int64_t x) { return x; }

}  // extern "C"

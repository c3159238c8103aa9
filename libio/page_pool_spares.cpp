// The page pools of closed members, kept for the next opens. Deleting a
// file's pool at every close gave its storage back to the host (an unmap,
// and a flush of the address translations on every processor that ran the
// process) and the next open faulted it in afresh page by page: a member of
// a few pages cost a hundred times the plain writes of its bytes. A pool
// whose storage is all free again is kept instead, a few of them and none
// large, and the next open of a file with pages of the same size takes it
// as it is; the memory manager's flush still gives back all but the first
// puddle of a kept pool when storage runs short. A pool closed while all
// the slots are taken replaces the one kept longest.
//
// The slots are taken and filled under a spin lock that guards nothing but
// them: no call is made while it is held.
#include <sched.h>

#include <atomic>
#include <cstdint>

#include "buffer_blocks.h"
#include "memory_pool.h"
#include "memory_services.h"

namespace zyn::libio {
namespace {

constexpr int kSpares = 4;
// A pool that grew past this many bytes (a member read or written through
// many large buffers) is not kept: it would hold them while no file does.
constexpr uint64_t kLargestSpare = uint64_t{8} << 20;

struct Spare {
  MemoryPool *pool;
  int64_t page_size;
  uint64_t kept_at;  // when it was kept: the oldest makes room for a newer one
};
Spare g_spares[kSpares];
uint64_t g_kept = 0;
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

class SlotLock {
 public:
  SlotLock() {
    while (g_lock.test_and_set(std::memory_order_acquire)) sched_yield();
  }
  ~SlotLock() { g_lock.clear(std::memory_order_release); }
  SlotLock(const SlotLock &) = delete;
  SlotLock &operator=(const SlotLock &) = delete;
};

// True when every byte of the pool's puddles is free and they are few.
bool keepable(MemoryPool *pool) {
  uint64_t figures[3] = {};
  if (wmpinfo(pool, 3, figures) != 0) return false;
  return figures[0] != 0 && figures[0] == figures[1] && figures[0] <= kLargestSpare;
}

}  // namespace

int32_t take_page_pool(MemoryPool **out, int64_t page_size, uint64_t initial, uint64_t growth) {
  void *const owner = page_pool_owner();
  {
    SlotLock held;
    for (Spare &s : g_spares) {
      if (!s.pool || s.page_size != page_size || s.pool->owner != owner) continue;
      *out = s.pool;
      s.pool = nullptr;
      return 0;
    }
  }
  return wmtpc(out, initial, growth, kPagePoolFlags, owner);
}

void give_back_page_pool(MemoryPool *pool, int64_t page_size) {
  if (!pool) return;
  MemoryPool *goes = pool;
  if (keepable(pool)) {
    SlotLock held;
    // An empty slot, else the one kept longest: the file closed last is
    // the likeliest to be opened again.
    Spare *slot = &g_spares[0];
    for (Spare &s : g_spares)
      if (!s.pool || (slot->pool && s.kept_at < slot->kept_at)) slot = &s;
    goes = slot->pool;
    *slot = Spare{pool, page_size, ++g_kept};
  }
  if (goes) wmpoold(goes);
}

void drop_spare_page_pools() {
  for (;;) {
    MemoryPool *pool = nullptr;
    {
      SlotLock held;
      for (Spare &s : g_spares)
        if (s.pool) {
          pool = s.pool;
          s.pool = nullptr;
          break;
        }
    }
    if (!pool) return;
    wmpoold(pool);
  }
}

}  // namespace zyn::libio

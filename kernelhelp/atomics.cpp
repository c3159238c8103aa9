// Atomic operations on 64-bit words and the lock-free stack built on them.
// The read-modify-write routines are compare-and-swap loops over the whole
// word, so they compose with every other user of the word (the kernel's
// memory cells, the memory manager's counters) and are safe in signal
// handlers.
#include <sched.h>

#include "kernelhelp.h"

namespace {

// Spins this often on a busy stack head before giving up the processor, so
// that a popper that was preempted while holding the head gets to finish.
constexpr int kSpinsBeforeYield = 64;

constexpr uint64_t kBusy = 1;

inline uint64_t load(const uint64_t *word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

inline bool swap(uint64_t *word, uint64_t *expected, uint64_t desired) {
  return __atomic_compare_exchange_n(word, expected, desired, /*weak=*/true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

template <typename Op>
uint64_t read_modify_write(uint64_t *word, Op op) {
  uint64_t seen = __atomic_load_n(word, __ATOMIC_RELAXED);
  uint64_t next;
  do {
    next = op(seen);
  } while (!swap(word, &seen, next));  // a failed swap reloads `seen`
  return next;
}

void back_off(int *spins) {
  if (++*spins < kSpinsBeforeYield) return;
  *spins = 0;
  sched_yield();
}

inline uint64_t *link_of(uint64_t node, uint64_t offset) { return reinterpret_cast<uint64_t *>(node + offset); }

}  // namespace

extern "C" {

int32_t tkAtomicInit(uint64_t *word, uint64_t value) {
  __atomic_store_n(word, value, __ATOMIC_RELEASE);
  return 0;
}

int32_t tkAtomicDestroy(uint64_t *word) {
  __atomic_store_n(word, 0, __ATOMIC_RELEASE);
  return 0;
}

uint64_t tkAtomicAdd(uint64_t *word, uint64_t operand) {
  return read_modify_write(word, [operand](uint64_t v) { return v + operand; });
}

uint64_t tkAtomicSub(uint64_t *word, uint64_t operand) {
  return read_modify_write(word, [operand](uint64_t v) { return v - operand; });
}

uint64_t tkAtomicAnd(uint64_t *word, uint64_t operand) {
  return read_modify_write(word, [operand](uint64_t v) { return v & operand; });
}

uint64_t tkAtomicOr(uint64_t *word, uint64_t operand) {
  return read_modify_write(word, [operand](uint64_t v) { return v | operand; });
}

int32_t tkAtomicSet(uint64_t *word, uint64_t expected, uint64_t desired) {
  return __atomic_compare_exchange_n(word, &expected, desired, /*weak=*/false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)
             ? 1
             : 0;
}

// Push links the node to the head as it is with the busy bit clear and
// swaps the node in; while a pop holds the head busy the swap cannot
// succeed, so a push never slips under a pop in progress.
void tkAStackPush(uint64_t *head, void *node, uint64_t linkOffset) {
  uint64_t value = reinterpret_cast<uint64_t>(node);
  uint64_t *link = link_of(value, linkOffset);
  int spins = 0;
  for (;;) {
    uint64_t top = load(head) & ~kBusy;
    __atomic_store_n(link, top, __ATOMIC_RELAXED);
    uint64_t expected = top;
    if (swap(head, &expected, value)) return;
    back_off(&spins);
  }
}

// Pop first marks the head busy, which excludes other pops and pushes;
// the top node can then neither leave nor change under us, so reading its
// link is safe and no node can come back between the load and the swap
// (no ABA). Storing the link as the new head releases the busy bit.
void *tkAStackPop(uint64_t *head, uint64_t linkOffset) {
  int spins = 0;
  for (;;) {
    uint64_t top = load(head) & ~kBusy;
    if (top == 0) return nullptr;
    uint64_t expected = top;
    if (swap(head, &expected, top | kBusy)) {
      uint64_t next = __atomic_load_n(link_of(top, linkOffset), __ATOMIC_RELAXED);
      __atomic_store_n(head, next, __ATOMIC_RELEASE);
      return reinterpret_cast<void *>(top);
    }
    back_off(&spins);
  }
}

}  // extern "C"

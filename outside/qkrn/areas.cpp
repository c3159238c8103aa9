// Kernel memory: the budget every mapped chunk is charged to, the chunk and
// block format shared by ordinary pools and areas, and the three areas
// ("TKM Low ", "TKM     ", "Kernel P") that hold every kernel record.
//
// Block format: a chunk starts with a 32-byte TKChunk header; 16-byte block
// headers tile the rest up to the chunk's end. A block's size word holds
// 16 + usable size (a multiple of 16) and the in-use and padding bits. A
// dedicated chunk holds one page-aligned block behind a padding block.
#include "kernel.h"

#include <string.h>
#include <sys/mman.h>

namespace zyn::qkrn {

namespace {

// The smallest leftover worth splitting off. Sizes are multiples of 16, so a leftover below this
// is either nothing or 16 bytes, a header with no usable space, and it stays with the block being
// taken.
constexpr uint64_t kMinWhole = 32;  // a block of 16 usable bytes
// Padding counts as busy, so neither a scan nor a merge can claim the filler in front of a
// dedicated block.
constexpr uint64_t kBusy = TK_BLOCK_IN_USE | TK_BLOCK_PADDING;

inline TKBlockHeader *header_at(char *p) { return reinterpret_cast<TKBlockHeader *>(p); }
inline uint64_t whole_of(const TKBlockHeader *h) { return h->size_word & ~uint64_t(TK_BLOCK_FLAGS); }
inline char *chunk_end(TKChunk *c) { return reinterpret_cast<char *>(c) + c->size; }

// Merges the free blocks that follow h into h (h itself untouched otherwise)
// and returns h's whole size after the merge.
uint64_t merge_following(TKChunk *c, TKBlockHeader *h) {
  // Merging goes forward only: a free block in front of h is joined later, when chunk_take scans
  // from it. No free count changes here, because the swallowed blocks were already counted as
  // free.
  uint64_t sz = whole_of(h);
  char *end = chunk_end(c);
  for (;;) {
    char *q = reinterpret_cast<char *>(h) + sz;
    if (q >= end) break;
    TKBlockHeader *n = header_at(q);
    if (n->size_word & kBusy) break;
    sz += whole_of(n);
  }
  h->size_word = sz | (h->size_word & TK_BLOCK_FLAGS);
  return sz;
}

}  // namespace

// ---- Budget --------------------------------------------------------------

bool charge(Kernel *k, uint64_t n, bool pool) {
  // The counters are signed, so a larger n would turn negative in the casts below and slip past
  // the limit.
  if (n > static_cast<uint64_t>(INT64_MAX)) return false;
  int64_t *inuse = load(k->inuse_cell);
  int64_t *limit = load(k->limit_cell);
  int64_t cur = load(*inuse);
  int64_t lim;
  for (;;) {
    lim = load(*limit);
    int64_t room;
    // Comparing limit - n with the bytes in use avoids overflowing cur + n. With a limit of 1000
    // and n = 300, room is 700: 700 bytes in use still pass, 701 are refused.
    if (__builtin_sub_overflow(lim, static_cast<int64_t>(n), &room) || room < cur) {
      trace(k, "memory limit refuses %llu bytes (in use %lld, limit %lld)", static_cast<unsigned long long>(n),
            static_cast<long long>(cur), static_cast<long long>(lim));
      return false;
    }
    // The limit is read again on each try, but cur is not, so the loop relies on a failed cas
    // leaving the value it found in cur.
    if (cas(*inuse, cur, cur + static_cast<int64_t>(n))) break;
  }
  uint64_t now = add(k->tracker.kernel_bytes, n);
  raise_to(k->tracker.high_water, now);
  raise_to(k->tracker.system_high_water, now);
  if (pool) raise_to(k->tracker.pool_high_water, add(k->pool_bytes, n));
  // The danger notice fires once per upward crossing of the threshold.
  int64_t after = cur + static_cast<int64_t>(n);
  int64_t pct = k->danger_percent;
  // Whole hundreds and the remainder are scaled apart because lim * pct would overflow for the
  // boot limit of INT64_MAX. For a limit of 1050 at 90 percent this gives 900 + 45 = 945.
  int64_t threshold = lim / 100 * pct + lim % 100 * pct / 100;
  if (after > threshold) {
    uint32_t was = 0;
    // Of several threads crossing together, the one that turns the flag from 0 to 1 raises the
    // notice. uncharge clears the flag once use is back at or below the threshold.
    if (cas(k->danger_above, was, 1u)) danger_raise(k);
  }
  return true;
}

// Takes back one earlier charge, so n and pool must be the values given to charge or the counters
// drift apart.
void uncharge(Kernel *k, uint64_t n, bool pool) {
  int64_t *inuse = load(k->inuse_cell);
  int64_t after = add(*inuse, -static_cast<int64_t>(n));
  __atomic_sub_fetch(&k->tracker.kernel_bytes, n, __ATOMIC_ACQ_REL);
  if (pool) __atomic_sub_fetch(&k->pool_bytes, n, __ATOMIC_ACQ_REL);
  int64_t lim = load(*load(k->limit_cell));
  int64_t pct = k->danger_percent;
  if (after <= lim / 100 * pct + lim % 100 * pct / 100) store(k->danger_above, 0u);
}

TKChunk *chunk_map(Kernel *k, uint64_t size, void *owner, bool dedicated, bool pool) {
  // The budget is charged before the mapping exists, so concurrent callers cannot map past the
  // limit together; a failed mmap gives the charge back. The caller still has to format the chunk
  // and link it into a list.
  if (!charge(k, size, pool)) return nullptr;
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    uncharge(k, size, pool);
    return nullptr;
  }
  TKChunk *c = static_cast<TKChunk *>(p);
  c->next = nullptr;
  c->size = size;
  c->owner = owner;
  c->flags = dedicated ? TK_CHUNK_DEDICATED : 0;
  c->reserved = 0;
  return c;
}

void chunk_unmap(Kernel *k, TKChunk *c, bool pool) {
  // The size sits in the mapping itself and has to be read before munmap.
  uint64_t size = c->size;
  munmap(c, size);
  uncharge(k, size, pool);
}

// ---- Blocks --------------------------------------------------------------

uint64_t block_whole_size(uint64_t usable) {
  // A request for nothing still gets a real block: 0 and 16 usable bytes both give 32, and 17
  // gives 48.
  if (usable == 0) usable = 1;
  return round_up(usable, 16) + TK_BLOCK_HEADER_SIZE;
}

bool block_needs_dedicated(uint64_t usable) {
  return usable >= TK_LARGE_BLOCK || block_whole_size(usable) > kChunkSize - TK_CHUNK_HEADER_SIZE;
}

void chunk_format_free(TKChunk *c) {
  // One free block covers all that follows the chunk header. c->size must be set and be a multiple
  // of 16, or its low bits would read as block flags.
  TKBlockHeader *h = header_at(reinterpret_cast<char *>(c) + TK_CHUNK_HEADER_SIZE);
  h->chunk = c;
  h->size_word = c->size - TK_CHUNK_HEADER_SIZE;
  c->reserved = 0;
  hint_add(c, static_cast<int64_t>(h->size_word));
}

void chunk_format_dedicated(TKChunk *c) {
  uint64_t pg = page_size();
  char *base = reinterpret_cast<char *>(c);
  TKBlockHeader *pad = header_at(base + TK_CHUNK_HEADER_SIZE);
  pad->chunk = c;
  // The padding ends 16 bytes before the page boundary, so the real header fills the page's last
  // 16 bytes and the usable bytes start page-aligned. With 4096-byte pages the padding starts at
  // 32 and is 4048 long, the header is at 4080 and the data at 4096.
  pad->size_word = (pg - TK_CHUNK_HEADER_SIZE - TK_BLOCK_HEADER_SIZE) | TK_BLOCK_PADDING;
  TKBlockHeader *h = header_at(base + pg - TK_BLOCK_HEADER_SIZE);
  h->chunk = c;
  h->size_word = c->size - pg + TK_BLOCK_HEADER_SIZE;
  c->reserved = 0;
  hint_add(c, static_cast<int64_t>(h->size_word));
}

// First fit: walks the blocks from the front, merging free neighbours on the way. Returns the
// usable address or null, and lowers both the chunk's hint and *freed by what was really taken.
// Shared chunks need the caller to hold the lock of their owner.
void *chunk_take(TKChunk *c, uint64_t whole, uint64_t *freed) {
  if (c->flags & TK_CHUNK_DEDICATED) {
    TKBlockHeader *h = header_at(reinterpret_cast<char *>(c) + page_size() - TK_BLOCK_HEADER_SIZE);
    // A dedicated block is handed out whole, even when the request is smaller, and is not split.
    if ((h->size_word & kBusy) || whole_of(h) < whole) return nullptr;
    h->size_word |= TK_BLOCK_IN_USE;
    hint_add(c, -static_cast<int64_t>(whole_of(h)));
    *freed -= whole_of(h);
    return reinterpret_cast<char *>(h) + TK_BLOCK_HEADER_SIZE;
  }
  char *p = reinterpret_cast<char *>(c) + TK_CHUNK_HEADER_SIZE;
  char *end = chunk_end(c);
  while (p < end) {
    TKBlockHeader *h = header_at(p);
    uint64_t sz = whole_of(h);
    if (!(h->size_word & kBusy)) {
      sz = merge_following(c, h);
      if (sz >= whole) {
        // Taking 48 from a free block of 112 leaves a new free block of 64. Taking 96 would leave
        // 16, too little for a block, so all 112 go to the caller and are counted as taken.
        if (sz - whole >= kMinWhole) {
          h->size_word = whole | TK_BLOCK_IN_USE;
          TKBlockHeader *rest = header_at(p + whole);
          rest->chunk = c;
          rest->size_word = sz - whole;
        } else {
          h->size_word = sz | TK_BLOCK_IN_USE;
          whole = sz;
        }
        hint_add(c, -static_cast<int64_t>(whole));
        *freed -= whole;
        return p + TK_BLOCK_HEADER_SIZE;
      }
    }
    p += sz;
  }
  return nullptr;
}

uint64_t block_give_back(void *block) {
  TKBlockHeader *h = block_header(block);
  // Read before the merge below, which can enlarge the size word. Only this block's own bytes are
  // newly free, and the caller adds the returned number to its free count.
  uint64_t whole = whole_of(h);
  h->size_word &= ~uint64_t(TK_BLOCK_IN_USE);
  hint_add(h->chunk, static_cast<int64_t>(whole));
  if (!(h->chunk->flags & TK_CHUNK_DEDICATED)) merge_following(h->chunk, h);
  return whole;
}

bool block_grow(void *block, uint64_t usable, uint64_t *freed) {
  TKBlockHeader *h = block_header(block);
  TKChunk *c = h->chunk;
  uint64_t need = block_whole_size(usable);
  uint64_t cur = whole_of(h);
  // A block that is already big enough is left as it is; nothing is split off when less is asked
  // for.
  if (cur >= need) return true;
  if (c->flags & TK_CHUNK_DEDICATED) return false;
  char *base = reinterpret_cast<char *>(h);
  char *end = chunk_end(c);
  uint64_t avail = cur;
  // This pass only adds up sizes and writes no header, so a failed attempt leaves the block and
  // its neighbours unchanged.
  while (avail < need && base + avail < end) {
    TKBlockHeader *n = header_at(base + avail);
    if (n->size_word & kBusy) break;
    avail += whole_of(n);
  }
  if (avail < need) return false;
  uint64_t joined;
  // Growing a 48-byte block to 80 with 96 free bytes behind it gives avail 144: a 64-byte free
  // block remains and joined is 32. The added bytes are not cleared.
  if (avail - need >= kMinWhole) {
    h->size_word = need | TK_BLOCK_IN_USE;
    TKBlockHeader *rest = header_at(base + need);
    rest->chunk = c;
    rest->size_word = avail - need;
    joined = need - cur;
  } else {
    h->size_word = avail | TK_BLOCK_IN_USE;
    joined = avail - cur;
  }
  hint_add(c, -static_cast<int64_t>(joined));
  *freed -= joined;
  return true;
}

// ---- Areas ---------------------------------------------------------------

namespace {

// Takes a block from the area's own chunks, optionally mapping a new one.
void *area_take(Kernel *k, TKArea *a, uint64_t usable, bool may_map) {
  uint64_t whole = block_whole_size(usable);
  bool dedicated = block_needs_dedicated(usable);
  for (TKChunk *c = static_cast<TKChunk *>(a->first_chunk); c; c = c->next) {
    if (!!(c->flags & TK_CHUNK_DEDICATED) != dedicated) continue;
    // reserved is the chunk's total of free bytes, so too small a total rules the chunk out
    // without a scan. A large enough total may still be scattered, and then chunk_take returns
    // null.
    if (!dedicated && c->reserved < whole) continue;
    if (void *b = chunk_take(c, whole, &a->free_bytes)) return b;
  }
  if (!may_map) return nullptr;
  // The extra page holds the chunk header, padding and block header. With 4096-byte pages, a
  // dedicated request of 100000 bytes maps 4096 + 102400.
  uint64_t size = dedicated ? page_size() + round_up(round_up(usable, 16), page_size()) : kChunkSize;
  TKChunk *c = chunk_map(k, size, a, dedicated, false);
  if (!c) return nullptr;
  if (dedicated)
    chunk_format_dedicated(c);
  else
    chunk_format_free(c);
  // The new chunk is counted as entirely free first; the chunk_take at the end subtracts the block
  // handed out.
  a->total_bytes += size;
  a->free_bytes += c->reserved;
  c->next = static_cast<TKChunk *>(a->first_chunk);
  store(a->first_chunk, static_cast<void *>(c));
  return chunk_take(c, whole, &a->free_bytes);
}

// "TKM Low " owns no mapped chunks: it adopts the block memory the
// supervisor offers in stats words 3 and 4, once per new base.
void low_adopt(Kernel *k, TKArea *a) {
  uint64_t base = load(k->stats.block_base);
  uint64_t size = load(k->stats.block_size);
  if (base == 0 || size < 4096) return;
  for (uint64_t seen : k->adopted)
    if (seen == base) return;
  size_t slot = 0;
  while (slot < sizeof k->adopted / sizeof k->adopted[0] && k->adopted[slot]) ++slot;
  if (slot == sizeof k->adopted / sizeof k->adopted[0]) return;
  // The base is noted before the range is checked for room, so a range too small to use is not
  // looked at again. Once the table is full, new bases are ignored.
  k->adopted[slot] = base;
  // Both ends are trimmed inward to 16 bytes: base 0x1008 with size 0x2000 gives 0x1010 to 0x3000.
  // The chunk header is then written into that memory, which is not charged to the budget.
  uint64_t start = round_up(base, 16);
  uint64_t end = (base + size) & ~uint64_t(15);
  if (end <= start + 4 * kMinWhole) return;
  TKChunk *c = reinterpret_cast<TKChunk *>(start);
  c->size = end - start;
  c->owner = a;
  c->flags = 0;
  chunk_format_free(c);
  a->total_bytes += c->size;
  a->free_bytes += c->reserved;
  c->next = static_cast<TKChunk *>(a->first_chunk);
  store(a->first_chunk, static_cast<void *>(c));
  trace(k, "TKM Low adopts block memory %#llx, %llu bytes", static_cast<unsigned long long>(start),
        static_cast<unsigned long long>(c->size));
}

inline void area_lock(TKArea *a) {
  if (a->lock) mutex_acquire(a->lock);
}
inline void area_unlock(TKArea *a) {
  if (a->lock) mutex_release(a->lock);
}

}  // namespace

void *area_alloc(Kernel *k, AreaId area, uint64_t size) {
  // The cap of 2^40 bytes keeps the later rounding and header additions from wrapping round.
  if (size > (uint64_t(1) << 40)) return nullptr;
  void *b = nullptr;
  TKArea *low = &k->areas[AREA_LOW];
  // Adopted low memory is tried first whichever area was asked for, and may_map is false so that
  // this attempt cannot map a chunk. The unlocked test spares the lock while there is nothing to
  // adopt.
  if (load(k->stats.block_base) != 0 || low->first_chunk) {
    area_lock(low);
    low_adopt(k, low);
    b = area_take(k, low, size, false);
    area_unlock(low);
  }
  if (!b) {
    TKArea *a = &k->areas[area];
    area_lock(a);
    b = area_take(k, a, size, true);
    area_unlock(a);
  }
  // Reused blocks still hold old contents, so the requested bytes are cleared, after the lock is
  // released; the rounding behind them is not.
  if (b) memset(b, 0, size ? size : 1);
  return b;
}

void area_free(Kernel *k, void *p) {
  if (!p) return;
  // The block returns to the area that supplied it, which may be the low one and not the area
  // requested. p must come from area_alloc, because the chunk's owner is read as a TKArea. The
  // chunk stays mapped for reuse.
  TKArea *a = static_cast<TKArea *>(block_header(p)->chunk->owner);
  area_lock(a);
  a->free_bytes += block_give_back(p);
  area_unlock(a);
}

char *area_strdup(Kernel *k, const char *s) {
  if (!s) return nullptr;
  size_t n = strlen(s);
  char *d = static_cast<char *>(area_alloc(k, AREA_TKM, n + 1));
  if (d) memcpy(d, s, n + 1);
  return d;
}

bool areas_boot(Kernel *k, TKChunk *first, char *err, size_t errcap) {
  static const char *const names[AREA_COUNT] = {"TKM Low ", "TKM     ", "Kernel P"};
  for (int i = 0; i < AREA_COUNT; ++i) {
    k->areas[i].name = names[i];
    k->areas[i].next = i + 1 < AREA_COUNT ? &k->areas[i + 1] : nullptr;
  }
  TKArea *kp = &k->areas[AREA_KERNEL];
  // tkBoot formatted this chunk before any area existed, so its owner and totals are filled in
  // now. reserved already leaves out the block that holds the kernel record.
  first->owner = kp;
  kp->first_chunk = first;
  kp->total_bytes = first->size;
  kp->free_bytes = first->reserved;
  k->stats.first_area = &k->areas[0];
  // The area locks are kernel mutexes whose records live in "Kernel P";
  // until they exist the boot runs on one thread without them.
  for (int i = 0; i < AREA_COUNT; ++i) {
    Mutex *m = mutex_make(k, nullptr);
    if (!m) {
      copy_cstr(err, errcap, "cannot make the area locks: out of memory");
      return false;
    }
    k->areas[i].lock = &m->pub;
  }
  Mutex *pl = mutex_make(k, nullptr);
  if (!pl) {
    copy_cstr(err, errcap, "cannot make the pool-list lock: out of memory");
    return false;
  }
  k->stats.pool_list_lock = &pl->pub;
  return true;
}

}  // namespace zyn::qkrn

// The chunks of a pool, found and searched without walking: an index of the
// pool's chunks by address, so that a free finds a block's chunk in a few
// steps however many chunks the pool has, and in every ordinary 64 KiB
// chunk two maps of its block headers (one bit per 16 bytes: a header
// starts here; a free block starts here), so that a free checks a block
// without walking the chunk's headers from its start and a request visits
// only the free blocks.
//
// The maps live in the chunk, in a padding block in front of its first
// block: the format stays the one every reader walks (blocks tiling the
// chunk; padding neither in use nor free).
#include "kernel.h"

#include <string.h>

namespace zyn::qkrn {

namespace {

constexpr uint64_t kMinWhole = 32;  // a block of 16 usable bytes
constexpr uint64_t kBusy = TK_BLOCK_IN_USE | TK_BLOCK_PADDING;
constexpr uint64_t kSlots = (kChunkSize - TK_CHUNK_HEADER_SIZE) / TK_BLOCK_HEADER_SIZE;
constexpr uint64_t kWords = (kSlots + 63) / 64;

struct HeaderMaps {
  uint64_t starts[kWords];
  uint64_t free[kWords];
};
constexpr uint64_t kMapsWhole = TK_BLOCK_HEADER_SIZE + sizeof(HeaderMaps);
static_assert(kMapsWhole % 16 == 0);

inline TKBlockHeader *header_at(char *p) { return reinterpret_cast<TKBlockHeader *>(p); }
inline uint64_t whole_of(const TKBlockHeader *h) { return h->size_word & ~uint64_t(TK_BLOCK_FLAGS); }
inline char *first_slot(TKChunk *c) { return reinterpret_cast<char *>(c) + TK_CHUNK_HEADER_SIZE; }
inline char *chunk_end(TKChunk *c) { return reinterpret_cast<char *>(c) + c->size; }
inline HeaderMaps *maps_of(TKChunk *c) {
  return reinterpret_cast<HeaderMaps *>(first_slot(c) + TK_BLOCK_HEADER_SIZE);
}
inline uint64_t slot_of(TKChunk *c, const char *at) {
  return static_cast<uint64_t>(at - first_slot(c)) / TK_BLOCK_HEADER_SIZE;
}

inline void set_bit(uint64_t *m, uint64_t i) { m[i >> 6] |= uint64_t(1) << (i & 63); }
inline void clear_bit(uint64_t *m, uint64_t i) { m[i >> 6] &= ~(uint64_t(1) << (i & 63)); }
inline bool has_bit(const uint64_t *m, uint64_t i) { return (m[i >> 6] >> (i & 63)) & 1; }

// The first free block's slot at or after `from`, or kSlots.
uint64_t next_free(const HeaderMaps *m, uint64_t from) {
  uint64_t w = from >> 6;
  if (w >= kWords) return kSlots;
  uint64_t bits = m->free[w] & (~uint64_t(0) << (from & 63));
  while (!bits) {
    if (++w == kWords) return kSlots;
    bits = m->free[w];
  }
  return w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits));
}

// Joins the free blocks that follow h into h, their headers leaving both
// maps, and returns h's whole size after the join.
uint64_t join_following(TKChunk *c, HeaderMaps *m, TKBlockHeader *h) {
  uint64_t sz = whole_of(h);
  char *end = chunk_end(c);
  for (;;) {
    char *q = reinterpret_cast<char *>(h) + sz;
    if (q >= end) break;
    TKBlockHeader *n = header_at(q);
    if (n->size_word & kBusy) break;
    const uint64_t i = slot_of(c, q);
    clear_bit(m->starts, i);
    clear_bit(m->free, i);
    sz += whole_of(n);
  }
  h->size_word = sz | (h->size_word & TK_BLOCK_FLAGS);
  return sz;
}

// Makes the free block of `size` bytes at p (a new header in both maps).
void new_free_block(TKChunk *c, HeaderMaps *m, char *p, uint64_t size) {
  TKBlockHeader *rest = header_at(p);
  rest->chunk = c;
  rest->size_word = size;
  const uint64_t i = slot_of(c, p);
  set_bit(m->starts, i);
  set_bit(m->free, i);
}

}  // namespace

bool mapped_block_fits(uint64_t whole) { return whole <= kChunkSize - TK_CHUNK_HEADER_SIZE - kMapsWhole; }

void chunk_format_mapped(TKChunk *c) {
  char *base = first_slot(c);
  TKBlockHeader *pad = header_at(base);
  pad->chunk = c;
  pad->size_word = kMapsWhole | TK_BLOCK_PADDING;
  HeaderMaps *m = maps_of(c);
  memset(m, 0, sizeof *m);
  set_bit(m->starts, 0);
  const uint64_t free_size = c->size - TK_CHUNK_HEADER_SIZE - kMapsWhole;
  new_free_block(c, m, base + kMapsWhole, free_size);
  c->reserved = 0;
  hint_add(c, static_cast<int64_t>(free_size));
}

void *mapped_take(TKChunk *c, uint64_t whole, uint64_t *freed) {
  HeaderMaps *m = maps_of(c);
  for (uint64_t i = next_free(m, 0); i < kSlots;) {
    char *p = first_slot(c) + i * TK_BLOCK_HEADER_SIZE;
    TKBlockHeader *h = header_at(p);
    const uint64_t sz = join_following(c, m, h);
    if (sz < whole) {
      i = next_free(m, i + sz / TK_BLOCK_HEADER_SIZE);
      continue;
    }
    clear_bit(m->free, i);
    if (sz - whole >= kMinWhole) {
      h->size_word = whole | TK_BLOCK_IN_USE;
      new_free_block(c, m, p + whole, sz - whole);
    } else {
      h->size_word = sz | TK_BLOCK_IN_USE;
      whole = sz;
    }
    hint_add(c, -static_cast<int64_t>(whole));
    *freed -= whole;
    return p + TK_BLOCK_HEADER_SIZE;
  }
  return nullptr;
}

bool mapped_block_in_use(TKChunk *c, void *block) {
  char *want = static_cast<char *>(block) - TK_BLOCK_HEADER_SIZE;
  if (want < first_slot(c) || want >= chunk_end(c)) return false;
  const uint64_t offset = static_cast<uint64_t>(want - first_slot(c));
  if (offset % TK_BLOCK_HEADER_SIZE) return false;
  const uint64_t i = offset / TK_BLOCK_HEADER_SIZE;
  const HeaderMaps *m = maps_of(c);
  if (!has_bit(m->starts, i) || has_bit(m->free, i)) return false;
  const TKBlockHeader *h = header_at(want);
  return h->chunk == c && (h->size_word & TK_BLOCK_IN_USE) && !(h->size_word & TK_BLOCK_PADDING);
}

uint64_t mapped_give_back(TKChunk *c, void *block) {
  TKBlockHeader *h = block_header(block);
  const uint64_t whole = whole_of(h);
  h->size_word &= ~uint64_t(TK_BLOCK_IN_USE);
  HeaderMaps *m = maps_of(c);
  set_bit(m->free, slot_of(c, reinterpret_cast<char *>(h)));
  hint_add(c, static_cast<int64_t>(whole));
  join_following(c, m, h);
  return whole;
}

bool mapped_grow(TKChunk *c, void *block, uint64_t usable, uint64_t *freed) {
  TKBlockHeader *h = block_header(block);
  const uint64_t need = block_whole_size(usable);
  const uint64_t cur = whole_of(h);
  if (cur >= need) return true;
  char *base = reinterpret_cast<char *>(h);
  char *end = chunk_end(c);
  uint64_t avail = cur;
  while (avail < need && base + avail < end) {
    const TKBlockHeader *n = header_at(base + avail);
    if (n->size_word & kBusy) break;
    avail += whole_of(n);
  }
  if (avail < need) return false;
  HeaderMaps *m = maps_of(c);
  for (char *q = base + cur; q < base + avail; q += whole_of(header_at(q))) {
    const uint64_t i = slot_of(c, q);
    clear_bit(m->starts, i);
    clear_bit(m->free, i);
  }
  uint64_t joined;
  if (avail - need >= kMinWhole) {
    h->size_word = need | TK_BLOCK_IN_USE;
    new_free_block(c, m, base + need, avail - need);
    joined = need - cur;
  } else {
    h->size_word = avail | TK_BLOCK_IN_USE;
    joined = avail - cur;
  }
  hint_add(c, -static_cast<int64_t>(joined));
  *freed -= joined;
  return true;
}

// ---- The index by address ---------------------------------------------------

namespace {

// The position of the first chunk whose address is above a.
uint64_t upper_bound(const ChunkIndex *x, const void *a) {
  uint64_t lo = 0, hi = x->count;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (static_cast<const void *>(x->chunks[mid]) <= a)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

bool index_add(Kernel *k, ChunkIndex *x, TKChunk *c) {
  if (x->count == x->room) {
    const uint64_t room = x->room ? 2 * x->room : 16;
    auto *grown = static_cast<TKChunk **>(area_alloc(k, AREA_TKM, room * sizeof(TKChunk *)));
    if (!grown) return false;
    if (x->count) memcpy(grown, x->chunks, x->count * sizeof(TKChunk *));
    area_free(k, x->chunks);
    x->chunks = grown;
    x->room = room;
  }
  const uint64_t at = upper_bound(x, c);
  memmove(x->chunks + at + 1, x->chunks + at, (x->count - at) * sizeof(TKChunk *));
  x->chunks[at] = c;
  x->count += 1;
  return true;
}

TKChunk *index_find(const ChunkIndex *x, const void *a) {
  const uint64_t at = upper_bound(x, a);
  if (at == 0) return nullptr;
  TKChunk *c = x->chunks[at - 1];
  const char *p = static_cast<const char *>(a);
  const char *base = reinterpret_cast<const char *>(c);
  return p >= base + TK_CHUNK_HEADER_SIZE && p < base + c->size ? c : nullptr;
}

void index_drop(Kernel *k, ChunkIndex *x) {
  area_free(k, x->chunks);
  *x = ChunkIndex{};
}

}  // namespace zyn::qkrn

// Pools: ordinary pools (blocks with 16-byte headers tiling 64 KiB chunks,
// large blocks page-aligned on dedicated chunks) and cell pools (one cell
// size fixed by the first allocation, cells with no headers). Chunks are
// charged to the memory budget and unmapped only when the pool goes.
//
// Words 11-17 of a pool change only under the pool's lock. For a cell pool
// word 14 is total - cell size * cells in use.
#include "kernel.h"

#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace zyn::qkrn {

namespace {

// Private mark (u32 at byte 28) of a chunk that holds cells. Never a
// multiple of 16, so never a free-bytes hint of a block chunk.
constexpr uint32_t kCellChunk = 0xCE11CE11u;

inline bool cell_pool(const Pool *p) { return p->pub.flags & TK_POOL_CELLS; }

void pool_lock(Pool *p) {
  if (p->pub.lock) {
    mutex_acquire(p->pub.lock);
    return;
  }
  for (;;) {
    uint64_t expected = 0;
    if (cas(p->pub.lock_count, expected, uint64_t(1))) return;
    sched_yield();
  }
}

void pool_unlock(Pool *p) {
  if (p->pub.lock)
    mutex_release(p->pub.lock);
  else
    __atomic_sub_fetch(&p->pub.lock_count, 1, __ATOMIC_ACQ_REL);
}

void note_peak(Pool *p) {
  uint64_t used = p->pub.total_bytes - p->pub.free_bytes;
  if (used > p->pub.peak_bytes) p->pub.peak_bytes = used;
}

// A new chunk joins the pool's list and index; false (the chunk unmapped)
// when the index cannot grow.
bool link_chunk(Pool *p, TKChunk *c) {
  if (!index_add(p->k, &p->index, c)) {
    chunk_unmap(p->k, c, true);
    return false;
  }
  c->next = static_cast<TKChunk *>(p->pub.first_chunk);
  store(p->pub.first_chunk, static_cast<void *>(c));
  p->pub.total_bytes += c->size;
  p->pub.chunk_count += 1;
  return true;
}

// An ordinary chunk of the pool (one with header maps).
inline bool mapped_chunk(const TKChunk *c) { return c->reserved != kCellChunk && !(c->flags & TK_CHUNK_DEDICATED); }

uint64_t dedicated_size(uint64_t usable) { return page_size() + round_up(round_up(usable, 16), page_size()); }

// A block for an ordinary pool, or a dedicated block of a cell pool.
void *take_block(Pool *p, uint64_t usable, bool only_dedicated) {
  uint64_t whole = block_whole_size(usable);
  bool dedicated = only_dedicated || block_needs_dedicated(usable) || !mapped_block_fits(whole);
  for (TKChunk *c = static_cast<TKChunk *>(p->pub.first_chunk); c; c = c->next) {
    if (c->reserved == kCellChunk || !!(c->flags & TK_CHUNK_DEDICATED) != dedicated) continue;
    if (dedicated) {
      if (void *b = chunk_take(c, whole, &p->pub.free_bytes)) return b;
    } else if (c->reserved >= whole) {
      if (void *b = mapped_take(c, whole, &p->pub.free_bytes)) return b;
    }
  }
  TKChunk *c = chunk_map(p->k, dedicated ? dedicated_size(usable) : kChunkSize, p, dedicated, true);
  if (!c) return nullptr;
  if (dedicated)
    chunk_format_dedicated(c);
  else
    chunk_format_mapped(c);
  if (!link_chunk(p, c)) return nullptr;
  p->pub.free_bytes += c->reserved;
  return dedicated ? chunk_take(c, whole, &p->pub.free_bytes) : mapped_take(c, whole, &p->pub.free_bytes);
}

// A free cell carries, in its second word, a mark derived from its address
// (cells are at least 16 bytes). A cell given back while it carries the mark
// is looked for on the free list, and refused when it is there: a double free
// would otherwise hand the same cell out twice. A live cell whose data
// happens to match the mark costs one walk of the list, nothing more.
constexpr uintptr_t kFreeCellMark = 0xF7EEC311F7EEC311u;

void mark_free_cell(void *cell, void *next) {
  void **w = static_cast<void **>(cell);
  w[0] = next;
  w[1] = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(cell) ^ kFreeCellMark);
}

bool cell_is_free(const Pool *p, void *cell) {
  void **w = static_cast<void **>(cell);
  if (reinterpret_cast<uintptr_t>(w[1]) != (reinterpret_cast<uintptr_t>(cell) ^ kFreeCellMark)) return false;
  for (void *f = p->free_cells; f; f = *static_cast<void **>(f))
    if (f == cell) return true;
  return false;
}

void cell_free_bytes(Pool *p) { p->pub.free_bytes = p->pub.total_bytes - p->pub.cell_size * p->pub.cells_in_use; }

void *take_cell(Pool *p) {
  if (!p->free_cells) {
    uint64_t cs = p->pub.cell_size;
    TKChunk *c;
    if (cs >= TK_LARGE_BLOCK) {
      // A large cell gets a chunk of its own, page-aligned at chunk + page.
      c = chunk_map(p->k, dedicated_size(cs), p, true, true);
      if (!c) return nullptr;
      c->reserved = kCellChunk;
      p->free_cells = reinterpret_cast<char *>(c) + page_size();
      mark_free_cell(p->free_cells, nullptr);
    } else {
      uint64_t size = kChunkSize < TK_CHUNK_HEADER_SIZE + cs ? round_up(TK_CHUNK_HEADER_SIZE + cs, page_size())
                                                             : kChunkSize;
      c = chunk_map(p->k, size, p, false, true);
      if (!c) return nullptr;
      c->reserved = kCellChunk;
      char *first = reinterpret_cast<char *>(c) + TK_CHUNK_HEADER_SIZE;
      uint64_t n = (size - TK_CHUNK_HEADER_SIZE) / cs;
      for (uint64_t i = n; i-- > 0;) {
        void *cell = first + i * cs;
        mark_free_cell(cell, p->free_cells);
        p->free_cells = cell;
      }
    }
    if (!link_chunk(p, c)) {
      p->free_cells = nullptr;
      return nullptr;
    }
  }
  void *cell = p->free_cells;
  p->free_cells = *static_cast<void **>(cell);
  static_cast<void **>(cell)[0] = nullptr;
  static_cast<void **>(cell)[1] = nullptr;
  return cell;
}

// The chunk of this pool that holds the address, or null.
TKChunk *chunk_holding(Pool *p, const void *a) { return index_find(&p->index, a); }

// The chunk of an in-use block of an ordinary pool or a dedicated block of
// this pool, or null. Nothing is read through the pointer until its chunk is
// found among the pool's own chunks by address; the block must then be one
// of the headers that tile that chunk (in an ordinary chunk, one its map of
// headers holds; in a dedicated one, walked from its start), so a header
// forged inside a block's data, or a word that merely names the chunk, is
// never taken for a block.
TKChunk *block_of(Pool *p, void *block) {
  if (reinterpret_cast<uintptr_t>(block) & 15) return nullptr;
  TKChunk *c = chunk_holding(p, block);
  if (!c || c->reserved == kCellChunk) return nullptr;
  if (mapped_chunk(c)) return mapped_block_in_use(c, block) ? c : nullptr;
  char *want = static_cast<char *>(block) - TK_BLOCK_HEADER_SIZE;
  char *at = reinterpret_cast<char *>(c) + TK_CHUNK_HEADER_SIZE;
  char *end = reinterpret_cast<char *>(c) + c->size;
  while (at < want) {
    uint64_t whole = reinterpret_cast<TKBlockHeader *>(at)->size_word & ~uint64_t(TK_BLOCK_FLAGS);
    if (whole < 2 * TK_BLOCK_HEADER_SIZE || whole > static_cast<uint64_t>(end - at)) return nullptr;
    at += whole;
  }
  if (at != want) return nullptr;
  const TKBlockHeader *h = reinterpret_cast<const TKBlockHeader *>(at);
  return h->chunk == c && (h->size_word & TK_BLOCK_IN_USE) && !(h->size_word & TK_BLOCK_PADDING) ? c : nullptr;
}

// Gives back an in-use block of chunk c.
uint64_t give_back(TKChunk *c, void *block) {
  return mapped_chunk(c) ? mapped_give_back(c, block) : block_give_back(block);
}

// Allocation under the pool's lock; no rules, no counters.
void *alloc_locked(Pool *p, uint64_t size, bool zero) {
  if (size == 0) size = 1;
  if (size > (uint64_t(1) << 44)) return nullptr;
  void *b;
  uint64_t usable;
  if (cell_pool(p)) {
    if (p->pub.cell_size == 0) p->pub.cell_size = round_up(size, 16);
    if (size <= p->pub.cell_size) {
      b = take_cell(p);
      if (!b) return nullptr;
      p->pub.cells_in_use += 1;
      usable = p->pub.cell_size;
    } else {
      b = take_block(p, size, true);
      if (!b) return nullptr;
      p->pub.blocks_in_use += 1;
      usable = block_usable(b);
    }
    cell_free_bytes(p);
  } else {
    b = take_block(p, size, false);
    if (!b) return nullptr;
    p->pub.blocks_in_use += 1;
    usable = block_usable(b);
  }
  note_peak(p);
  if (zero) memset(b, 0, usable);
  return b;
}

// Frees under the pool's lock; false when block is not one of ours in use.
bool free_locked(Pool *p, void *block) {
  if (cell_pool(p)) {
    TKChunk *c = chunk_holding(p, block);
    if (!c) return false;
    if (c->reserved == kCellChunk) {
      char *first = reinterpret_cast<char *>(c) + ((c->flags & TK_CHUNK_DEDICATED) ? page_size() : TK_CHUNK_HEADER_SIZE);
      uint64_t off = static_cast<uint64_t>(static_cast<char *>(block) - first);
      if (static_cast<char *>(block) < first || off % p->pub.cell_size != 0) return false;
      // The tail of a chunk too short for a whole cell holds no cell.
      if (static_cast<char *>(block) + p->pub.cell_size > reinterpret_cast<char *>(c) + c->size) return false;
      if (cell_is_free(p, block)) return false;
      mark_free_cell(block, p->free_cells);
      p->free_cells = block;
      p->pub.cells_in_use -= 1;
      cell_free_bytes(p);
      return true;
    }
    TKChunk *d = block_of(p, block);
    if (!d) return false;
    give_back(d, block);
    p->pub.blocks_in_use -= 1;
    cell_free_bytes(p);
    return true;
  }
  TKChunk *c = block_of(p, block);
  if (!c) return false;
  p->pub.free_bytes += give_back(c, block);
  p->pub.blocks_in_use -= 1;
  return true;
}

// Usable size of an in-use block or cell.
uint64_t usable_of(Pool *p, void *block) {
  if (cell_pool(p)) {
    TKChunk *c = chunk_holding(p, block);
    if (c && c->reserved == kCellChunk) return p->pub.cell_size;
  }
  return block_usable(block);
}

void nomem_abort(Kernel *k) {
  if (!(load(k->stats.flags) & TK_STATS_ABORT_NOMEM)) return;
  if (void (*r)(void) = load(k->thread_block.nomem_routine)) r();
  signal(SIGABRT, SIG_DFL);
  abort();
}

void *pool_allocate(TKPool *pp, uint64_t size, uint32_t flags) {
  if (!is_object(pp, TK_KIND_POOL)) return nullptr;
  Pool *p = reinterpret_cast<Pool *>(pp);
  Kernel *k = p->k;
  void *b = nullptr;
  if (!fail_hit(k, FAIL_ALLOC, p->pub.name)) {
    pool_lock(p);
    b = alloc_locked(p, size, (flags | p->pub.flags) & TK_POOL_ZERO_FILL);
    pool_unlock(p);
  }
  if (!b) {
    nomem_abort(k);
    return nullptr;
  }
  if (load(k->stats.flags) & TK_STATS_COUNTING) add(k->stats.pool_allocations, uint64_t(1));
  return b;
}

TKStatus pool_free(TKPool *pp, void *block, uint64_t) {
  if (!is_object(pp, TK_KIND_POOL)) return TK_E_INVALID;
  if (!block) return TK_OK;
  Pool *p = reinterpret_cast<Pool *>(pp);
  pool_lock(p);
  bool ok = free_locked(p, block);
  pool_unlock(p);
  if (!ok) return TK_E_INVALID;
  if (load(p->k->stats.flags) & TK_STATS_COUNTING) add(p->k->stats.pool_frees, uint64_t(1));
  return TK_OK;
}

void *pool_reallocate(TKPool *pp, void *block, uint64_t size, uint32_t flags) {
  if (!is_object(pp, TK_KIND_POOL)) return nullptr;
  Pool *p = reinterpret_cast<Pool *>(pp);
  Kernel *k = p->k;
  if (fail_hit(k, FAIL_REALLOC, p->pub.name)) return nullptr;
  if (!block) return pool_allocate(pp, size, flags);
  bool zero = (flags | p->pub.flags) & TK_ALLOC_ZERO;
  if (size == 0) size = 1;
  pool_lock(p);
  uint64_t old = usable_of(p, block);
  void *result = nullptr;
  if (size <= old) {
    result = block;
  } else if (!cell_pool(p) && (mapped_chunk(block_header(block)->chunk)
                                   ? mapped_grow(block_header(block)->chunk, block, size, &p->pub.free_bytes)
                                   : block_grow(block, size, &p->pub.free_bytes))) {
    note_peak(p);
    if (zero) memset(static_cast<char *>(block) + old, 0, block_usable(block) - old);
    result = block;
  } else {
    void *nb = alloc_locked(p, size, zero);
    if (nb) {
      if (!(flags & TK_REALLOC_NO_COPY)) memcpy(nb, block, old);
      free_locked(p, block);
      result = nb;
    }
  }
  pool_unlock(p);
  if (!result) nomem_abort(k);
  return result;
}

TKStatus pool_info(TKPool *pp, uint32_t request, uint64_t out[3]) {
  if (!is_object(pp, TK_KIND_POOL) || !out) return TK_E_INVALID;
  Pool *p = reinterpret_cast<Pool *>(pp);
  pool_lock(p);
  out[0] = out[1] = out[2] = 0;
  if (request & TK_POOL_INFO_TOTAL) out[0] = p->pub.total_bytes;
  if (request & TK_POOL_INFO_FREE) out[1] = p->pub.free_bytes;
  if (request & TK_POOL_INFO_BLOCKS) out[2] = p->pub.blocks_in_use;
  pool_unlock(p);
  return TK_OK;
}

TKStatus pool_release(TKPool *pp) {
  if (!is_object(pp, TK_KIND_POOL)) return TK_E_INVALID;
  Pool *p = reinterpret_cast<Pool *>(pp);
  Kernel *k = p->k;
  mutex_acquire(k->stats.pool_list_lock);
  for (TKPool **pp2 = &k->stats.first_pool; *pp2; pp2 = &(*pp2)->next_pool) {
    if (*pp2 == pp) {
      store(*pp2, pp->next_pool);
      break;
    }
  }
  mutex_release(k->stats.pool_list_lock);
  pool_lock(p);
  TKChunk *c = static_cast<TKChunk *>(p->pub.first_chunk);
  store(p->pub.first_chunk, static_cast<void *>(nullptr));
  p->pub.total_bytes = p->pub.free_bytes = p->pub.chunk_count = 0;
  p->pub.blocks_in_use = p->pub.cells_in_use = 0;
  p->free_cells = nullptr;
  pool_unlock(p);
  index_drop(k, &p->index);
  while (c) {
    TKChunk *next = c->next;
    chunk_unmap(k, c, true);
    c = next;
  }
  if (p->pub.lock) p->pub.lock->release(p->pub.lock);
  p->pub.lock = nullptr;
  drop_name(k, &p->pub.name);
  record_free(k, p);
  return TK_OK;
}

}  // namespace

Pool *pool_make(Kernel *k, uint32_t flags, const char *name) {
  Pool *p = static_cast<Pool *>(record_alloc(k, TK_KIND_POOL, sizeof(Pool)));
  if (!p) return nullptr;
  p->k = k;
  if (!set_name(k, &p->pub.name, name)) {
    record_free(k, p);
    return nullptr;
  }
  if (!(flags & TK_POOL_NO_LOCK)) {
    Mutex *m = mutex_make(k, name);
    if (!m) {
      drop_name(k, &p->pub.name);
      record_free(k, p);
      return nullptr;
    }
    p->pub.lock = &m->pub;
  }
  p->pub.flags = flags;
  p->pub.release = pool_release;
  p->pub.allocate = pool_allocate;
  p->pub.free = pool_free;
  p->pub.reallocate = pool_reallocate;
  p->pub.info = pool_info;
  // Linked last on the kernel pool list.
  mutex_acquire(k->stats.pool_list_lock);
  TKPool **tail = &k->stats.first_pool;
  while (*tail) tail = &(*tail)->next_pool;
  store(*tail, &p->pub);
  mutex_release(k->stats.pool_list_lock);
  return p;
}

TKPool *create_pool(TKHandle *h, const TKPoolAttr *attr, TKJournal *jnl, const char *name) {
  Kernel *k = live(h);
  if (!k) return nullptr;
  Pool *p = fail_hit(k, FAIL_POOL, name) ? nullptr : pool_make(k, attr ? attr->flags : 0, name);
  if (!p) {
    report_status(jnl, TK_E_NOMEM);
    return nullptr;
  }
  return &p->pub;
}

void nomem_report() {
  Kernel *k = current_kernel();
  if (!k) return;
  char line[256];
  int n = snprintf(line, sizeof line, "qkrn: out of memory: kernel bytes %llu, limit %lld, in use %lld\n",
                   static_cast<unsigned long long>(load(k->tracker.kernel_bytes)),
                   static_cast<long long>(load(*load(k->limit_cell))),
                   static_cast<long long>(load(*load(k->inuse_cell))));
  ssize_t w = write(2, line, static_cast<size_t>(n < 0 ? 0 : n > 255 ? 255 : n));
  mutex_acquire(k->stats.pool_list_lock);
  for (TKPool *p = k->stats.first_pool; p; p = p->next_pool) {
    n = snprintf(line, sizeof line, "qkrn:   pool %s: %llu bytes, %llu free\n", p->name ? p->name : "(no name)",
                 static_cast<unsigned long long>(p->total_bytes), static_cast<unsigned long long>(p->free_bytes));
    w = write(2, line, static_cast<size_t>(n < 0 ? 0 : n > 255 ? 255 : n));
  }
  mutex_release(k->stats.pool_list_lock);
  (void)w;
}

}  // namespace zyn::qkrn

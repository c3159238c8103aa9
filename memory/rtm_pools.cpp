// The memory sections of the rtm report: every pool of the threaded kernel
// and of the memory manager with its chunks or puddles (section 2), the
// lakes and kernel areas (section 4) and every block in use of the kernel
// pools and every allocation of the debug pools (section 6). Pools are
// summarised once, sorted by owner key, and the same summaries drive the
// detailed part, so both parts name the same pools in the same order.
//
// At detail level 0 a kernel pool or area is read under its own lock, but
// its chunks and blocks are copied out in batches and written after the
// lock is given back: writing a line may take kernel memory itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "memory_rtm.h"
#include "snapshot_internal.h"

using namespace zyn::memory;

namespace zyn::memory {
namespace {

rtm_summary_alloc_fn summary_alloc = nullptr;

constexpr int kBatch = 32;
constexpr char kRtmOceanNames[WM_OCEANS][9] = {"HOST    ", "SYSTEM  ", "TRNSIENT", "THRDSAFE"};
constexpr char kChunkLine[] = "                                %08lx  %8d";
constexpr char kPoolHead[] = "#Pool %08lx   %8d  %8d  %s ";
constexpr char kBlockLine[] = "      %08lx   %8d  %8d  %s";

// The report's "%d" and "%u" columns hold 32-bit figures; larger ones are
// clamped rather than wrapped.
int d32(uint64_t n) { return n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(n); }
unsigned u32(uint64_t n) { return clamp32(n); }
unsigned long ul(uint64_t n) { return static_cast<unsigned long>(n); }

bool cell_pool(const TKPool *kp) { return (kp->flags & TK_POOL_CELLS) != 0; }

// Takes a kernel pool's lock for a scope at detail level 0 only.
struct LevelLock {
  std::optional<KernelPoolLock> hold;
  LevelLock(TKPool *kp, int32_t level) {
    if (level == 0) hold.emplace(kp);
  }
};

struct Span {
  uint64_t address;
  uint64_t size;
};

enum class Walk { kChunks, kBlocksInUse };

// Up to kBatch chunks (a cell pool's less their header) or blocks in use,
// after skipping the first `skip` of them.
int collect(const TKPool *kp, Walk walk, uint64_t skip, Span *out) {
  int n = 0;
  uint64_t index = 0;
  const bool cells = cell_pool(kp);
  for (auto *c = static_cast<const TKChunk *>(kp->first_chunk); c && n < kBatch; c = c->next) {
    if (walk == Walk::kChunks) {
      if (index++ >= skip)
        out[n++] = {hex(c), cells && c->size >= TK_CHUNK_HEADER_SIZE ? c->size - TK_CHUNK_HEADER_SIZE : c->size};
      continue;
    }
    const char *end = reinterpret_cast<const char *>(c) + c->size;
    const char *at = reinterpret_cast<const char *>(c) + TK_CHUNK_HEADER_SIZE;
    while (at + TK_BLOCK_HEADER_SIZE <= end && n < kBatch) {
      const auto *h = reinterpret_cast<const TKBlockHeader *>(at);
      const uint64_t size = h->size_word & ~uint64_t{TK_BLOCK_FLAGS};
      if (size < TK_BLOCK_HEADER_SIZE || size > static_cast<uint64_t>(end - at)) break;  // not a block
      if ((h->size_word & TK_BLOCK_IN_USE) && index++ >= skip) out[n++] = {hex(at), size};
      at += size;
    }
  }
  return n;
}

template <class Emit>
void each_span(TKPool *kp, int32_t level, Walk walk, Emit emit) {
  if (walk == Walk::kBlocksInUse && cell_pool(kp)) return;  // cells have no headers
  Span batch[kBatch];
  for (uint64_t skip = 0;;) {
    int n;
    {
      LevelLock hold(kp, level);
      n = collect(kp, walk, skip, batch);
    }
    for (int i = 0; i < n; ++i) emit(batch[i]);
    if (n < kBatch) return;
    skip += static_cast<uint64_t>(n);
  }
}

void chunk_lines(VmLineBuffer *buffer, TKPool *kp, int32_t level) {
  each_span(kp, level, Walk::kChunks,
            [buffer](const Span &s) { bprintf(buffer, kChunkLine, ul(s.address), d32(s.size)); });
}

void block_lines(VmLineBuffer *buffer, TKPool *kp, int32_t level) {
  each_span(kp, level, Walk::kBlocksInUse, [buffer](const Span &s) {
    bprintf(buffer, kBlockLine, ul(s.address), d32(s.size), d32(s.size - TK_BLOCK_HEADER_SIZE), "");
  });
}

// The whole size of every free block of a chunk. Padding in front of a
// large block can never be handed out and is not counted, as the kernel
// does not count it.
uint64_t free_block_bytes(const TKChunk *c) {
  uint64_t bytes = 0;
  const char *end = reinterpret_cast<const char *>(c) + c->size;
  for (const char *at = reinterpret_cast<const char *>(c) + TK_CHUNK_HEADER_SIZE; at + TK_BLOCK_HEADER_SIZE <= end;) {
    const auto *h = reinterpret_cast<const TKBlockHeader *>(at);
    const uint64_t size = h->size_word & ~uint64_t{TK_BLOCK_FLAGS};
    if (size < TK_BLOCK_HEADER_SIZE || size > static_cast<uint64_t>(end - at)) break;  // not a block
    if (!(h->size_word & (TK_BLOCK_IN_USE | TK_BLOCK_PADDING))) bytes += size;
    at += size;
  }
  return bytes;
}

// A kernel pool's chunks, bytes and free bytes from a walk of its chunks.
struct KernelCounts {
  uint64_t chunks, total, free;
};
KernelCounts kernel_counts(TKPool *kp, int32_t level) {
  KernelCounts k{};
  LevelLock hold(kp, level);
  const bool cells = cell_pool(kp);
  for (auto *c = static_cast<const TKChunk *>(kp->first_chunk); c; c = c->next) {
    ++k.chunks;
    k.total += c->size;
    if (!cells) k.free += free_block_bytes(c);
  }
  if (cells) {
    const uint64_t used = kp->cell_size * kp->cells_in_use;
    k.free = k.total > used ? k.total - used : 0;
  }
  return k;
}

RtmPoolSummary *new_summary(VmLineBuffer *buffer, const void *pool) {
  void *p = summary_alloc ? summary_alloc(sizeof(RtmPoolSummary)) : malloc(sizeof(RtmPoolSummary));
  if (!p) {
    bprintf(buffer, "     No storage for the summary of pool %08lx: pool skipped", hex(pool));
    return nullptr;
  }
  auto *s = static_cast<RtmPoolSummary *>(p);
  memset(s, 0, sizeof *s);
  s->pool = const_cast<void *>(pool);
  return s;
}

// Before the first summary whose key is equal or greater: equal keys come
// out newest met first.
void insert(RtmPoolSummary **head, RtmPoolSummary *s) {
  while (*head && memcmp((*head)->key, s->key, kRtmKeyLength) < 0) head = &(*head)->next;
  s->next = *head;
  *head = s;
}

void make_key(RtmPoolSummary *s, const char *kind, const char *name) {
  snprintf(s->key, sizeof s->key, "%-4.4s %-8.8s", kind, name);
}

void kernel_only_pools(VmLineBuffer *buffer, int32_t level, RtmPoolSummary **list) {
  TKHandle *h = kernel();
  if (!h || !h->mem_stats) return;
  for (TKPool *kp = h->mem_stats->first_pool; kp; kp = kp->next_pool) {
    RtmPoolSummary *s = new_summary(buffer, kp);
    if (!s) continue;
    const KernelCounts k = kernel_counts(kp, level);
    char name[9] = {};
    if (kp->name) strncpy(name, kp->name, 8);
    make_key(s, "TK", name);
    s->puddles = d32(k.chunks);
    s->total = k.total;
    s->free = k.free;
    s->allocated = k.total > k.free ? k.total - k.free : 0;
    snprintf(s->flags, sizeof s->flags, " T%c%c ", (kp->flags & TK_POOL_ZERO_FILL) ? 'Z' : ' ',
             (kp->flags & TK_POOL_FIXED) ? 'F' : ' ');
    insert(list, s);
    bprintf(buffer, "TK   %-8s %4d        1K      1K %9u %9u %9u %s %08lx %s", name, s->puddles, u32(s->total),
            u32(s->allocated), u32(s->free), s->flags, hex(kp), "");
    chunk_lines(buffer, kp, level);
  }
}

uint64_t tracked_bytes(MemoryPool *pool) {
  uint64_t n = 0;
  if (const VmDebugBlock *b = debug_block(pool))
    for (const VmAllocRecord *r = b->live; r; r = r->next) n += r->real_size;
  return n;
}

void summarise(RtmPoolSummary *s, MemoryPool *pool, int32_t level) {
  char owner[9];
  owner_name(pool, owner);
  make_key(s, task_owned(pool) ? "TASK" : "REB", owner);
  s->isa_kib = d32(pool->initial_size >> 10);
  s->osa_kib = d32(pool->secondary_size >> 10);
  const bool debug = debug_block(pool) != nullptr;
  if (kernel_storage(pool)) {
    const KernelCounts k = kernel_counts(pool->kernel_pool, level);
    s->puddles = d32(k.chunks);
    s->total = k.total;
    s->free = k.free;
    s->allocated = debug ? tracked_bytes(pool) : (k.total > k.free ? k.total - k.free : 0);
    s->flags[0] = debug ? 'D' : ' ';
    s->flags[1] = 'T';
    s->flags[2] = (pool->flags & WM_ZERO) ? 'Z' : ' ';
    s->flags[3] = pool->cell_size ? 'F' : ' ';
    s->flags[4] = (pool->flags & WM_NOFRE) ? 'N' : ' ';
    return;
  }
  const PoolFigures f = pool_figures(pool);
  s->puddles = d32(f.puddles);
  s->total = f.total;
  s->free = f.free;
  s->allocated = f.allocated;
  flag_letters(pool, ' ', s->flags);
}

void supervisor_pools(VmLineBuffer *buffer, int32_t level, RtmPoolSummary **list) {
  for (MemoryPool *p = vmg()->all_pools; p; p = p->next_pool) {
    RtmPoolSummary *s = new_summary(buffer, p);
    if (!s) continue;
    summarise(s, p, level);
    insert(list, s);
  }
  for (const RtmPoolSummary *s = *list; s; s = s->next) {
    auto *pool = static_cast<MemoryPool *>(s->pool);
    char label[VM_CID_LINE_BYTES];
    label[0] = '\0';
    if (const VmDebugBlock *b = debug_block(pool)) first_label_line(&b->creator, label);
    bprintf(buffer, "%s %4d   %6dK %6dK %9u %9u %9u %s %08lx %s", s->key, s->puddles, s->isa_kib, s->osa_kib,
            u32(s->total), u32(s->allocated), u32(s->free), s->flags, hex(pool), label);
    if (kernel_storage(pool)) {
      chunk_lines(buffer, pool->kernel_pool, level);
      continue;
    }
    for (const Puddle *d = pool->puddles; d; d = d->next) bprintf(buffer, kChunkLine, hex(d->address), d32(d->length));
  }
}

// The key lines of section 6: an empty line and the key's own line before
// the first summary and whenever the key differs from the one before.
class KeyLines {
 public:
  explicit KeyLines(const char *format) : format_(format) {}
  void write(VmLineBuffer *buffer, const char *key) {
    if (first_ || memcmp(previous_, key, kRtmKeyLength) != 0) {
      bprintf(buffer, "%s", "");
      bprintf(buffer, format_, key);
    }
    first_ = false;
    memcpy(previous_, key, kRtmKeyLength);
  }

 private:
  const char *format_;
  char previous_[kRtmKeyLength];
  bool first_ = true;
};

void kernel_detail(VmLineBuffer *buffer, int32_t level, RtmPoolSummary *list) {
  KeyLines keys("#%-13s");
  while (RtmPoolSummary *s = list) {
    list = s->next;
    keys.write(buffer, s->key);
    auto *kp = static_cast<TKPool *>(s->pool);
    bprintf(buffer, kPoolHead, hex(kp), d32(s->total), d32(s->allocated), "");
    block_lines(buffer, kp, level);
    bprintf(buffer, "%s", "");
    free(s);
  }
}

void debug_allocations(VmLineBuffer *buffer, MemoryPool *pool) {
  pool_lock(pool);
  for (const VmAllocRecord *r = debug_block(pool)->live; r; r = r->next) {
    char label[VM_CID_LINE_BYTES];
    label[0] = '\0';
    if (r->history) first_label_line(&r->history->caller, label);
    bprintf(buffer, kBlockLine, hex(r->block), d32(r->block_size), d32(r->user_length), label);
  }
  pool_unlock(pool);
}

void supervisor_detail(VmLineBuffer *buffer, int32_t level, RtmPoolSummary *list) {
  KeyLines keys("#%s");
  while (RtmPoolSummary *s = list) {
    list = s->next;
    keys.write(buffer, s->key);
    auto *pool = static_cast<MemoryPool *>(s->pool);
    // A pool deleted since section 2 is named by its key line only.
    if (on_pool_list(pool)) {
      if (const VmDebugBlock *b = debug_block(pool)) {
        char label[VM_CID_LINE_BYTES];
        first_label_line(&b->creator, label);
        bprintf(buffer, kPoolHead, hex(pool), d32(s->total), d32(s->allocated), label);
        debug_allocations(buffer, pool);
      } else {
        bprintf(buffer, kPoolHead, hex(pool), d32(s->total), d32(s->allocated), "");
        if (kernel_storage(pool)) block_lines(buffer, pool->kernel_pool, level);
      }
    }
    bprintf(buffer, "%s", "");
    free(s);
  }
}

struct AreaChunk {
  uint64_t address, size, free;
  bool has_free;
};

// One area's chunks in batches, each read under the area's lock at level 0.
void area_lines(VmLineBuffer *buffer, TKArea *area, int32_t level) {
  char name[9] = {};
  if (area->name) strncpy(name, area->name, 8);
  AreaChunk batch[kBatch];
  for (uint64_t skip = 0;;) {
    int n = 0;
    {
      std::optional<KernelAreaLock> hold;
      if (level == 0) hold.emplace(area);
      uint64_t index = 0;
      for (auto *c = static_cast<const TKChunk *>(area->first_chunk); c && n < kBatch; c = c->next) {
        if (index++ < skip) continue;
        const ChunkFree f = chunk_free(c);
        batch[n++] = {hex(c), c->size, f.bytes, f.count != 0};
      }
    }
    for (int i = 0; i < n; ++i)
      bprintf(buffer, " %c  %08lx  %8d %8d %8s", batch[i].has_free ? 'P' : 'F', ul(batch[i].address),
              d32(batch[i].size), d32(batch[i].free), name);
    if (n < kBatch) return;
    skip += static_cast<uint64_t>(n);
  }
}

// True when the oceans hold one lake in all and it is one free drop: the
// supervisor's lakes then tell nothing the kernel's lines do not.
bool single_lake() {
  const Lake *only = nullptr;
  int lakes = 0;
  for (uint32_t i = 0; i < WM_OCEANS; ++i)
    for (const Lake *first : {ocean(i)->first_partial, ocean(i)->first_full})
      for (const Lake *l = first; l; l = l->next) {
        only = l;
        if (++lakes > 1) return false;
      }
  return lakes == 1 && !only->next && only->drops && !only->drops->next;
}

}  // namespace
}  // namespace zyn::memory

extern "C" {

RtmSummaries rtmpools(VmLineBuffer *buffer, int32_t level) {
  RtmSummaries lists{};
  kernel_only_pools(buffer, level, &lists.kernel);
  if (memory_ready()) supervisor_pools(buffer, level, &lists.supervisor);
  return lists;
}

void rtmdetail(VmLineBuffer *buffer, int32_t level, RtmSummaries summaries) {
  kernel_detail(buffer, level, summaries.kernel);
  supervisor_detail(buffer, level, summaries.supervisor);
}

void rtmlake(VmLineBuffer *buffer, int32_t level) {
  if (memory_ready() && vmg()->oceans && !single_lake()) {
    for (uint32_t i = 0; i < WM_OCEANS; ++i) {
      const Ocean *o = ocean(i);
      for (const Lake *first : {o->first_partial, o->first_full})
        for (const Lake *l = first; l; l = l->next)
          bprintf(buffer, " %c  %08lx  %8d %8d %8s", first == o->first_partial ? 'P' : 'F', hex(l->base),
                  d32(l->size), d32(l->free), kRtmOceanNames[i]);
    }
  }
  for (TKArea *a = first_kernel_area(); a; a = a->next) area_lines(buffer, a, level);
}

void rtm_set_summary_allocator(rtm_summary_alloc_fn allocate) { summary_alloc = allocate; }

}  // extern "C"

// Pools and the memory budget: the chunk and block format walked from the
// chunk headers, large blocks, cell pools, zero-fill, reallocate, info,
// release, the memory limit and the allocation fail rules.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "kernel_fixture.h"

using namespace qkrntest;

namespace {

uint64_t page() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

TKBlockHeader *header(void *block) { return reinterpret_cast<TKBlockHeader *>(static_cast<char *>(block) - 16); }

// Walks an ordinary pool the way a diagnostic reader does and checks the
// format's invariants; returns the in-use blocks found.
std::set<void *> walk(TKPool *p) {
  std::set<void *> in_use;
  uint64_t total = 0, chunks = 0, free_bytes = 0;
  for (TKChunk *c = static_cast<TKChunk *>(p->first_chunk); c; c = c->next) {
    ++chunks;
    total += c->size;
    EXPECT_EQ(p, c->owner);
    EXPECT_EQ(0u, c->size % page());
    char *base = reinterpret_cast<char *>(c);
    char *at = base + TK_CHUNK_HEADER_SIZE;
    bool first = true;
    while (at < base + c->size) {
      TKBlockHeader *h = reinterpret_cast<TKBlockHeader *>(at);
      uint64_t size = h->size_word & ~uint64_t(TK_BLOCK_FLAGS);
      EXPECT_EQ(c, h->chunk);
      EXPECT_EQ(0u, size % 16);
      EXPECT_GE(size, 32u);
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(at + 16) % 16);
      if (c->flags & TK_CHUNK_DEDICATED) {
        if (first) {
          EXPECT_TRUE(h->size_word & TK_BLOCK_PADDING);
          EXPECT_FALSE(h->size_word & TK_BLOCK_IN_USE);
        } else {
          EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(at + 16) % page());
        }
      }
      if (h->size_word & TK_BLOCK_IN_USE) in_use.insert(at + 16);
      else if (!(h->size_word & TK_BLOCK_PADDING)) free_bytes += size;
      at += size;
      first = false;
    }
    EXPECT_EQ(base + c->size, at) << "blocks tile the chunk exactly";
  }
  EXPECT_EQ(p->total_bytes, total);
  EXPECT_EQ(p->chunk_count, chunks);
  EXPECT_EQ(p->blocks_in_use, in_use.size());
  EXPECT_EQ(p->free_bytes, free_bytes);
  EXPECT_GE(p->peak_bytes, p->total_bytes - p->free_bytes);
  return in_use;
}

class qkrnPools : public KernelTest {
 protected:
  TKPool *make(uint32_t flags, const char *name = "test pool") {
    TKPoolAttr attr{};
    attr.flags = flags;
    TKPool *p = h->create_pool(h, &attr, nullptr, name);
    EXPECT_NE(nullptr, p);
    return p;
  }
  int64_t inuse() {
    int64_t v = 0;
    uint64_t len = 8;
    h->registry_read(h, U"host.tkm.meminuse", 17, TK_REG_INT, &v, &len);
    return v;
  }
};

TEST_F(qkrnPools, OrdinaryBlocksTileTheirChunks) {
  TKPool *p = make(0);
  EXPECT_EQ(TK_KIND_POOL, p->kind);
  EXPECT_NE(nullptr, p->lock);
  EXPECT_EQ(nullptr, p->first_chunk);  // no chunk until the first block
  std::vector<void *> blocks;
  const uint64_t sizes[] = {0, 1, 15, 16, 17, 100, 4000, 30000, 65535, 70000, 200000, 24};
  for (uint64_t s : sizes) {
    void *b = p->allocate(p, s, 0);
    ASSERT_NE(nullptr, b) << s;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b) % 16);
    uint64_t usable = (header(b)->size_word & ~uint64_t(7)) - 16;
    EXPECT_GE(usable, s ? s : 1);
    memset(b, 0x5A, s);
    if (s >= 65536) {
      EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b) % page()) << "large blocks are page-aligned";
      EXPECT_TRUE(header(b)->chunk->flags & TK_CHUNK_DEDICATED);
    }
    blocks.push_back(b);
  }
  EXPECT_EQ(std::set<void *>(blocks.begin(), blocks.end()), walk(p));
  // Free every other block; the walk still tiles and the counts follow.
  for (size_t i = 0; i < blocks.size(); i += 2) EXPECT_EQ(TK_OK, p->free(p, blocks[i], 0));
  std::set<void *> left;
  for (size_t i = 1; i < blocks.size(); i += 2) left.insert(blocks[i]);
  EXPECT_EQ(left, walk(p));
  // Freed space is used again.
  void *again = p->allocate(p, 16, 0);
  EXPECT_TRUE(again == blocks[0] || again == blocks[2] || again == blocks[4]);
  EXPECT_EQ(TK_OK, p->release(p));
}

TEST_F(qkrnPools, FreeChecksTheBlock) {
  TKPool *p = make(0);
  TKPool *q = make(0, "other");
  void *b = p->allocate(p, 64, 0);
  void *c = q->allocate(q, 64, 0);
  EXPECT_EQ(TK_OK, p->free(p, nullptr, 0));
  EXPECT_EQ(TK_E_INVALID, p->free(p, c, 0));       // another pool's block
  EXPECT_EQ(TK_E_INVALID, p->free(p, static_cast<char *>(b) + 8, 0));
  EXPECT_EQ(TK_OK, p->free(p, b, 64));              // the length is ignored
  EXPECT_EQ(TK_E_INVALID, p->free(p, b, 0));       // already free
  walk(p);
  p->release(p);
  q->release(q);
}

// Frees of pointers that are not in-use blocks of the pool: each answers
// 0x803FC003 without reading through the pointer first, without following a
// header forged in a block's data, and leaves the pool's format intact. A
// free that faulted or never came back would end the child process with a
// signal (the alarm bounds a loop).
struct BadFree {
  const char *name;
  // Makes the pointer to free, given the pool and one of its in-use blocks
  // of 256 bytes (which it may write into).
  void *(*make)(TKPool *p, char *block);
};

void *unmapped_page() {
  static void *page_ = mmap(nullptr, page(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page_;
}

// A forged header: `chunk` and `size_word` just in front of the pointer.
void *forged(char *at, void *chunk, uint64_t size_word) {
  TKBlockHeader h{static_cast<TKChunk *>(chunk), size_word};
  memcpy(at, &h, sizeof h);
  return at + 16;
}

const BadFree kBadFrees[] = {
    {"ForeignWordBeforeNamesUnmappedMemory",
     [](TKPool *, char *) -> void * {
       alignas(16) static char foreign[64];
       return forged(foreign, unmapped_page(), 0x41 | TK_BLOCK_IN_USE);
     }},
    {"InteriorHeaderOfSizeZeroNamingTheRealChunk",
     [](TKPool *, char *b) { return forged(b + 64, header(b)->chunk, TK_BLOCK_IN_USE); }},
    {"InteriorHeaderThatLooksInUse",
     [](TKPool *, char *b) { return forged(b + 64, header(b)->chunk, 64 | TK_BLOCK_IN_USE); }},
    {"InteriorPointerBehindAnUntouchedBlock", [](TKPool *, char *b) -> void * { return b + 128; }},
    {"PaddingOfADedicatedChunk",
     [](TKPool *p, char *) -> void * {
       char *big = static_cast<char *>(p->allocate(p, 100000, 0));
       return reinterpret_cast<char *>(header(big)->chunk) + TK_CHUNK_HEADER_SIZE + 16;
     }},
    {"ChunkHeaderItself",
     [](TKPool *, char *b) -> void * { return reinterpret_cast<char *>(header(b)->chunk) + 16; }},
};

class qkrnBadFree : public qkrnPools, public testing::WithParamInterface<BadFree> {};

TEST_P(qkrnBadFree, IsRefusedAndChangesNothing) {
  TKPool *p = make(0);
  char *before = static_cast<char *>(p->allocate(p, 100, 0));
  char *b = static_cast<char *>(p->allocate(p, 256, 0));
  char *after = static_cast<char *>(p->allocate(p, 100, 0));
  ASSERT_TRUE(before && b && after);
  void *bad = GetParam().make(p, b);
  EXPECT_EXIT(
      {
        alarm(30);
        const TKStatus rc = p->free(p, bad, 0);
        const std::set<void *> blocks = walk(p);
        const bool kept = blocks.count(before) && blocks.count(b) && blocks.count(after);
        _exit(rc == TK_E_INVALID && kept && !testing::Test::HasFailure() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(TK_OK, p->free(p, b, 0));
  EXPECT_EQ(TK_OK, p->free(p, before, 0));
  EXPECT_EQ(TK_OK, p->free(p, after, 0));
  EXPECT_EQ(TK_OK, p->release(p));
}

INSTANTIATE_TEST_SUITE_P(Pools, qkrnBadFree, testing::ValuesIn(kBadFrees),
                         [](const testing::TestParamInfo<BadFree> &i) { return std::string(i.param.name); });

TEST_F(qkrnPools, ZeroFillAndReallocate) {
  TKPool *p = make(0);
  char *a = static_cast<char *>(p->allocate(p, 200, 0));
  memset(a, 0x77, 200);
  p->free(p, a, 0);
  char *z = static_cast<char *>(p->allocate(p, 200, TK_ALLOC_ZERO));
  ASSERT_EQ(a, z);  // the same space, handed out zeroed
  for (int i = 0; i < 200; ++i) ASSERT_EQ(0, z[i]);
  memset(z, 0x11, 200);
  // Growing into the free space behind the block keeps it in place.
  char *g = static_cast<char *>(p->reallocate(p, z, 1000, TK_ALLOC_ZERO));
  ASSERT_EQ(z, g);
  EXPECT_EQ(0x11, g[199]);
  for (int i = 208; i < 1000; ++i) ASSERT_EQ(0, g[i]) << i;
  // A neighbour in use forces a move; the contents follow.
  void *blocker = p->allocate(p, 16, 0);
  char *m = static_cast<char *>(p->reallocate(p, g, 5000, 0));
  ASSERT_NE(nullptr, m);
  EXPECT_NE(g, m);
  EXPECT_EQ(0x11, m[0]);
  EXPECT_EQ(0x11, m[199]);
  // Shrinking stays in place; null allocates.
  EXPECT_EQ(m, p->reallocate(p, m, 10, 0));
  void *fresh = p->reallocate(p, nullptr, 40, 0);
  EXPECT_NE(nullptr, fresh);
  std::set<void *> expect{blocker, m, fresh};
  EXPECT_EQ(expect, walk(p));
  p->release(p);

  TKPool *zp = make(TK_POOL_ZERO_FILL, "zeroed");
  char *x = static_cast<char *>(zp->allocate(zp, 64, 0));
  memset(x, 0x33, 64);
  zp->free(zp, x, 0);
  char *y = static_cast<char *>(zp->allocate(zp, 64, 0));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(0, y[i]);
  zp->release(zp);
}

// Many chunks, blocks taken, given back, grown and moved in a random order:
// the pool's figures and format stay whole, a free finds every block in use
// (whatever chunk it is in) and refuses a pointer to a header inside one or
// to a block given back, and space given back is used again before a new
// chunk is mapped.
TEST_F(qkrnPools, ChurnOverManyChunksKeepsEveryBlockFindable) {
  TKPool *p = make(0);
  std::vector<std::pair<char *, uint64_t>> live;
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const uint64_t sizes[] = {16, 24, 48, 100, 300, 1000, 4000, 20000, 60000};
  for (int round = 0; round < 6000; ++round) {
    const unsigned what = next(10);
    if (what < 6 || live.empty()) {
      const uint64_t n = sizes[next(sizeof sizes / sizeof sizes[0])];
      char *b = static_cast<char *>(p->allocate(p, n, 0));
      ASSERT_NE(nullptr, b);
      memset(b, static_cast<int>(n & 0xff), n);
      live.emplace_back(b, n);
    } else if (what < 9) {
      const size_t i = next(static_cast<unsigned>(live.size()));
      ASSERT_EQ(TK_OK, p->free(p, live[i].first, 0));
      EXPECT_EQ(TK_E_INVALID, p->free(p, live[i].first, 0)) << "given back twice";
      live[i] = live.back();
      live.pop_back();
    } else {
      auto &[b, n] = live[next(static_cast<unsigned>(live.size()))];
      const uint64_t grown = n + 16 + next(3000);
      char *moved = static_cast<char *>(p->reallocate(p, b, grown, 0));
      ASSERT_NE(nullptr, moved);
      EXPECT_EQ(static_cast<char>(n & 0xff), moved[n - 1]) << "the contents follow";
      memset(moved, static_cast<int>(grown & 0xff), grown);
      b = moved;
      n = grown;
    }
  }
  EXPECT_GT(p->chunk_count, 8u);
  std::set<void *> expect;
  for (auto &[b, n] : live) expect.insert(b);
  EXPECT_EQ(expect, walk(p));
  for (auto &[b, n] : live) {
    // A header written into the block's data names the real chunk.
    if (n >= 64) {
      TKBlockHeader forged{header(b)->chunk, 32 | TK_BLOCK_IN_USE};
      memcpy(b + 32, &forged, sizeof forged);
      EXPECT_EQ(TK_E_INVALID, p->free(p, b + 48, 0));
    }
    EXPECT_EQ(TK_E_INVALID, p->free(p, b + 16, 0));
  }
  for (auto &[b, n] : live) ASSERT_EQ(TK_OK, p->free(p, b, 0));
  EXPECT_TRUE(walk(p).empty());
  // All of it free again: as many blocks as before fit without a new chunk.
  const uint64_t chunks = p->chunk_count;
  for (auto &[b, n] : live) ASSERT_NE(nullptr, p->allocate(p, n, 0));
  EXPECT_EQ(chunks, p->chunk_count);
  EXPECT_EQ(TK_OK, p->release(p));
}

TEST_F(qkrnPools, InfoReportsUnderTheLock) {
  TKPool *p = make(TK_POOL_NO_LOCK, "lockless");
  EXPECT_EQ(nullptr, p->lock);
  p->allocate(p, 100, 0);
  p->allocate(p, 100, 0);
  uint64_t out[3] = {9, 9, 9};
  EXPECT_EQ(TK_OK, p->info(p, TK_POOL_INFO_TOTAL | TK_POOL_INFO_BLOCKS, out));
  EXPECT_EQ(p->total_bytes, out[0]);
  EXPECT_EQ(0u, out[1]);
  EXPECT_EQ(2u, out[2]);
  EXPECT_EQ(TK_OK, p->info(p, TK_POOL_INFO_FREE, out));
  EXPECT_EQ(p->free_bytes, out[1]);
  EXPECT_EQ(0u, out[0]);
  EXPECT_EQ(0u, p->lock_count);  // released after every operation
  p->release(p);
}

TEST_F(qkrnPools, CellPools) {
  TKPool *p = make(0x1801000, "Stack Block pool");
  EXPECT_EQ(0u, p->cell_size);
  void *a = p->allocate(p, 40, 0);
  EXPECT_EQ(48u, p->cell_size);  // fixed by the first allocation, rounded to 16
  void *b = p->allocate(p, 8, 0);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(2u, p->cells_in_use);
  // Cells follow the chunk header with no headers of their own.
  TKChunk *c = static_cast<TKChunk *>(p->first_chunk);
  char *first = reinterpret_cast<char *>(c) + TK_CHUNK_HEADER_SIZE;
  EXPECT_EQ(0u, (static_cast<char *>(a) - first) % 48);
  EXPECT_EQ(48, std::abs(static_cast<char *>(b) - static_cast<char *>(a)));
  // A bigger request gets a dedicated chunk and counts as a block.
  void *big = p->allocate(p, 1000, 0);
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(big) % page());
  EXPECT_EQ(1u, p->blocks_in_use);
  EXPECT_EQ(2u, p->cells_in_use);
  EXPECT_EQ(p->total_bytes - 48 * 2, p->free_bytes);
  uint64_t out[3];
  p->info(p, TK_POOL_INFO_FREE, out);
  EXPECT_EQ(p->total_bytes - 48 * 2, out[1]);
  EXPECT_EQ(TK_OK, p->free(p, a, 0));
  EXPECT_EQ(a, p->allocate(p, 48, 0));  // freed cells are chained for reuse
  EXPECT_EQ(TK_E_INVALID, p->free(p, static_cast<char *>(b) + 16, 0));
  EXPECT_EQ(TK_OK, p->free(p, big, 0));
  EXPECT_EQ(0u, p->blocks_in_use);
  p->release(p);

  // Large cells get a chunk each, page-aligned at chunk + page.
  TKPool *s = make(0x1000000, "big cells");
  void *x = s->allocate(s, 0x400000, 0);
  void *y = s->allocate(s, 0x400000, 0);
  ASSERT_NE(nullptr, x);
  ASSERT_NE(nullptr, y);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(x) % page());
  EXPECT_EQ(2u, s->chunk_count);
  for (TKChunk *k = static_cast<TKChunk *>(s->first_chunk); k; k = k->next) {
    EXPECT_TRUE(k->flags & TK_CHUNK_DEDICATED);
    char *cell = reinterpret_cast<char *>(k) + page();
    EXPECT_TRUE(cell == x || cell == y);
  }
  memset(x, 1, 0x400000);
  s->release(s);
}

// A cell given back twice, or a cell that was never handed out, is refused
// as ordinary pools refuse such blocks; the free list stays sound, so no
// two allocations ever share a cell. Small cells share a chunk, large cells
// have one each.
TEST_F(qkrnPools, CellPoolRefusesCellsThatAreNotInUse) {
  for (uint64_t size : {uint64_t{48}, uint64_t{0x20000}}) {
    SCOPED_TRACE(size);
    TKPool *p = make(0x1000000, "cells");
    void *a = p->allocate(p, size, 0);
    void *b = p->allocate(p, size, 0);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(TK_OK, p->free(p, a, 0));
    EXPECT_EQ(TK_E_INVALID, p->free(p, a, 0));
    EXPECT_EQ(1u, p->cells_in_use);
    EXPECT_EQ(TK_OK, p->free(p, b, 0));
    EXPECT_EQ(TK_E_INVALID, p->free(p, b, 0));
    EXPECT_EQ(TK_E_INVALID, p->free(p, a, 0));
    EXPECT_EQ(0u, p->cells_in_use);
    std::set<void *> handed;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(handed.insert(p->allocate(p, size, 0)).second) << "a cell handed out twice";
    EXPECT_EQ(4u, p->cells_in_use);
    p->release(p);
  }

  TKPool *p = make(0x1000000, "cells");
  char *a = static_cast<char *>(p->allocate(p, 48, 0));
  ASSERT_NE(nullptr, a);
  TKChunk *c = static_cast<TKChunk *>(p->first_chunk);
  char *first = reinterpret_cast<char *>(c) + TK_CHUNK_HEADER_SIZE;
  const uint64_t cells = (c->size - TK_CHUNK_HEADER_SIZE) / 48;
  // A cell on the free list that was never handed out.
  char *never = first + (cells - 1) * 48;
  ASSERT_NE(a, never);
  EXPECT_EQ(TK_E_INVALID, p->free(p, never, 0));
  // The tail of the chunk, too short for a cell, is no cell even at a cell's
  // offset.
  if ((c->size - TK_CHUNK_HEADER_SIZE) % 48 != 0) {
    EXPECT_EQ(TK_E_INVALID, p->free(p, first + cells * 48, 0));
  }
  // A live cell holding what a free cell holds is still given back.
  void *b = p->allocate(p, 48, 0);
  EXPECT_EQ(TK_OK, p->free(p, b, 0));
  const uintptr_t mark = reinterpret_cast<uintptr_t *>(b)[1] ^ reinterpret_cast<uintptr_t>(b);
  void *d = p->allocate(p, 48, 0);
  reinterpret_cast<uintptr_t *>(d)[0] = 0;
  reinterpret_cast<uintptr_t *>(d)[1] = reinterpret_cast<uintptr_t>(d) ^ mark;
  EXPECT_EQ(TK_OK, p->free(p, d, 0));
  EXPECT_EQ(TK_OK, p->free(p, a, 0));
  EXPECT_EQ(0u, p->cells_in_use);
  std::set<void *> handed;
  for (uint64_t i = 0; i < cells + 2; ++i) EXPECT_TRUE(handed.insert(p->allocate(p, 48, 0)).second);
  p->release(p);
}

TEST_F(qkrnPools, ChunksAreChargedAndGivenBackOnRelease) {
  int64_t before = inuse();
  uint64_t kernel_before = h->tracker->kernel_bytes;
  TKPool *p = make(0);
  int64_t with_record = inuse();
  p->allocate(p, 10, 0);
  EXPECT_EQ(with_record + 0x10000, inuse());
  p->allocate(p, 0x100000, 0);
  EXPECT_EQ(with_record + 0x10000 + static_cast<int64_t>(page() + 0x100000), inuse());
  EXPECT_EQ(h->tracker->kernel_bytes - kernel_before, static_cast<uint64_t>(inuse() - before));
  EXPECT_GE(h->tracker->high_water, h->tracker->kernel_bytes);
  EXPECT_GE(h->tracker->pool_high_water, 0x10000 + page() + 0x100000);
  p->release(p);
  EXPECT_EQ(with_record, inuse());
  // The released pool is off the kernel pool list.
  for (TKPool *q = h->mem_stats->first_pool; q; q = q->next_pool) EXPECT_NE(p, q);
}

TEST_F(qkrnPools, MemoryLimitRefusesChunks) {
  int64_t *limit = nullptr;
  uint64_t len = 8;
  ASSERT_EQ(TK_OK, h->registry_read(h, U"host.tkm.memLimit", 17, TK_REG_CELL, &limit, &len));
  TKPool *p = make(0);
  ASSERT_NE(nullptr, p->allocate(p, 10, 0));
  *limit = inuse() + 0x10000 + 100;  // room for one more chunk only
  EXPECT_NE(nullptr, p->allocate(p, 60000, 0));
  EXPECT_NE(nullptr, p->allocate(p, 60000, 0));
  EXPECT_EQ(nullptr, p->allocate(p, 60000, 0));
  EXPECT_EQ(nullptr, p->allocate(p, 1 << 20, 0));
  // Kernel records share the budget: once "Kernel P" is full, no more events.
  std::vector<TKEvent *> events;
  for (int i = 0; i < 20000; ++i) {
    TKEvent *e = h->create_event(h, nullptr, nullptr, nullptr);
    if (!e) break;
    events.push_back(e);
  }
  EXPECT_LT(events.size(), 20000u);
  for (TKEvent *e : events) e->release(e);
  *limit = INT64_MAX;
  EXPECT_NE(nullptr, p->allocate(p, 60000, 0));
  p->release(p);
}

TEST(qkrnBudget, SmallLimitFromTheRegistry) {
  TKHandle *h = boot({{"QKRN_REGISTRY", "host.tkm.memLimit=3:1048576"}});
  ASSERT_NE(nullptr, h);
  TKPool *p = h->create_pool(h, nullptr, nullptr, "budget");
  ASSERT_NE(nullptr, p);
  int n = 0;
  while (p->allocate(p, 50000, 0) && n < 100) ++n;
  EXPECT_GT(n, 3);
  EXPECT_LT(n, 20);
  int64_t v = 0;
  uint64_t len = 8;
  h->registry_read(h, U"host.tkm.meminuse", 17, TK_REG_INT, &v, &len);
  EXPECT_LE(v, 1048576);
  p->release(p);
  h->destroy(h);
}

TEST_F(qkrnPools, FailRulesCountMatchingCalls) {
  ASSERT_EQ(TK_OK, library().set_fail("pool:zyn wm pool@2;alloc:zyn wm pool@3"));
  RecordingJournal j;
  TKPool *first = h->create_pool(h, nullptr, j.journal(), "zyn wm pool");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(nullptr, h->create_pool(h, nullptr, j.journal(), "zyn wm pool"));
  ASSERT_EQ(1u, j.reports.size());
  EXPECT_EQ(TK_E_NOMEM, j.reports[0].status);
  TKPool *third = h->create_pool(h, nullptr, j.journal(), "zyn wm pool");
  EXPECT_NE(nullptr, third);
  EXPECT_NE(nullptr, first->allocate(first, 8, 0));
  EXPECT_NE(nullptr, third->allocate(third, 8, 0));
  EXPECT_EQ(nullptr, first->allocate(first, 8, 0));  // the third matching call
  EXPECT_NE(nullptr, first->allocate(first, 8, 0));
  first->release(first);
  third->release(third);

  ASSERT_EQ(TK_OK, library().set_fail("alloc"));  // no name: every pool, every call
  EXPECT_EQ(nullptr, h->default_pool->allocate(h->default_pool, 8, 0));
  ASSERT_EQ(TK_OK, library().set_fail("realloc:qkrn default pool@*"));
  EXPECT_EQ(nullptr, h->default_pool->reallocate(h->default_pool, nullptr, 8, 0)) << "null block allocates";
  ASSERT_EQ(TK_OK, library().set_fail("alloc:qkrn default pool@1"));
  EXPECT_EQ(nullptr, h->default_pool->allocate(h->default_pool, 8, 0));
  EXPECT_NE(nullptr, h->default_pool->allocate(h->default_pool, 8, 0));
  EXPECT_EQ(TK_E_INVALID, library().set_fail("alloc@x"));
  EXPECT_EQ(TK_E_INVALID, library().set_fail("bogus"));
}

TEST_F(qkrnPools, CountersFollowTheFlag) {
  Boot({{"QKRN_COUNTERS", "1"}});
  TKPool *p = h->default_pool;
  void *b = p->allocate(p, 8, 0);
  p->free(p, b, 0);
  EXPECT_EQ(1u, h->mem_stats->pool_allocations);
  EXPECT_EQ(1u, h->mem_stats->pool_frees);
  EXPECT_TRUE(h->mem_stats->flags & TK_STATS_COUNTING);
}

}  // namespace

namespace {

struct Churn {
  TKPool *pool;
  TKHandle *h;
  unsigned seed;
  bool ok = true;
};

// Allocates, checks and frees blocks of many sizes, and makes and drops
// kernel records, racing the other threads on the same pool and areas.
void *churn(void *arg) {
  Churn *c = static_cast<Churn *>(arg);
  std::vector<std::pair<unsigned char *, size_t>> live;
  for (int i = 0; i < 3000; ++i) {
    c->seed = c->seed * 1103515245 + 12345;
    size_t size = 1 + (c->seed >> 8) % (i % 50 == 0 ? 100000 : 700);
    auto *b = static_cast<unsigned char *>(c->pool->allocate(c->pool, size, 0));
    if (!b) {
      c->ok = false;
      break;
    }
    memset(b, static_cast<int>(size & 0xFF), size);
    live.emplace_back(b, size);
    if (live.size() > 40 || (c->seed & 3) == 0) {
      auto [p, n] = live[(c->seed >> 4) % live.size()];
      for (size_t k = 0; k < n; ++k)
        if (p[k] != static_cast<unsigned char>(n & 0xFF)) c->ok = false;
      c->pool->free(c->pool, p, 0);
      live.erase(std::find(live.begin(), live.end(), std::make_pair(p, n)));
    }
    if (i % 100 == 0) {
      TKEvent *e = c->h->create_event(c->h, nullptr, nullptr, "churn");
      if (!e) c->ok = false;
      else e->release(e);
    }
  }
  for (auto [p, n] : live) c->pool->free(c->pool, p, 0);
  return nullptr;
}

TEST_F(qkrnPools, ConcurrentUseKeepsTheFormat) {
  for (uint32_t flags : {0u, TK_POOL_NO_LOCK}) {
    TKPool *p = make(flags, "shared");
    pthread_t threads[4];
    Churn work[4];
    for (int t = 0; t < 4; ++t) {
      work[t] = Churn{p, h, static_cast<unsigned>(t * 7919 + 1)};
      pthread_create(&threads[t], nullptr, churn, &work[t]);
    }
    for (int t = 0; t < 4; ++t) {
      pthread_join(threads[t], nullptr);
      EXPECT_TRUE(work[t].ok) << "thread " << t << " flags " << flags;
    }
    EXPECT_TRUE(walk(p).empty());
    EXPECT_EQ(0u, p->blocks_in_use);
    p->release(p);
  }
}

}  // namespace

// The memory-manager test fixture: fake mapper, stand-in neighbours, boot.
#include "memory_fixture.h"

#include "memory_debug.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>

namespace memtest {
namespace {

MemoryTest *active = nullptr;
constexpr uint64_t kGapPages = 1;  // between bump-allocated mappings, so that nothing merges unplanned

// The casts check nothing, so the void pointers must really point at FakeTask or FakeReb objects.
// Accessors that return an address let the caller change the field in place.
WMPoolList *task_pools(void *task) { return &static_cast<FakeTask *>(task)->pools; }
WMPoolList *reb_pools(void *reb) { return &static_cast<FakeReb *>(reb)->pools; }
void *reb_task(void *reb) { return static_cast<FakeReb *>(reb)->task; }
uint32_t task_class(void *task) { return static_cast<FakeTask *>(task)->klass; }
int64_t *task_deficit(void *task) { return &static_cast<FakeTask *>(task)->deficit; }
void meminc(void *task, uint64_t n) { static_cast<FakeTask *>(task)->memory += n; }
void memdec(void *task, uint64_t n) { static_cast<FakeTask *>(task)->memory -= n; }
void set_reb_pool(void *reb, MemoryPool *pool) { static_cast<FakeReb *>(reb)->pool = pool; }

}  // namespace

// Null outside the span from SetUp to TearDown.
MemoryTest *current() { return active; }

FakeMapper::FakeMapper(uint64_t size) : size_(size), bump_(0) {
  page_ = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // PROT_NONE makes a stray access to an unmapped page fault instead of reading stale bytes. If
  // the reservation fails, base_ stays null and map returns null.
  void *p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  base_ = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
  mapped_.assign(size / page_, 0);
}

FakeMapper::~FakeMapper() {
  // The installed mapper carries a raw this pointer, so it is withdrawn before the object and its
  // region go away.
  hm_set_mapper(nullptr);
  if (base_) munmap(base_, size_);
}

void FakeMapper::install() {
  HmMapper m{map, unmap, this};
  hm_set_mapper(&m);
}

uint64_t FakeMapper::live_bytes() const {
  uint64_t n = 0;
  for (uint8_t b : mapped_) n += b;
  return n * page_;
}

bool FakeMapper::is_mapped(const void *p) const {
  // A pointer below base_ wraps to a huge unsigned offset, so the one comparison with size_
  // rejects addresses on both sides.
  uint64_t off = offset_of(p);
  return off < size_ && mapped_[off / page_];
}

void *FakeMapper::map(void *self, uint64_t length) {
  FakeMapper *m = static_cast<FakeMapper *>(self);
  if (m->fail != 0) {
    if (m->fail > 0) --m->fail;
    return nullptr;
  }
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192, and a bump allocation then
  // advances bump_ by 12288, gap included.
  uint64_t len = (length + m->page_ - 1) / m->page_ * m->page_;
  uint64_t off;
  if (!m->planned_.empty()) {
    // A planned offset is used up even if the range is then refused, and it leaves bump_ alone, so
    // a later bump allocation can run into a planned mapping and return null.
    off = m->planned_.front();
    m->planned_.pop_front();
  } else {
    off = m->bump_;
    m->bump_ += len + kGapPages * m->page_;
  }
  if (!m->base_ || off + len > m->size_) return nullptr;
  for (uint64_t p = off / m->page_; p < (off + len) / m->page_; ++p)
    if (m->mapped_[p]) return nullptr;  // never over a live mapping
  if (mprotect(m->base_ + off, len, PROT_READ | PROT_WRITE) != 0) return nullptr;
  // Must follow mprotect, since the pages were inaccessible until then. Pages used before keep
  // their old contents through unmap, so zeroing has to happen on each map.
  memset(m->base_ + off, 0, len);
  for (uint64_t p = off / m->page_; p < (off + len) / m->page_; ++p) m->mapped_[p] = 1;
  ++m->maps;
  return m->base_ + off;
}

int32_t FakeMapper::unmap(void *self, void *address, uint64_t length) {
  FakeMapper *m = static_cast<FakeMapper *>(self);
  uint64_t off = m->offset_of(address);
  uint64_t len = (length + m->page_ - 1) / m->page_ * m->page_;
  if (off % m->page_ || off + len > m->size_) return -1;
  for (uint64_t p = off / m->page_; p < (off + len) / m->page_; ++p) {
    if (!m->mapped_[p]) return -1;
  }
  // The table changes only after the whole range has passed the check, so a refused unmap leaves
  // the pages as they were. The range need not match one earlier map call: part of a mapping will
  // do.
  for (uint64_t p = off / m->page_; p < (off + len) / m->page_; ++p) m->mapped_[p] = 0;
  mprotect(m->base_ + off, len, PROT_NONE);
  m->unmaps.emplace_back(off, len);
  return 0;
}

void MemoryTest::SetUp() {
  // Set first because the lambdas below capture nothing and dereference active when called.
  active = this;
  gcb_.vm_gcb = &vm_gcb_;
  v_global_gcb_anchor = &gcb_;
  if (use_fake_) mapper_.install();
  running_ = &main_task_;
  VmNeighbours n{};
  // Reads running_ at call time, so a test can switch the current task by assigning that field.
  n.running_task = [] { return static_cast<void *>(active->running_); };
  n.running_reb = [] { return static_cast<void *>(&active->boot_reb_); };
  n.task_pools = task_pools;
  n.reb_pools = reb_pools;
  n.reb_task = reb_task;
  n.task_class = task_class;
  n.task_deficit = task_deficit;
  n.delete_task = [](void *, int32_t code) {
    active->deleted_code_ = code;
    ++active->deletions_;
  };
  n.meminc = meminc;
  n.memdec = memdec;
  n.set_reb_pool = set_reb_pool;
  n.varthst = [](int32_t, int32_t) {
    ++active->thief_calls_;
    return 0;
  };
  n.vartcor = [](int32_t, int32_t (*)(void *), void *) {
    ++active->escalations_;
    return 0;
  };
  n.vartuse = [] { return 1; };
  n.bad_free = [](int32_t) { ++active->bad_frees_; };
  // Runs after the defaults are filled in and before they are handed over, so an override can
  // replace any entry as well as add some.
  add_neighbours(n);
  vm_set_neighbours(&n);
  boot();
}

void MemoryTest::boot() {
  // A fatal failure here makes gtest skip the test body.
  ASSERT_EQ(0, zyn::memory::vm_boot());
  ASSERT_EQ(0, zyn::memory::memory_mutex_create());
}

void MemoryTest::TearDown() {
  // The mutex goes while the neighbours, mapper and anchor are still in place; active is cleared
  // last because the callbacks depend on it.
  zyn::memory::memory_mutex_destroy();
  vm_set_neighbours(nullptr);
  hm_set_mapper(nullptr);
  v_global_gcb_anchor = nullptr;
  active = nullptr;
}

std::vector<Lake *> MemoryTest::lakes(uint32_t o) {
  std::vector<Lake *> v;
  for (Lake *l = ocean(o)->first_partial; l; l = l->next) v.push_back(l);
  for (Lake *l = ocean(o)->first_full; l; l = l->next) v.push_back(l);
  return v;
}

MemoryTest::Snapshot MemoryTest::snapshot() {
  Snapshot s;
  // Lakes are recorded in list order, so the same lakes linked in a different order compare
  // unequal.
  for (uint32_t o = 0; o < WM_OCEANS; ++o)
    for (Lake *l : lakes(o))
      s.lakes.push_back({o, reinterpret_cast<uint64_t>(l->base), l->size, l->free});
  s.in_use = in_use() - static_cast<int64_t>(vm_gcb_.control_bytes);
  return s;
}

namespace {
struct RandomBlock {
  uint64_t length;     // as asked
  uint64_t span;       // bytes the block covers for the overlap check
  uint8_t seed;
};

void fill(char *p, uint64_t n, uint8_t seed) {
  // The sum is cut to one byte: seed 250 gives 250, then 1, then 8. As 7 is odd, the pattern
  // repeats only after 256 bytes, and contents shifted by a few bytes are noticed.
  for (uint64_t i = 0; i < n; ++i) p[i] = static_cast<char>(seed + i * 7);
}

bool intact(const char *p, uint64_t n, uint8_t seed) {
  for (uint64_t i = 0; i < n; ++i)
    if (p[i] != static_cast<char>(seed + i * 7)) return false;
  return true;
}

uint64_t draw_length(std::mt19937_64 &rng, uint64_t largest) {
  uint64_t r = rng() % 100;
  // Weights sizes towards small blocks: 60% are 1 to 256, 30% are 257 to 4096, 9% are 4097 to
  // 70096 and 1% are 300000 to 999999.
  uint64_t n = r < 60 ? 1 + rng() % 256 : r < 90 ? 257 + rng() % 3840 : r < 99 ? 4097 + rng() % 66000 : 300000 + rng() % 700000;
  // An oversized draw is redrawn evenly from 1 to largest, so largest must not be 0 and no request
  // is empty.
  return n > largest ? 1 + rng() % largest : n;
}

}  // namespace

void fill_pattern(char *p, uint64_t n, uint8_t seed) { fill(p, n, seed); }
bool pattern_intact(const char *p, uint64_t n, uint8_t seed) { return intact(p, n, seed); }

void random_sequence(MemoryPool *p, uint64_t largest, bool frees, uint32_t seed) {
  const bool zero = p->flags & WM_ZERO;
  std::mt19937_64 rng(seed);
  // A debug pool behaves as the type it wraps; its cells keep their size
  // before the pads.
  const uint32_t type = p->type == WM_TYPE_DEBUG ? p->base_type : p->type;
  const auto *debug = p->type == WM_TYPE_DEBUG ? static_cast<const VmDebugBlock *>(p->debug) : nullptr;
  const uint64_t cell = debug ? debug->base_cell_size : p->cell_size;
  const bool reallocable = type == WM_TYPE_KIBBLES || type == WM_TYPE_NORMAL || type == WM_TYPE_PURIFY ||
                           type == WM_TYPE_TKM;
  std::map<char *, RandomBlock> live;
  const int steps = 1500;
  for (int step = 0; step < steps; ++step) {
    // With blocks live and frees on, about 55% of steps allocate; in reallocable pools the rest
    // split into 13.5% reallocations and 31.5% frees. Without frees, all 1500 steps allocate, and
    // the pool must hold every block.
    bool allocate = live.empty() || !frees || rng() % 100 < 55;
    if (allocate) {
      uint64_t n = draw_length(rng, largest);
      char *b = static_cast<char *>(vmalloc_handler(p, n, 0));
      ASSERT_NE(nullptr, b) << "step " << step << " length " << n;
      ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(b) % 8);
      // A fixed pool's block is checked and filled over its whole cell, however little was asked
      // for.
      uint64_t used = type == WM_TYPE_FIXED ? cell : n;
      if (zero) {
        for (uint64_t i = 0; i < used; ++i) ASSERT_EQ(0, b[i]) << "step " << step << " byte " << i;
      }
      // Live blocks are disjoint and sorted by address, so checking the two nearest is enough. A
      // block returned twice fails here too, as it would have to end at its own start.
      auto next = live.lower_bound(b);
      if (next != live.end()) {
        ASSERT_LE(b + used, next->first) << "overlaps the block after, step " << step;
      }
      if (next != live.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + prev->second.span, b) << "overlaps the block before, step " << step;
      }
      uint8_t seed = static_cast<uint8_t>(rng());
      fill(b, used, seed);
      live[b] = RandomBlock{n, used, seed};
    } else if (reallocable && rng() % 100 < 30) {
      auto it = live.begin();
      std::advance(it, static_cast<long>(rng() % live.size()));
      char *old = it->first;
      RandomBlock blk = it->second;
      uint64_t n = draw_length(rng, largest);
      void *out = nullptr;
      ASSERT_EQ(0, wmrealc(p, old, blk.length, &out, n, 0)) << "step " << step;
      char *b = static_cast<char *>(out);
      ASSERT_NE(nullptr, b);
      // Only the shorter length can survive: 300 to 100 checks 100 bytes, and 100 to 300 also
      // checks 100.
      uint64_t kept = n < blk.length ? n : blk.length;
      ASSERT_TRUE(intact(b, kept, blk.seed)) << "reallocation lost contents, step " << step;
      // The old entry goes before the overlap checks, since the block may have stayed where it was
      // or moved onto part of its former range.
      live.erase(it);
      auto next = live.lower_bound(b);
      if (next != live.end()) {
        ASSERT_LE(b + n, next->first) << "overlaps the block after, step " << step;
      }
      if (next != live.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + prev->second.span, b) << "overlaps the block before, step " << step;
      }
      uint8_t seed = static_cast<uint8_t>(rng());
      fill(b, n, seed);
      live[b] = RandomBlock{n, n, seed};
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(rng() % live.size()));
      ASSERT_TRUE(intact(it->first, it->second.span, it->second.seed)) << "step " << step;
      // Passes the length as asked, not the span, which is larger when a fixed cell was only
      // partly requested.
      vmfree_handler(p, it->first, it->second.length, 0);
      live.erase(it);
    }
  }
  // Checks all survivors before the first free, so that freeing one cannot disturb another still
  // to be checked.
  for (auto &[b, blk] : live) ASSERT_TRUE(intact(b, blk.span, blk.seed));
  if (type == WM_TYPE_PURIFY || type == WM_TYPE_MMAP || type == WM_TYPE_TKM) {
    for (auto &[b, blk] : live) vmfree_handler(p, b, blk.length, 0);
  }
}

}  // namespace memtest

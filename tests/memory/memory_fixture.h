// Shared fixture of the memory-manager tests: a global control block with
// its memory block, a mapper that places every mapping at an address the
// test chooses inside one reserved range (so merge and trim cases come out
// the same on every target and page size), and stand-in tasks and REBs with
// a recording resource thief.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "base_gcb.h"
#include "host/host_memory.h"
#include "memory_services.h"
#include "vm_internal.h"

namespace memtest {

// The memory tests size their pools and requests in kilobytes.
constexpr uint64_t K = 1024;

// Hands out page-rounded ranges of one reserved region: at planned offsets
// when the test planned some, else bump-allocated with a gap so that nothing
// merges by accident. Every mapping is zero-filled; unmapped ranges become
// inaccessible again.
class FakeMapper {
 public:
  explicit FakeMapper(uint64_t size);
  ~FakeMapper();
  void install();
  void plan(uint64_t offset) { planned_.push_back(offset); }
  char *at(uint64_t offset) const { return base_ + offset; }
  uint64_t offset_of(const void *p) const { return static_cast<uint64_t>(static_cast<const char *>(p) - base_); }
  uint64_t live_bytes() const;
  bool is_mapped(const void *p) const;
  int fail = 0;           // > 0: that many maps fail; < 0: every map fails
  int maps = 0;
  std::vector<std::pair<uint64_t, uint64_t>> unmaps;  // (offset, length) in order

 private:
  static void *map(void *self, uint64_t length);
  static int32_t unmap(void *self, void *address, uint64_t length);
  char *base_;
  uint64_t size_;
  uint64_t bump_;
  uint64_t page_;
  std::deque<uint64_t> planned_;
  std::vector<uint8_t> mapped_;  // one byte per page
};

struct FakeTask {
  WMPoolList pools{};
  uint32_t klass = 0;
  int64_t deficit = 0;
  uint64_t memory = 0;
};

struct FakeReb {
  WMPoolList pools{};
  FakeTask *task = nullptr;
  MemoryPool *pool = nullptr;
};

// Boots the memory manager (with the fake mapper unless a test opts out)
// and installs the stand-in neighbours.
class MemoryTest : public ::testing::Test {
 protected:
  explicit MemoryTest(bool fake_mapper = true) : use_fake_(fake_mapper) {}
  void SetUp() override;
  void TearDown() override;
  void boot();
  // Further neighbour services a test needs (the stack walker, a crash path).
  virtual void add_neighbours(VmNeighbours &) {}

  VM_GCB *g() { return &vm_gcb_; }
  Ocean *ocean(uint32_t o) { return vm_gcb_.oceans + o; }
  int64_t in_use() const { return vm_gcb_.inuse_counter ? *vm_gcb_.inuse_counter : vm_gcb_.own_inuse; }
  // Lakes on the partial and full lists of an ocean.
  std::vector<Lake *> lakes(uint32_t o);
  // Every lake (ocean, base, size, free) and the in-use figure less the
  // control areas (never given back): two equal snapshots mean the storage
  // taken in between was all given back.
  struct Snapshot {
    std::vector<std::vector<uint64_t>> lakes;
    int64_t in_use;
    bool operator==(const Snapshot &) const = default;
  };
  Snapshot snapshot();

  GCB gcb_{};
  VM_GCB vm_gcb_{};
  bool use_fake_;
  FakeMapper mapper_{256ull << 20};
  FakeTask main_task_;
  FakeReb boot_reb_{{}, &main_task_, nullptr};
  FakeTask *running_ = nullptr;
  int32_t deleted_code_ = 0;
  int deletions_ = 0;
  int thief_calls_ = 0;
  int escalations_ = 0;
  int bad_frees_ = 0;
};

MemoryTest *current();

// The bytes of a pool's puddles.
inline uint64_t puddle_bytes(const MemoryPool *p) {
  uint64_t n = 0;
  for (const Puddle *d = p->puddles; d; d = d->next) n += d->length;
  return n;
}

// Patterns written into blocks and checked later.
void fill_pattern(char *p, uint64_t n, uint8_t seed);
bool pattern_intact(const char *p, uint64_t n, uint8_t seed);

// A randomised allocate/free/reallocate sequence on `p` (reallocation for the
// types that have it) checked against a plain model: contents stay as
// written and survive reallocation, blocks never overlap and are 8-byte aligned,
// zeroed pools give zero blocks. Blocks still live at the end are checked and,
// for types that own no puddles (mmap, malloc-backed, tkm), freed.
void random_sequence(MemoryPool *p, uint64_t largest, bool frees, uint32_t seed);

}  // namespace memtest

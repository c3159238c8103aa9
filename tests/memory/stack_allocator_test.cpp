// The per-task stack allocator: segments taken as extends need them, marks
// released by shrinking, the routines pinned for the owner, and what an
// extend does when no storage can be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base_gcb.h"
#include "memory_booted.h"
#include "memory_gcb.h"
#include "memory_services.h"

namespace {

struct Recorded {
  MemoryPool *pool = nullptr;
  int pins = 0;
  int32_t pin_result = 0;
  void *pinned_for = nullptr;
  std::vector<std::pair<void *, int32_t>> ended;
};
Recorded *rec = nullptr;

void *const kTask = reinterpret_cast<void *>(0x1000);

class StackAllocatorTest : public zyntest::MemoryBootedTest {
 protected:
  void SetUp() override {
    MemoryBootedTest::SetUp();
    rec = &r_;
    ASSERT_EQ(0, wmtpc(&r_.pool, 8192, 8192, 0, nullptr));
    VmNeighbours n{};
    n.task_pool = [](void *) { return rec->pool; };
    n.pin_routine = [](void *routine, void **out, void *task) {
      ++rec->pins;
      rec->pinned_for = task;
      *out = rec->pin_result == 0 ? routine : nullptr;
      return rec->pin_result;
    };
    n.end_task = [](void *task, int32_t code) { rec->ended.emplace_back(task, code); };
    vm_set_neighbours(&n);
  }
  void TearDown() override {
    vm_set_neighbours(nullptr);
    MemoryBootedTest::TearDown();
    rec = nullptr;
  }
  StackAllocator *make(int64_t first, int64_t extension) {
    int32_t code = -1;
    auto *a = static_cast<StackAllocator *>(wmscrt(kTask, first, extension, &code));
    EXPECT_EQ(0, code);
    return a;
  }
  static int segments(const StackAllocator *a) {
    int n = 0;
    for (StackSegment *s = a->newest; s; s = s->older) ++n;
    return n;
  }

  Recorded r_;
};

TEST_F(StackAllocatorTest, CreationRecordsPinnedRoutinesAndTheOwner) {
  StackAllocator *a = make(0, 4096);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(nullptr, a->newest);
  EXPECT_EQ(nullptr, wmsgptr(a));
  EXPECT_EQ(&wmsxtnd, a->extend);
  EXPECT_EQ(&wmsshrk, a->shrink);
  EXPECT_EQ(2, r_.pins);
  EXPECT_EQ(kTask, r_.pinned_for);
  EXPECT_EQ(kTask, a->owner);
  EXPECT_EQ(r_.pool, a->pool);
  EXPECT_EQ(r_.pool, a->pool_again);
  EXPECT_EQ(4096, a->extension);

  // A first length gives a first segment; minus the header size gives none.
  StackAllocator *b = make(100, 4096);
  ASSERT_NE(nullptr, b->newest);
  EXPECT_EQ(100, b->newest->length);
  EXPECT_EQ(100, b->newest->left);
  EXPECT_EQ(reinterpret_cast<char *>(b->newest + 1), wmsgptr(b));
  EXPECT_EQ(nullptr, make(-static_cast<int64_t>(sizeof(StackSegment)), 4096)->newest);
}

TEST_F(StackAllocatorTest, SegmentsGrowAsExtendsNeedThem) {
  StackAllocator *a = make(0, 4096);
  char *first = static_cast<char *>(a->extend(a, 4096, 0));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(4096, a->newest->length);
  EXPECT_EQ(0, a->newest->left);
  char *big = static_cast<char *>(wmsxtnd(a, 5000, 0));
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(5000, a->newest->length);  // the larger of the request and the extension
  EXPECT_EQ(2, segments(a));
  memset(first, 1, 4096);
  memset(big, 2, 5000);
  char *five = static_cast<char *>(wmsxtnd(a, 5, 0));  // 5 takes 8
  ASSERT_NE(nullptr, five);
  EXPECT_EQ(3, segments(a));
  EXPECT_EQ(five + 8, wmsgptr(a));
  EXPECT_EQ(4096 - 8, a->newest->left);
  EXPECT_EQ(0, reinterpret_cast<uintptr_t>(wmsxtnd(a, 1, 0)) % 8);
  EXPECT_EQ(wmsgptr(a), wmsxtnd(a, 0, 0));  // nothing taken
}

TEST_F(StackAllocatorTest, ShrinkingToAMarkGivesBackExactlyWhatCameAfter) {
  StackAllocator *a = make(0, 256);
  ASSERT_NE(nullptr, wmsxtnd(a, 100, 0));
  void *mark = wmsgptr(a);
  const uint32_t in_use = r_.pool->in_use;
  const int before = segments(a);
  for (int i = 0; i < 2000; ++i) ASSERT_NE(nullptr, wmsxtnd(a, (i * 37) % 300, 0)) << i;  // many refills
  EXPECT_GT(segments(a), 100);
  EXPECT_EQ(a, a->shrink(a, mark));
  EXPECT_EQ(mark, wmsgptr(a));
  EXPECT_EQ(before, segments(a));
  EXPECT_EQ(in_use, r_.pool->in_use);
  EXPECT_EQ(mark, wmsxtnd(a, 8, 0));  // the next block starts at the mark again
}

TEST_F(StackAllocatorTest, AMarkAtTheEndOfAFullSegment) {
  StackAllocator *a = make(0, 64);
  ASSERT_NE(nullptr, wmsxtnd(a, 64, 0));
  void *mark = wmsgptr(a);  // the end of the full first segment
  ASSERT_NE(nullptr, wmsxtnd(a, 16, 0));
  ASSERT_EQ(2, segments(a));
  wmsshrk(a, mark);
  EXPECT_EQ(1, segments(a));
  EXPECT_EQ(mark, wmsgptr(a));
  EXPECT_EQ(0, a->newest->left);
}

TEST_F(StackAllocatorTest, AForeignMarkEmptiesTheOldestSegment) {
  StackAllocator *a = make(0, 64);
  char *first = static_cast<char *>(wmsxtnd(a, 40, 0));
  for (int i = 0; i < 20; ++i) ASSERT_NE(nullptr, wmsxtnd(a, 48, 0));
  int outside = 0;
  wmsshrk(a, &outside);
  EXPECT_EQ(1, segments(a));
  EXPECT_EQ(first, wmsgptr(a));
  EXPECT_EQ(64, a->newest->left);
  wmsshrk(a, nullptr);  // the mark of an allocator that had no segment yet
  EXPECT_EQ(first, wmsgptr(a));
  EXPECT_EQ(nullptr, wmsgptr(nullptr));
  EXPECT_EQ(nullptr, wmsshrk(nullptr, first));
}

TEST_F(StackAllocatorTest, NoStorage) {
  // A pool that cannot grow beyond its first puddle.
  MemoryPool *small = nullptr;
  ASSERT_EQ(0, wmtpc(&small, 4096, 0, 0, nullptr));
  r_.pool = small;
  StackAllocator *a = make(0, 64);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(nullptr, wmsxtnd(a, 1 << 20, WMS_NOABORT));
  EXPECT_TRUE(r_.ended.empty());
  const struct {
    int64_t length;
  } hostile[] = {{1 << 20}, {-8}, {INT64_MAX}, {INT64_MAX - 7}};
  for (const auto &h : hostile) {
    r_.ended.clear();
    EXPECT_EQ(nullptr, wmsxtnd(a, h.length, WMS_NOABORT)) << h.length;
    EXPECT_TRUE(r_.ended.empty());
    EXPECT_EQ(nullptr, wmsxtnd(a, h.length, 0)) << h.length;
    ASSERT_EQ(1u, r_.ended.size()) << h.length;
    EXPECT_EQ(kTask, r_.ended[0].first);
    EXPECT_EQ(RC_NOMEM, r_.ended[0].second);
  }
  EXPECT_NE(nullptr, wmsxtnd(a, 8, 0));  // small blocks still come

  // Creation: a first segment that cannot be had leaves the pool as it was.
  const uint32_t in_use = small->in_use;
  int32_t code = 0;
  EXPECT_EQ(nullptr, wmscrt(kTask, 1 << 20, 64, &code));
  EXPECT_EQ(RC_NOMEM, code);
  EXPECT_EQ(in_use, small->in_use);
  for (int64_t first : {int64_t{-1}, INT64_MAX, INT64_MIN}) {
    code = 0;
    EXPECT_EQ(nullptr, wmscrt(kTask, first, 64, &code)) << first;
    EXPECT_EQ(RC_NOMEM, code);
  }
}

TEST_F(StackAllocatorTest, NoPoolOrNoPin) {
  r_.pin_result = RC_NOMEM;
  const uint32_t in_use = r_.pool->in_use;
  int32_t code = 0;
  EXPECT_EQ(nullptr, wmscrt(kTask, 128, 64, &code));
  EXPECT_EQ(RC_NOMEM, code);
  EXPECT_EQ(in_use, r_.pool->in_use);  // the segment and the record went back
  r_.pin_result = 0;
  r_.pool = nullptr;
  code = 0;
  EXPECT_EQ(nullptr, wmscrt(kTask, 0, 64, &code));
  EXPECT_EQ(RC_NOMEM, code);
}

}  // namespace

namespace {

// Without the task manager's answer the task's own pool is the first pool
// made for it.
TEST(StackAllocatorFallback, TheTasksOldestPoolServes) {
  GCB *saved = v_global_gcb_anchor;
  GCB gcb{};
  VM_GCB vm{};
  gcb.vm_gcb = &vm;
  v_global_gcb_anchor = &gcb;
  ASSERT_EQ(0, vminitbc());
  static WMPoolList list{};
  list = WMPoolList{};
  VmNeighbours n{};
  n.task_pools = [](void *) { return &list; };
  vm_set_neighbours(&n);
  MemoryPool *own = nullptr, *later = nullptr;
  ASSERT_EQ(0, wmtpc(&own, 4096, 4096, 0, kTask));
  ASSERT_EQ(0, wmtpc(&later, 4096, 4096, 0, kTask));
  int32_t code = -1;
  auto *a = static_cast<StackAllocator *>(wmscrt(kTask, 0, 64, &code));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(own, a->pool);
  EXPECT_EQ(&wmsxtnd, a->extend);  // handed out unpinned
  vm_set_neighbours(nullptr);
  v_global_gcb_anchor = saved;
}

}  // namespace

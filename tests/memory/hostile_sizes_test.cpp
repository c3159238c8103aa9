// Lengths near 2^64 and negative bounds: every size computation of the
// allocators, reallocation, bounded allocation and pool creation refuses a
// request it cannot hold with the no-storage answer, never with storage.
#include <cstring>

#include "memory_fixture.h"

namespace memtest {
namespace {

constexpr uint64_t kTop = UINT64_MAX;

struct HugeCase {
  const char *name;
  uint32_t pool_flags;  // creation flags
  bool normal;          // the normal type instead of kibbles
  uint64_t length;
  uint32_t request;     // request flags
};

class HugeRequest : public MemoryTest, public testing::WithParamInterface<HugeCase> {};

// The request is refused and its failure rules apply; the pool is untouched
// and the next two ordinary blocks are distinct and not on any free list.
TEST_P(HugeRequest, IsRefusedAndHandsOutNothing) {
  const HugeCase &c = GetParam();
  g()->normal_pools = c.normal ? 1 : 0;
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 16 * K, 16 * K, static_cast<int32_t>(c.pool_flags), &main_task_));
  g()->normal_pools = 0;
  const uint32_t in_use = p->in_use;
  const uint64_t puddles = p->puddle_count;

  EXPECT_EQ(nullptr, vmalloc_handler(p, c.length, static_cast<int32_t>(c.request)));
  EXPECT_EQ(in_use, p->in_use);
  EXPECT_EQ(puddles, p->puddle_count);
  if (c.request & WM_DEFICIT) {
    EXPECT_GT(main_task_.deficit, 0) << "the deficit saturates, never wraps";
  }
  if (c.request & WM_ABORT) {
    EXPECT_EQ(1, deletions_);
    EXPECT_EQ(RC_NOMEM, deleted_code_);
  }

  char *a = static_cast<char *>(vmalloc_handler(p, 40, 0));
  char *b = static_cast<char *>(vmalloc_handler(p, 40, 0));
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  memset(a, 0x11, 40);
  memset(b, 0x22, 40);
  EXPECT_EQ(0x11, a[39]);
  if (p->type != WM_TYPE_NOFREE) {
    vmfree_handler(p, a, 40, 0);
    vmfree_handler(p, b, 40, 0);
    EXPECT_EQ(in_use, p->in_use);
  }
  EXPECT_EQ(0, wmpoold(p));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HugeRequest,
    testing::Values(HugeCase{"KibblesTop", 0, false, kTop, 0},
                    HugeCase{"KibblesTopLessClass", 0, false, kTop - 255, 0},
                    HugeCase{"KibblesKeepingLengthTop", WM_KEEPL, false, kTop, 0},
                    HugeCase{"KibblesKeepingLengthWrapsToZero", WM_KEEPL, false, kTop - 7, 0},
                    HugeCase{"KibblesHalfTheSpace", 0, false, uint64_t{1} << 63, 0},
                    HugeCase{"KibblesDeficitSaturates", 0, false, kTop, WM_DEFICIT},
                    HugeCase{"KibblesAbortDeletesTheTask", 0, false, kTop, WM_ABORT},
                    HugeCase{"NofreeTop", WM_NOFRE, false, kTop, 0},
                    HugeCase{"NofreeWrapsToZero", WM_NOFRE, false, kTop - 6, 0},
                    HugeCase{"NofreeDeficitSaturates", WM_NOFRE, false, kTop, WM_DEFICIT},
                    HugeCase{"NormalTop", 0, true, kTop, 0},
                    HugeCase{"NormalKeepingLengthWrapsToZero", WM_KEEPL, true, kTop - 7, 0}),
    [](const testing::TestParamInfo<HugeCase> &i) { return std::string(i.param.name); });

// A block keeps its place and contents when reallocation to an impossible
// length is refused: no storage, or 0x1801 when it must not move.
TEST_F(MemoryTest, ReallocationToAHugeLengthLeavesTheBlock) {
  struct Case {
    uint32_t pool_flags;
    uint64_t length;
    uint32_t request;
    int32_t rc;
  } cases[] = {
      {0, kTop, 0, RC_NOMEM},
      {0, kTop - 255, 0, RC_NOMEM},
      {0, kTop, WM_NOMOVE, WM_RC_MUSTMOVE},
      {WM_KEEPL, kTop, 0, RC_NOMEM},
      {WM_KEEPL, kTop - 7, 0, RC_NOMEM},
      {WM_KEEPL, kTop - 7, WM_NOMOVE, WM_RC_MUSTMOVE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.pool_flags << " length " << c.length);
    MemoryPool *p = nullptr;
    ASSERT_EQ(0, wmtpc(&p, 16 * K, 16 * K, static_cast<int32_t>(c.pool_flags), &main_task_));
    char *b = static_cast<char *>(vmalloc_handler(p, 100, 0));
    ASSERT_NE(nullptr, b);
    fill_pattern(b, 100, 5);
    const uint32_t in_use = p->in_use;
    void *out = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(c.rc, wmrealc(p, b, 100, &out, c.length, static_cast<int32_t>(c.request)));
    EXPECT_TRUE(pattern_intact(b, 100, 5));
    EXPECT_EQ(in_use, p->in_use);
    char *next = static_cast<char *>(vmalloc_handler(p, 100, 0));
    EXPECT_TRUE(next && (next + 100 <= b || b + 100 <= next)) << "the block is still in use";
    EXPECT_EQ(0, wmpoold(p));
  }
}

// Negative bounds are lengths no block can have: `wmallom` answers no
// storage (with nothing stored) rather than a block of 2^64 - 1 bytes.
TEST_F(MemoryTest, BoundedAllocationRefusesNegativeLengths) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 16 * K, 16 * K, 0, &main_task_));
  struct Case {
    int64_t minimum, maximum;
    int32_t rc;
    uint64_t length;
  } cases[] = {
      {-5, -1, RC_NOMEM, 0},
      {INT64_MIN, -1, RC_NOMEM, 0},
      {-1, 100, 0, 100},
      {-1, INT64_MAX, RC_NOMEM, 0},
      {0, INT64_MAX, 0, 0},
      {-1, -5, WM_RC_BADRANGE, 77},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum);
    void *block = reinterpret_cast<void *>(0x5);
    uint64_t length = 77;
    EXPECT_EQ(c.rc, wmallom(p, &block, &length, c.minimum, c.maximum, 0, 0));
    EXPECT_EQ(c.length, length);
    if (c.rc == RC_NOMEM) {
      EXPECT_EQ(nullptr, block);
    }
    if (c.rc == 0 && c.length) vmfree_handler(p, block, length, 0);
  }
  EXPECT_EQ(0, wmpoold(p));
}

// Creation sizes whose rounding or whose count times the cell size does not
// fit: no pool, no storage, nothing on any list.
TEST_F(MemoryTest, PoolCreationRefusesSizesThatWrap) {
  const uint64_t pools = main_task_.pools.total;
  MemoryPool *all = g()->all_pools;
  MemoryPool *p = reinterpret_cast<MemoryPool *>(0x9);
  EXPECT_EQ(RC_NOMEM, wmtpc(&p, kTop, 1024, 0, &main_task_));
  EXPECT_EQ(RC_NOMEM, wmtpc(&p, 0, kTop - 100, 0, &main_task_));
  EXPECT_EQ(RC_NOMEM, wmtpcf(&p, kTop - 3, 1, 1, 0, &main_task_));
  EXPECT_EQ(RC_NOMEM, wmtpcf(&p, 24, uint64_t{1} << 61, 1, 0, &main_task_));
  EXPECT_EQ(RC_NOMEM, wmtpcf(&p, 64, 1, uint64_t{1} << 59, 0, &main_task_));
  EXPECT_EQ(RC_NOMEM, wmrpcf(&p, 24, 1, kTop / 3, 0, &boot_reb_));
  EXPECT_EQ(reinterpret_cast<MemoryPool *>(0x9), p);
  EXPECT_EQ(all, g()->all_pools);
  EXPECT_EQ(pools, main_task_.pools.total);
  main_task_.deficit = 0;
  EXPECT_EQ(RC_NOMEM, wmtpc(&p, kTop, 1024, static_cast<int32_t>(WM_DEFICIT), &main_task_));
  EXPECT_EQ(INT64_MAX, main_task_.deficit);
}

}  // namespace
}  // namespace memtest

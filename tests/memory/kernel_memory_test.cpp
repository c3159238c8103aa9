// The memory manager over the real stand-in kernel (qkrn.so, booted in this
// process): one in-use counter and one limit for the kernel's chunks and the
// supervisor's lakes, and pools of the kernel in tkm mode.
#include <cstring>
#include <string>

#include "kernel_loader.h"
#include "kernelhelp.h"
#include "memory_debug.h"
#include "memory_fixture.h"
#include "process.h"
#include "qkrn.h"

namespace memtest {
namespace {

int64_t *cell(TKHandle *h, const char32_t *key) {
  int64_t *c = nullptr;
  uint64_t len = sizeof c;
  return h->registry_read(h, key, 17, TK_REG_CELL, &c, &len) == TK_OK ? c : nullptr;
}

class KernelMemory : public MemoryTest {
 protected:
  void SetUp() override {
    h_ = zyntest::boot_kernel();
    ASSERT_NE(nullptr, h_);
    tkextent(h_);
    MemoryTest::SetUp();
  }
  void TearDown() override {
    MemoryTest::TearDown();
    tkextent(nullptr);
    if (h_) h_->destroy(h_);
  }
  TKHandle *h_ = nullptr;
};

TEST_F(KernelMemory, LakesAndKernelChunksChargeOneCounter) {
  int64_t *inuse = cell(h_, U"host.tkm.meminuse");
  int64_t *limit = cell(h_, U"host.tkm.memLimit");
  ASSERT_NE(nullptr, inuse);
  ASSERT_EQ(inuse, g()->inuse_counter);
  EXPECT_EQ(INT64_MAX, *limit);  // published at start-up: unlimited

  int64_t start = *inuse;
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 8 * K, 8 * K, static_cast<int32_t>(WM_TRNSIENT), &main_task_));
  EXPECT_EQ(start + static_cast<int64_t>(256 * K), *inuse);
  void *k = h_->default_pool->allocate(h_->default_pool, 100 * K, 0);
  ASSERT_NE(nullptr, k);
  int64_t both = *inuse;
  EXPECT_GE(both, start + static_cast<int64_t>(356 * K));

  // One limit for both: with 300 KiB left, a 256 KiB lake fits once, then
  // neither side gets more than what is left.
  g()->mem_limit = static_cast<uint64_t>(both) + 300 * K;
  zyn::memory::publish_limit();
  EXPECT_EQ(static_cast<int64_t>(g()->mem_limit), *limit);
  MemoryPool *q = nullptr;
  ASSERT_EQ(0, wmtpc(&q, 200 * K, 0, static_cast<int32_t>(WM_HOST), &main_task_));
  EXPECT_EQ(nullptr, h_->default_pool->allocate(h_->default_pool, 200 * K, 0));
  MemoryPool *r = nullptr;
  EXPECT_EQ(RC_NOMEM, wmtpc(&r, 200 * K, 0, static_cast<int32_t>(WM_HOST | WM_NOWAIT), &main_task_));
  EXPECT_LE(*inuse, *limit);

  h_->default_pool->free(h_->default_pool, k, 0);
  EXPECT_EQ(0, wmpoold(q));
  EXPECT_EQ(0, wmpoold(p));
  g()->mem_limit = zyn::memory::kUnlimited;
  zyn::memory::publish_limit();
}

TEST_F(KernelMemory, TkmModeMakesKernelPools) {
  g()->tkm_mode = 1;
  MemoryPool *any = nullptr, *cells = nullptr;
  ASSERT_EQ(0, wmtpc(&any, 4096, 4096, static_cast<int32_t>(WM_ZERO), &main_task_));
  ASSERT_EQ(0, wmtpcf(&cells, 40, 8, 8, 0, &main_task_));
  g()->tkm_mode = 0;
  ASSERT_EQ(WM_TYPE_TKM, any->type);
  ASSERT_NE(nullptr, any->kernel_pool);
  EXPECT_STREQ("zyn wm pool", any->kernel_pool->name);
  EXPECT_EQ(0x80000001u, any->kernel_pool->flags);  // zeroed blocks, no lock object: pool flags, not a return code
  EXPECT_EQ(nullptr, any->puddles);
  EXPECT_EQ(WM_TYPE_TKM, cells->type);
  EXPECT_EQ(40u, cells->cell_size);
  EXPECT_EQ(0x10400001u, cells->kernel_pool->flags);

  uint64_t allocations = any->kernel_pool->blocks_in_use;
  EXPECT_EQ(reinterpret_cast<void *>(1), vmalloc_handler(any, 0, 0));  // no kernel call
  EXPECT_EQ(allocations, any->kernel_pool->blocks_in_use);
  char *b = static_cast<char *>(vmalloc_handler(any, 100, 0));
  ASSERT_NE(nullptr, b);
  uint64_t word;
  memcpy(&word, b - 8, 8);
  uint64_t usable = (word & ~uint64_t{7}) - 16;
  for (uint64_t i = 0; i < usable; ++i) ASSERT_EQ(0, b[i]);
  uint64_t info[3];
  ASSERT_EQ(0, wmpinfo(any, 7, info));
  EXPECT_GT(info[0], 0u);
  EXPECT_EQ(1u, info[2]);
  vmfree_handler(any, b, 100, 0);
  vmfree_handler(any, nullptr, 100, 0);
  vmfree_handler(any, reinterpret_cast<void *>(1), 100, 0);

  random_sequence(cells, 40, true, 11);
  random_sequence(any, 200000, true, 12);

  TKPool *old = any->kernel_pool;
  ASSERT_EQ(0, wmpoolr(any));
  EXPECT_NE(old, any->kernel_pool);
  EXPECT_EQ(0, wmpoold(any));
  EXPECT_EQ(0, wmpoold(cells));
}

// MEMSIZE reaches the kernel's limit cell, raised to 14 MiB when smaller.
TEST_F(KernelMemory, MemsizeIsPublishedToTheKernel) {
  int64_t *limit = cell(h_, U"host.tkm.memLimit");
  ASSERT_NE(nullptr, limit);
  int64_t v = 1000;
  EXPECT_EQ(0x6018, vmo_size(&v));
  EXPECT_EQ(14680064, *limit);
  v = 64 << 20;
  EXPECT_EQ(0, vmo_size(&v));
  EXPECT_EQ(64 << 20, *limit);
  v = 0;
  EXPECT_EQ(0x6018, vmo_size(&v));
  EXPECT_EQ(INT64_MAX, *limit);
}

// Kernel pools made under memory debugging are debug pools over the kernel
// type: blocks are recorded, padded and filled; cells keep the kernel's size
// and get no pads.
TEST_F(KernelMemory, DebugPoolsWrapKernelPools) {
  g()->tkm_mode = 1;
  ASSERT_EQ(0, vmoparse(nullptr, "CHECK FREQ 5 FILL", 17));
  MemoryPool *any = nullptr, *cells = nullptr;
  ASSERT_EQ(0, wmtpc(&any, 4096, 4096, 0, &main_task_));
  ASSERT_EQ(0, wmtpcf(&cells, 40, 8, 8, 0, &main_task_));
  g()->tkm_mode = 0;
  ASSERT_EQ(WM_TYPE_DEBUG, any->type);
  ASSERT_EQ(WM_TYPE_TKM, any->base_type);
  ASSERT_EQ(WM_TYPE_TKM, cells->base_type);
  EXPECT_EQ(8, static_cast<VmDebugBlock *>(any->debug)->pad_length);
  EXPECT_EQ(0, static_cast<VmDebugBlock *>(cells->debug)->pad_length);
  char *b = static_cast<char *>(vmalloc_handler(any, 100, 0));
  auto *table = static_cast<VmAddressTable *>(g()->debug_hash);
  VmAllocRecord *r = hashfind(table, b);
  ASSERT_NE(nullptr, r);
  // The kernel's block header lies 16 bytes before the block.
  EXPECT_EQ(b - 8 - 16, r->real_start);
  EXPECT_GE(r->real_size, 116u);
  vmfree_handler(any, b, 100, 0);
  random_sequence(cells, 40, true, 21);
  random_sequence(any, 20000, true, 22);
  EXPECT_EQ(nullptr, hashcheck(table));
  EXPECT_EQ(0, wmpoold(any));
  EXPECT_EQ(0, wmpoold(cells));
  EXPECT_EQ(0, table->count);
}

// A kernel pool has no first puddle, so its initial size reaches the
// owner's figures at creation and leaves them at deletion.
TEST_F(KernelMemory, TkmPoolInitialSizeCountsForItsOwner) {
  const uint64_t memory = main_task_.memory, total = main_task_.pools.total;
  g()->tkm_mode = 1;
  MemoryPool *p = nullptr, *none = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 5000, 4096, 0, &main_task_));
  ASSERT_EQ(0, wmtpc(&none, 0, 4096, 0, &main_task_));
  g()->tkm_mode = 0;
  ASSERT_EQ(WM_TYPE_TKM, p->type);
  EXPECT_EQ(5 * K, p->initial_size);
  EXPECT_EQ(memory + 5 * K, main_task_.memory);
  EXPECT_EQ(total + 5 * K, main_task_.pools.total);
  EXPECT_GE(main_task_.pools.peak, total + 5 * K);
  EXPECT_EQ(0, wmpoold(none));
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(memory, main_task_.memory);
  EXPECT_EQ(total, main_task_.pools.total);
}

// Every refusal of a tkm reallocation applies WM_DEFICIT (with the new
// length) and WM_ABORT, the must-move refusal included.
TEST_F(KernelMemory, TkmMustMoveRefusalAppliesTheFailureRules) {
  g()->tkm_mode = 1;
  MemoryPool *p = nullptr, *cells = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 0, 4096, 0, &main_task_));
  ASSERT_EQ(0, wmtpcf(&cells, 64, 4, 4, 0, &main_task_));
  g()->tkm_mode = 0;
  struct Case {
    MemoryPool *pool;
    uint64_t length;
  } cases[] = {{p, 100000}, {cells, 32}};
  for (const Case &c : cases) {
    void *b = vmalloc_handler(c.pool, 64, 0);
    ASSERT_NE(nullptr, b);
    main_task_.deficit = 0;
    deletions_ = 0;
    void *out = b;
    EXPECT_EQ(WM_RC_MUSTMOVE,
              wmrealc(c.pool, b, 64, &out, c.length, static_cast<int32_t>(WM_NOMOVE | WM_DEFICIT | WM_ABORT)));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(static_cast<int64_t>(c.length), main_task_.deficit);
    EXPECT_EQ(1, deletions_);
    EXPECT_EQ(RC_NOMEM, deleted_code_);
    vmfree_handler(c.pool, b, 64, 0);
  }
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(0, wmpoold(cells));
}

TEST_F(KernelMemory, KernelRefusingAPoolFallsBackToAnOrdinaryOne) {
  ASSERT_EQ(TK_OK, zyntest::kernel_set_fail("pool:zyn wm pool"));
  g()->tkm_mode = 1;
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 4096, 4096, 0, &main_task_));
  g()->tkm_mode = 0;
  zyntest::kernel_set_fail("");
  EXPECT_EQ(WM_TYPE_KIBBLES, p->type);
  EXPECT_EQ(nullptr, p->kernel_pool);
  EXPECT_EQ(0, wmpoold(p));
}

}  // namespace
}  // namespace memtest

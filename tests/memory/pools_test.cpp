// Pool creation by task and REB, the choice of type and ocean, deletion,
// reset, information, the call points and the current-pool pseudo-pool.
#include <cstring>

#include "memory_fixture.h"

namespace memtest {
namespace {

using Pools = MemoryTest;

// One creation request and the pool it must produce. Create picks among the four creation calls by
// element and reb_owned, then compares type, ocean and cell_size with the record.
struct CreateCase {
  const char *name;
  uint64_t element;    // 0: wmtpc/wmrpc, else wmtpcf/wmrpcf
  uint32_t flags;
  uint32_t task_class;
  bool reb_owned;
  uint32_t type;
  uint32_t ocean;
  uint64_t cell_size;
};

class Create : public MemoryTest, public testing::WithParamInterface<CreateCase> {};

// Makes the pool through one of the four creation calls, checks the record against the owner's
// list, the global list and the type table, then deletes it and expects the owner's figures back
// at zero.
TEST_P(Create, TypeOceanOwnerAndLists) {
  const CreateCase &c = GetParam();
  FakeTask task;
  task.klass = c.task_class;
  // The REB points at the task, so a pool owned by the REB still has this task as its owner_task
  // and counts its storage there.
  FakeReb reb{{}, &task, nullptr};
  MemoryPool *p = nullptr;
  int32_t flags = static_cast<int32_t>(c.flags);
  int32_t rc = c.element ? (c.reb_owned ? wmrpcf(&p, c.element, 4, 4, flags, &reb) : wmtpcf(&p, c.element, 4, 4, flags, &task))
                         : (c.reb_owned ? wmrpc(&p, 4096, 4096, flags, &reb) : wmtpc(&p, 4096, 4096, flags, &task));
  ASSERT_EQ(0, rc);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(c.type, p->type);
  EXPECT_EQ(c.ocean, p->ocean);
  EXPECT_EQ(c.cell_size, p->cell_size);
  EXPECT_EQ(c.reb_owned ? static_cast<void *>(&reb) : &task, p->owner);
  EXPECT_EQ(&task, p->owner_task);
  WMPoolList &list = c.reb_owned ? reb.pools : task.pools;
  EXPECT_EQ(p, list.first);
  EXPECT_EQ(p, g()->all_pools);
  // The record carries the allocate routine of its type's row, which is what lets later tests
  // switch a pool to another type by hand.
  EXPECT_EQ(g()->types[c.type].allocate, p->allocate);
  // A mutex exists exactly when the pool lives in the THRDSAFE ocean.
  EXPECT_EQ(c.ocean == WM_OCEAN_THRDSAFE, p->mutex != nullptr);
  int32_t info = 0;
  ASSERT_EQ(0, wminfo(p, &info));
  EXPECT_EQ(p->flags, static_cast<uint32_t>(info));
  // Only the requested bits are compared, because creation may add others: a THRDSAFE pool also
  // gets WM_NOWAIT and WM_MULTI_THREAD.
  EXPECT_EQ(c.flags, p->flags & c.flags);
  // These two types hold no puddles of their own after creation, even with an initial size of
  // 4096; the others start with one puddle, taken from a lake of the pool's ocean.
  if (p->type == WM_TYPE_MMAP || p->type == WM_TYPE_TKM) {
    EXPECT_EQ(nullptr, p->puddles);
  } else {
    ASSERT_NE(nullptr, p->puddles);
    EXPECT_EQ(1u, p->puddles->flags);
    EXPECT_EQ(p->puddles->lake->ocean, p->ocean);
    // The first puddle is counted once, for the owner's list and its task.
    EXPECT_EQ(p->puddles->length, list.total);
    EXPECT_EQ(p->puddles->length, task.memory);
  }
  // The task and the REB are locals that the record points to, so the pool has to go before the
  // body returns.
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(nullptr, list.first);
  EXPECT_EQ(0u, list.total);
  EXPECT_EQ(0u, task.memory);
}

// The rows show which request wins. An element size alone gives a fixed pool, mmap bits turn that
// into an mmap pool, and WM_NOFRE beats both. Fixed pools adjust the element size (5 becomes 24,
// 25 becomes 32), while the mmap and nofree rows keep 40 as asked. A task of class 4 moves the
// default ocean to SYSTEM, but an explicit WM_TRNSIENT still holds.
INSTANTIATE_TEST_SUITE_P(
    Pools, Create,
    testing::Values(
        CreateCase{"KibblesByDefault", 0, 0, 0, false, WM_TYPE_KIBBLES, WM_OCEAN_TRNSIENT, 0},
        CreateCase{"ElementFiveGivesCellsOf24", 5, 0, 0, false, WM_TYPE_FIXED, WM_OCEAN_TRNSIENT, 24},
        CreateCase{"Element25GivesCellsOf32", 25, 0, 0, false, WM_TYPE_FIXED, WM_OCEAN_TRNSIENT, 32},
        CreateCase{"Nofree", 0, WM_NOFRE, 0, false, WM_TYPE_NOFREE, WM_OCEAN_TRNSIENT, 0},
        CreateCase{"MmapBits", 0, 0x100000, 0, false, WM_TYPE_MMAP, WM_OCEAN_TRNSIENT, 0},
        CreateCase{"MmapBitsWithElement", 40, 0x200000, 0, false, WM_TYPE_MMAP, WM_OCEAN_TRNSIENT, 40},
        CreateCase{"MmapBitsWithElementAndNofree", 40, 0x200000 | WM_NOFRE, 0, false, WM_TYPE_NOFREE,
                   WM_OCEAN_TRNSIENT, 40},
        CreateCase{"SystemAndHostTogetherLiveInHost", 0, WM_SYSTEM | WM_HOST, 0, false, WM_TYPE_KIBBLES,
                   WM_OCEAN_HOST, 0},
        CreateCase{"Thrdsafe", 0, WM_THRDSAFE, 0, false, WM_TYPE_KIBBLES, WM_OCEAN_THRDSAFE, 0},
        CreateCase{"TaskOfClassFourGetsSystem", 0, 0, 0x4, false, WM_TYPE_KIBBLES, WM_OCEAN_SYSTEM, 0},
        CreateCase{"TaskOfClassFourKeepsAskedTrnsient", 0, WM_TRNSIENT, 0x4, false, WM_TYPE_KIBBLES,
                   WM_OCEAN_TRNSIENT, 0},
        CreateCase{"RebWhoseTaskHasClassFourGetsSystem", 64, 0, 0x4, true, WM_TYPE_FIXED, WM_OCEAN_SYSTEM, 64},
        CreateCase{"RebOwnedKibbles", 0, WM_HOST, 0, true, WM_TYPE_KIBBLES, WM_OCEAN_HOST, 0}),
    [](const testing::TestParamInfo<CreateCase> &i) { return std::string(i.param.name); });

// Neither flag is asked for here: the THRDSAFE ocean and the mmap type each bring in both.
TEST_F(Pools, ThrdsafeAndMmapPoolsGetNowaitAndBit20000) {
  MemoryPool *ts = nullptr, *mm = nullptr;
  ASSERT_EQ(0, wmtpc(&ts, 0, 1024, static_cast<int32_t>(WM_THRDSAFE), &main_task_));
  ASSERT_EQ(0, wmtpc(&mm, 4096, 1024, 0x100000, &main_task_));
  EXPECT_EQ(WM_NOWAIT | WM_MULTI_THREAD, ts->flags & (WM_NOWAIT | WM_MULTI_THREAD));
  EXPECT_EQ(WM_NOWAIT | WM_MULTI_THREAD, mm->flags & (WM_NOWAIT | WM_MULTI_THREAD));
  // The initial size of 4096 is dropped, as an mmap pool has no first puddle to size.
  EXPECT_EQ(0u, mm->initial_size);
  EXPECT_EQ(0x100000u, mm->mmap_bits);
  EXPECT_EQ(0, wmpoold(ts));
  EXPECT_EQ(0, wmpoold(mm));
}

// Results of a zero-length request, by type.
struct ZeroCase {
  const char *name;
  uint64_t element;
  uint32_t flags;
  bool purify;
  int expect;  // 1: the block 1; 0: no storage; 2: a real block
};

class ZeroLength : public MemoryTest, public testing::WithParamInterface<ZeroCase> {};

// Asks each type for a block of length 0, then passes the two values that stand for no storage, 0
// and 1, back to the free call and expects the count in use to stay put.
TEST_P(ZeroLength, Result) {
  const ZeroCase &c = GetParam();
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, c.element ? wmtpcf(&p, c.element, 2, 2, static_cast<int32_t>(c.flags), &main_task_)
                         : wmtpc(&p, 1024, 1024, static_cast<int32_t>(c.flags), &main_task_));
  // The pool is created as a kibbles pool and switched afterwards. Type, allocate and free change
  // together, so that no call mixes the routines of two types.
  if (c.purify) {
    p->type = WM_TYPE_PURIFY;
    p->allocate = g()->types[WM_TYPE_PURIFY].allocate;
    p->free = g()->types[WM_TYPE_PURIFY].free;
  }
  void *b = vmalloc_handler(p, 0, 0);
  if (c.expect == 2) {
    // Greater than 1 rules out both the null answer and the empty block. A fixed pool ignores the
    // length, so even this request uses up one whole cell.
    EXPECT_GT(reinterpret_cast<uintptr_t>(b), 1u);
    EXPECT_EQ(p->cell_size, p->in_use);
  } else {
    EXPECT_EQ(reinterpret_cast<void *>(static_cast<uintptr_t>(c.expect)), b);
  }
  // Frees of 0 and 1 are nothing to free for every type but nofree and mmap.
  if (p->type != WM_TYPE_NOFREE) {
    uint32_t before = p->in_use;
    vmfree_handler(p, nullptr, 16, 0);
    vmfree_handler(p, reinterpret_cast<void *>(1), 16, 0);
    EXPECT_EQ(before, p->in_use);
  }
  EXPECT_EQ(0, wmpoold(p));
}

INSTANTIATE_TEST_SUITE_P(Pools, ZeroLength,
                         testing::Values(ZeroCase{"Nofree", 0, WM_NOFRE, false, 1},
                                         ZeroCase{"Kibbles", 0, 0, false, 1},
                                         ZeroCase{"MallocBacked", 0, 0, true, 1},
                                         ZeroCase{"FixedHandsOutACell", 48, 0, false, 2},
                                         ZeroCase{"MmapFails", 0, 0x100000, false, 0}),
                         [](const testing::TestParamInfo<ZeroCase> &i) { return std::string(i.param.name); });

TEST_F(Pools, DeletionRefusesTheSecondTimeAndThePseudoPool) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 2048, 1024, 0, &main_task_));
  // A null pool counts as nothing to delete and answers 0, unlike a pool that was already deleted.
  EXPECT_EQ(0, wmpoold(nullptr));
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(WM_RC_NOPOOL, wmpoold(p));
  EXPECT_EQ(WM_RC_NOPOOL, wmpoold(g()->current_pool));
  // The deleted record is recycled for the next pool, whose number is new.
  uint64_t serial = g()->pool_counter;
  MemoryPool *q = nullptr;
  ASSERT_EQ(0, wmtpc(&q, 0, 1024, 0, &main_task_));
  EXPECT_EQ(p, q);
  EXPECT_EQ(serial + 1, q->serial);
  EXPECT_EQ(0, wmpoold(q));
}

// Only a missing pool is refused by the information calls and the reset;
// the current-pool pseudo-pool and a deleted pool answer 0 and change
// nothing (a deleted record stays usable by the pool cache).
TEST_F(Pools, InformationAndResetRefuseOnlyAMissingPool) {
  MemoryPool *deleted = nullptr, *kept = nullptr;
  ASSERT_EQ(0, wmtpc(&deleted, 2048, 1024, static_cast<int32_t>(WM_ZERO), &main_task_));
  ASSERT_EQ(0, wmpoold(deleted));
  MemoryPool *pseudo = g()->current_pool;
  struct Case {
    const char *name;
    MemoryPool *pool;
    int32_t rc;
  } cases[] = {{"missing", nullptr, WM_RC_NOPOOL}, {"pseudo", pseudo, 0}, {"deleted", deleted, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Remembered to show that neither the information calls nor the reset put a record on the
    // cache's list or take one off, above all for the deleted pool, whose record is on it.
    void *cache_head = g()->caches[VM_CACHE_POOL].free_list;
    MemoryPool before{};
    if (c.pool) before = *c.pool;
    // The value -1 shows whether wminfo wrote anything: for a missing pool it must still be there
    // afterwards.
    int32_t flags = -1;
    if (c.pool) {
      EXPECT_EQ(0, wminfo(c.pool, &flags));
      EXPECT_EQ(static_cast<int32_t>(c.pool->flags), flags);
    } else {
      EXPECT_EQ(WM_RC_NOPOOL, wminfo(c.pool, &flags));
      EXPECT_EQ(-1, flags);
    }
    // Filled with nines so that the zeros expected below must have been written by wmpinfo, which
    // clears all three figures even when it answers WM_RC_NOPOOL.
    uint64_t out[3] = {9, 9, 9};
    EXPECT_EQ(c.rc, wmpinfo(c.pool, 7, out));
    EXPECT_EQ(0u, out[0] + out[1] + out[2]);
    EXPECT_EQ(c.rc, wmpoolr(c.pool));
    if (c.pool) {
      EXPECT_EQ(0, memcmp(&before, c.pool, sizeof before)) << "the record is unchanged";
    }
    EXPECT_EQ(cache_head, g()->caches[VM_CACHE_POOL].free_list);
  }
  // The deleted record is still the cache's to hand out.
  ASSERT_EQ(0, wmtpc(&kept, 0, 1024, 0, &main_task_));
  EXPECT_EQ(deleted, kept);
  EXPECT_EQ(0, wmpoold(kept));
}

// WM_DEFICIT and WM_ABORT apply when storage is short, not when a request
// asks for nothing (an mmap block of length 0) and, inside the puddle layer,
// not when only a puddle record is missing (the pool type applies them then).
TEST_F(Pools, FailureRulesApplyOnlyWhenStorageIsShort) {
  const int32_t rules = static_cast<int32_t>(WM_DEFICIT | WM_ABORT);
  MemoryPool *mm = nullptr;
  ASSERT_EQ(0, wmtpc(&mm, 0, 1024, 0x100000, &main_task_));
  // A length of 0 gives null, but nothing was short: no deficit is noted and the task is not
  // ended.
  EXPECT_EQ(nullptr, vmalloc_handler(mm, 0, rules));
  EXPECT_EQ(0, main_task_.deficit);
  EXPECT_EQ(0, deletions_);
  // Three GiB fails for real, so both rules apply: the deficit becomes the full 3221225472 bytes
  // and the task is ended once.
  EXPECT_EQ(nullptr, vmalloc_handler(mm, uint64_t{3} << 30, rules)) << "longer than an mmap block can be";
  EXPECT_EQ(int64_t{3} << 30, main_task_.deficit);
  EXPECT_EQ(1, deletions_);
  EXPECT_EQ(0, wmpoold(mm));

  // No puddle record: the cache is empty, the control area used up and
  // nothing can be mapped.
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 0, 1024, 0, &main_task_));
  // The three assignments below close every source of a puddle record in turn: the cache's list,
  // the rest of the control area and new mappings. The old values are kept for the restore.
  ControlCache *records = p->puddle_cache;
  void *saved_list = records->free_list;
  uint64_t saved_left = g()->ca_left;
  records->free_list = nullptr;
  g()->ca_left = 0;
  mapper_.fail = -1;
  uint64_t length = 1024;
  uint32_t known = 0;
  // Called directly, the puddle layer returns null and leaves WM_ABORT alone, so the count stays
  // at the 1 from the mmap case.
  EXPECT_EQ(nullptr, zyn::memory::vvmgpudl(p, &length, WM_ABORT | WM_NOWAIT, &known, zyn::memory::owner_pools(p)));
  EXPECT_EQ(1, deletions_) << "only the pool type ends the task";
  // The same shortage met through the pool's allocate routine does apply WM_ABORT, which takes the
  // count to 2.
  EXPECT_EQ(nullptr, vmalloc_handler(p, 2000, static_cast<int32_t>(WM_ABORT | WM_NOWAIT)));
  EXPECT_EQ(2, deletions_);
  // Everything is put back before the deletion, since restoring the list afterwards would lose any
  // record the deletion had returned to it.
  mapper_.fail = 0;
  records->free_list = saved_list;
  g()->ca_left = saved_left;
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(Pools, CallsOnADeletedPoolAreReportedAndStop) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 0, 1024, 0, &main_task_));
  ASSERT_EQ(0, wmpoold(p));
  // EXPECT_DEATH runs the call in a child process, so the stop leaves this process and its pools
  // as they were. The backslashes are for the regular expression, where bare parentheses would
  // form a group.
  EXPECT_DEATH(vmalloc_handler(p, 10, 0), "Invalid wmalloc\\(\\) attempt on deleted pool");
  EXPECT_DEATH(vmfree_handler(p, p, 10, 0), "Invalid free\\(\\) attempt to deleted pool");
}

TEST_F(Pools, FreeToANofreePoolStops) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpc(&p, 0, 1024, static_cast<int32_t>(WM_NOFRE), &main_task_));
  // A block the pool really handed out, so the stop comes from the pool's type and not from a bad
  // address.
  void *b = vmalloc_handler(p, 10, 0);
  EXPECT_DEATH(vmfree_handler(p, b, 10, 0), "Invalid wmfree\\(\\) attempt to WM_NOFRE pool!");
}

TEST_F(Pools, SecondarySizeZeroNeverGrows) {
  MemoryPool *p = nullptr;
  // A secondary size of 0 means there is no second puddle: 16 cells of 64 bytes fill the first
  // 1024 bytes and the pool is then at its end.
  ASSERT_EQ(0, wmtpcf(&p, 64, 16, 0, 0, &main_task_));  // 1 KiB: sixteen cells
  for (int i = 0; i < 16; ++i) ASSERT_NE(nullptr, vmalloc_handler(p, 64, 0)) << i;
  // The seventeenth request finds no cell and may not add a puddle. It fails with a deficit of 64,
  // the one cell that was missing, and ends the task with RC_NOMEM.
  EXPECT_EQ(nullptr, vmalloc_handler(p, 64, static_cast<int32_t>(WM_DEFICIT | WM_ABORT)));
  EXPECT_EQ(1u, p->puddle_count);
  EXPECT_EQ(64, main_task_.deficit);
  EXPECT_EQ(1, deletions_);
  EXPECT_EQ(RC_NOMEM, deleted_code_);
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(Pools, ResetForgetsEveryBlockAndKeepsThePuddles) {
  MemoryPool *fixed = nullptr, *nofree = nullptr, *kib = nullptr;
  ASSERT_EQ(0, wmtpcf(&fixed, 128, 8, 8, 0, &main_task_));
  ASSERT_EQ(0, wmtpc(&nofree, 1024, 1024, static_cast<int32_t>(WM_NOFRE), &main_task_));
  ASSERT_EQ(0, wmtpc(&kib, 1024, 1024, 0, &main_task_));
  // Thirty blocks push every pool past its first 1024 bytes: the fixed one needs 30 * 128 = 3840,
  // and the nofree one fits three blocks of 304 in a puddle, so it needs ten puddles.
  for (int i = 0; i < 30; ++i) {
    vmalloc_handler(fixed, 128, 0);
    vmalloc_handler(nofree, 300, 0);
    vmalloc_handler(kib, 200, 0);
  }
  uint64_t puddles[3] = {fixed->puddle_count, nofree->puddle_count, kib->puddle_count};
  // Taken before the reset; an equal count at the end shows that the second round was served from
  // storage already mapped.
  int maps = mapper_.maps;
  for (MemoryPool *p : {fixed, nofree, kib}) {
    ASSERT_EQ(0, wmpoolr(p));
    EXPECT_EQ(0u, p->in_use);
    // The peak goes back to zero with the count in use, so it starts afresh after a reset.
    EXPECT_EQ(0u, p->peak);
    uint64_t info[3];
    ASSERT_EQ(0, wmpinfo(p, 7, info));
    EXPECT_EQ(info[0], info[1]) << "every byte is free again, type " << p->type;
  }
  // The same allocations fit again without new puddles.
  for (int i = 0; i < 30; ++i) {
    ASSERT_NE(nullptr, vmalloc_handler(fixed, 128, 0));
    ASSERT_NE(nullptr, vmalloc_handler(nofree, 300, 0));
    ASSERT_NE(nullptr, vmalloc_handler(kib, 200, 0));
  }
  EXPECT_EQ(puddles[0], fixed->puddle_count);
  EXPECT_EQ(puddles[1], nofree->puddle_count);
  EXPECT_EQ(puddles[2], kib->puddle_count);
  EXPECT_EQ(maps, mapper_.maps);
  for (MemoryPool *p : {fixed, nofree, kib}) EXPECT_EQ(0, wmpoold(p));
}

// The nofree bump step, through the call point (which takes it inline) and
// through the pool's own routine: each block is the next 8-byte-rounded
// piece of the current puddle; the request that fills the puddle exactly
// stays in it; the one past it takes a new puddle; zeroing, empty and
// oversized requests leave the bump step and keep their answers.
TEST_F(Pools, NofreeBumpStepsThroughThePuddleAndLeavesItAtTheEnd) {
  // The largest length there is, used below to reach the lengths whose rounding overflows.
  constexpr uint64_t kTopLength = UINT64_MAX;
  for (bool through_call_point : {true, false}) {
    SCOPED_TRACE(through_call_point ? "call point" : "pool routine");
    MemoryPool *p = nullptr;
    ASSERT_EQ(0, wmtpc(&p, 1024, 1024, static_cast<int32_t>(WM_NOFRE), &main_task_));
    // Sends the same request down either route, so one set of expectations covers both the inline
    // step and the pool's routine.
    auto get = [&](uint64_t length, uint32_t request = 0) {
      return static_cast<char *>(through_call_point ? vmalloc_handler(p, length, static_cast<int32_t>(request))
                                                    : p->allocate(p, length, static_cast<int32_t>(request)));
    };
    char *a = get(1);
    ASSERT_NE(nullptr, a);
    Puddle *first = p->current_puddle;
    // One byte took 8 of the 1024, so 1016 are left. From here on, at and left model the puddle
    // and are compared with the pool after each step.
    uint64_t left = p->current_left;
    EXPECT_EQ(8u, p->in_use);
    // The four steps advance by 8, 8, 16 and 104, together 136, which brings what is left from
    // 1016 to 880.
    struct Step {
      uint64_t length;
      uint64_t advance;  // 0: not served from the current puddle
    } steps[] = {{7, 8}, {8, 8}, {9, 16}, {100, 104}};
    char *at = a + 8;
    for (const Step &s : steps) {
      char *b = get(s.length);
      EXPECT_EQ(at, b) << s.length;
      at += s.advance;
      left -= s.advance;
      EXPECT_EQ(left, p->current_left);
    }
    EXPECT_EQ(static_cast<char *>(get(0)), static_cast<char *>(WM_EMPTY_BLOCK));
    // Rounding up to 8 wraps to 0 for the two lengths near the top: UINT64_MAX - 6 plus 7 is 2^64.
    // Without a check such a request would seem to fit any puddle. The first length does not wrap,
    // but rounds to 2^62 + 8, whose low 32 bits are just 8. All must fail without moving the bump
    // position.
    for (uint64_t huge : {(uint64_t{1} << 62) + 1, kTopLength - 6, kTopLength}) {
      const uint32_t in_use = p->in_use;
      EXPECT_EQ(nullptr, get(huge)) << huge;
      EXPECT_EQ(in_use, p->in_use);
      EXPECT_EQ(left, p->current_left);
    }
    // Zeroing is the slow path's; the block is zeroed in place.
    memset(at, 0x5A, 16);
    char *z = get(16, WM_ZERO);
    EXPECT_EQ(at, z);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0, z[i]);
    at += 16;
    left -= 16;
    // Exactly the rest of the puddle, then one byte more.
    char *rest = get(left);
    EXPECT_EQ(at, rest);
    EXPECT_EQ(0u, p->current_left);
    EXPECT_EQ(first, p->current_puddle);
    const uint64_t puddles = p->puddle_count;
    char *next = get(1);
    ASSERT_NE(nullptr, next);
    EXPECT_NE(first, p->current_puddle);
    EXPECT_EQ(puddles + 1, p->puddle_count);
    // The new block must lie wholly outside the old puddle, whichever side of it the new one was
    // placed on.
    EXPECT_TRUE(next < first->address || next >= first->address + first->length);
    EXPECT_EQ(p->current_puddle->address, next);
    // Nothing was freed, so the count in use never fell and has to equal the peak.
    EXPECT_EQ(p->in_use, p->peak);
    EXPECT_EQ(0, wmpoold(p));
  }
}

TEST_F(Pools, InformationByType) {
  MemoryPool *nofree = nullptr, *fixed = nullptr;
  ASSERT_EQ(0, wmtpc(&nofree, 1024, 2048, static_cast<int32_t>(WM_NOFRE), &main_task_));
  ASSERT_EQ(0, wmtpcf(&fixed, 32, 32, 32, 0, &main_task_));
  vmalloc_handler(nofree, 1000, 0);  // the first puddle keeps 24 bytes
  vmalloc_handler(nofree, 100, 0);   // a new 2 KiB puddle
  uint64_t out[3];
  // The mask 7 asks for all three figures: total 1024 + 2048, free bytes and puddles. Free is 2048
  // - 104 = 1944, because a nofree pool counts only its current puddle and the 24 bytes left in
  // the first are not included.
  ASSERT_EQ(0, wmpinfo(nofree, 7, out));
  EXPECT_EQ(3072u, out[0]);
  EXPECT_EQ(2048u - 104, out[1]);
  EXPECT_EQ(2u, out[2]);
  // With mask 4 only the puddle count is filled in, and the two figures not asked for come back as
  // 0 instead of keeping their old values.
  ASSERT_EQ(0, wmpinfo(nofree, 4, out));
  EXPECT_EQ(0u, out[0]);
  EXPECT_EQ(0u, out[1]);
  EXPECT_EQ(2u, out[2]);

  void *a = vmalloc_handler(fixed, 32, 0);
  vmalloc_handler(fixed, 32, 0);
  vmfree_handler(fixed, a, 32, 0);
  // Of 32 cells two were taken and one came back, so 31 are free: 31 * 32 = 992 bytes.
  ASSERT_EQ(0, wmpinfo(fixed, 2, out));
  EXPECT_EQ(1024u - 32, out[1]);  // the chain plus the cell list
  EXPECT_EQ(0, wmpoold(nofree));
  EXPECT_EQ(0, wmpoold(fixed));
}

TEST_F(Pools, PseudoPoolForwardsToTheRunningPool) {
  MemoryPool *pseudo = g()->current_pool;
  ASSERT_EQ(pseudo, gcb_.current_pool);
  ASSERT_EQ(g()->heap_pool, gcb_.running_pool);
  uint32_t before = g()->heap_pool->in_use;
  void *b = vmalloc_handler(pseudo, 100, 0);
  ASSERT_NE(nullptr, b);
  // A request of 100 bytes counts as 128 in a kibbles pool, and it is charged to the heap pool,
  // not to the pseudo-pool.
  EXPECT_EQ(before + 128, g()->heap_pool->in_use);
  MemoryPool *other = nullptr;
  ASSERT_EQ(0, wmtpc(&other, 0, 1024, 0, &main_task_));
  // The pseudo-pool looks up the running pool on each call, so changing this pointer is enough to
  // redirect it.
  gcb_.running_pool = other;
  void *c = vmalloc_handler(pseudo, 100, 0);
  EXPECT_EQ(128u, other->in_use);
  // Frees are forwarded the same way, so a block has to be freed while its own pool is running.
  // That is why c goes back here, and b only after the heap pool is running again.
  vmfree_handler(pseudo, c, 100, 0);
  EXPECT_EQ(0u, other->in_use);
  gcb_.running_pool = g()->heap_pool;
  vmfree_handler(pseudo, b, 100, 0);
  EXPECT_EQ(before, g()->heap_pool->in_use);
  EXPECT_EQ(0, wmpoold(other));
}

TEST_F(Pools, BootLaysOutTheControlBlockAndTheSystemPools) {
  EXPECT_EQ(0, memcmp(g()->eye, "VM_GCB  ", 8));
  EXPECT_EQ(g()->heap_pool, gcb_.running_pool);
  EXPECT_EQ(g()->heap_pool, gcb_.initial_pool);
  EXPECT_EQ(g()->current_pool, gcb_.current_pool);
  EXPECT_EQ(g()->current_pool, boot_reb_.pool);
  ASSERT_NE(nullptr, gcb_.system_pool);
  // The pointer in the control block has no pool type, so it is cast before its fields are read.
  auto *system = static_cast<MemoryPool *>(gcb_.system_pool);
  EXPECT_EQ(16384u, system->initial_size);
  EXPECT_EQ(4096u, system->secondary_size);
  EXPECT_EQ(WM_OCEAN_SYSTEM, system->ocean);
  EXPECT_EQ(WM_TYPE_NOFREE, g()->nofree_pool->type);
  EXPECT_EQ(131072u, g()->heap_pool->secondary_size);
  EXPECT_EQ(WM_KEEPL, g()->keepl_pool->flags & WM_KEEPL);
  EXPECT_EQ(WM_OCEAN_HOST, g()->callerid_pool->ocean);
  EXPECT_EQ(WM_MULTI_THREAD, g()->callerid_pool->flags & WM_MULTI_THREAD);
  // Every system pool belongs to the booting task's REB.
  for (MemoryPool *p : {g()->nofree_pool, g()->heap_pool, g()->keepl_pool, system, g()->callerid_pool})
    EXPECT_EQ(&boot_reb_, p->owner);
  EXPECT_EQ(0x7FFFFFFFFFFFFFFFull, g()->mem_limit);
  EXPECT_EQ(2000u, g()->merge_limit);
  EXPECT_EQ(3, g()->nomem_count);
  // The HOST ocean's first lake covers the whole initial area; its free part
  // starts behind a 16 KiB control area.
  std::vector<Lake *> host = lakes(WM_OCEAN_HOST);
  ASSERT_EQ(1u, host.size());
  EXPECT_EQ(g()->initial_area, host[0]->base);
  EXPECT_EQ(g()->initial_size, host[0]->size);
  EXPECT_EQ(nullptr, host[0]->first_chunk);
  // The ocean table, the type table and one pool record sit at the front of the initial area,
  // ahead of the control area.
  uint64_t layout = WM_OCEANS * sizeof(Ocean) + WM_TYPE_COUNT * sizeof(VmTypeRow) + sizeof(MemoryPool);
  // Rounds up to the next KiB: a layout of 3000 bytes would give 19384 with the control area, and
  // so an end at 19456. The lake's free part must start there and reach to the end of the area.
  uint64_t control_end = (layout + 16384 + 1023) / 1024 * 1024;
  EXPECT_EQ(g()->initial_area + control_end, host[0]->drops->address);
  EXPECT_EQ(g()->initial_size - control_end, ocean(WM_OCEAN_HOST)->setup_free);
  EXPECT_EQ(0x42000000u, g()->desc.start);
}

}  // namespace
}  // namespace memtest

// Allocation by pool type: kibble classes and the length word, the free
// chain, reallocation in place and by moving, the bounded allocation and the
// size queries.
#include <algorithm>
#include <cstring>

#include "memory_fixture.h"

namespace memtest {
namespace {

using Allocation = MemoryTest;

// Creates the pool most tests here start from, with growth steps of 16 * K; a test that needs more
// room in the first puddle passes a larger initial size. The check is an EXPECT because gtest's
// ASSERT macros return without a value and so cannot be used in a function that returns a pointer.
MemoryPool *kibbles(uint32_t flags = 0, uint64_t initial = 16 * K) {
  MemoryPool *p = nullptr;
  EXPECT_EQ(0, wmtpc(&p, initial, 16 * K, static_cast<int32_t>(flags), reinterpret_cast<void *>(1)));
  return p;
}

// Counts the free drops by walking the chain. Adjacent free storage is joined, so a rising or
// falling count tells whether a block was joined to its neighbours.
int drops(MemoryPool *p) {
  int n = 0;
  for (FreeDrop *d = static_cast<FreeDrop *>(p->free_chain); d; d = d->next) ++n;
  return n;
}

// Counts the free kibbles of class k. The first word of a free kibble holds the address of the
// next one, so freeing overwrites the start of the block. Index 3 is the class of 128 bytes and
// index 4 that of 256.
int on_list(MemoryPool *p, int k) {
  int n = 0;
  for (void *b = p->kibble_lists[k]; b; b = *static_cast<void **>(b)) ++n;
  return n;
}

struct ClassCase {
  const char *name;
  uint64_t length;
  uint32_t flags;
  // Includes the length word, when there is one, and the rounding; it is compared with the pool's
  // in_use.
  uint64_t real;  // bytes the block takes
};

class Classes : public MemoryTest, public testing::WithParamInterface<ClassCase> {};

TEST_P(Classes, RequestTakesItsClass) {
  const ClassCase &c = GetParam();
  MemoryPool *p = kibbles();
  char *b = static_cast<char *>(vmalloc_handler(p, c.length, static_cast<int32_t>(c.flags)));
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(c.real, p->in_use);
  if (c.flags & WM_KEEPL) {
    // Under WM_KEEPL the word sits in the 8 bytes before the address handed out and holds the
    // rounded size, itself included, not the length asked for.
    uint64_t word;
    memcpy(&word, b - 8, 8);
    EXPECT_EQ(c.real, word);
  }
  // The free gets the requested length and the same flags, and must arrive at the same rounded
  // size for in_use to return to zero.
  vmfree_handler(p, b, c.length, static_cast<int32_t>(c.flags));
  EXPECT_EQ(0u, p->in_use);
  EXPECT_EQ(0, wmpoold(p));
}

// Pairs on either side of a boundary. Up to 256 bytes the size doubles from class to class; above
// that it is a multiple of 256, so 257 takes 512. The length word counts before rounding: 24 + 8 =
// 32 still fits the first class, 25 + 8 = 33 needs 64, and 1000 + 8 = 1008 takes 1024.
INSTANTIATE_TEST_SUITE_P(Allocation, Classes,
                         testing::Values(ClassCase{"OneByte", 1, 0, 32}, ClassCase{"ThirtyTwo", 32, 0, 32},
                                         ClassCase{"ThirtyThree", 33, 0, 64},
                                         ClassCase{"TwentyFiveWithLengthWord", 25, WM_KEEPL, 64},
                                         ClassCase{"TwentyFourWithLengthWord", 24, WM_KEEPL, 32},
                                         ClassCase{"TwoHundredFiftySix", 256, 0, 256},
                                         ClassCase{"TwoHundredFiftySeven", 257, 0, 512},
                                         ClassCase{"LargeWithLengthWord", 1000, WM_KEEPL, 1024}),
                         [](const testing::TestParamInfo<ClassCase> &i) { return std::string(i.param.name); });

TEST_F(Allocation, AFreedKibbleGoesOnTheListOfItsClass) {
  MemoryPool *p = kibbles();
  void *b = vmalloc_handler(p, 200, 0);
  // Both counts are taken after the allocation, so that kibbles it may have left on the list do
  // not disturb the comparison.
  uint32_t before = p->kibble_bytes;
  int count = on_list(p, 4);
  vmfree_handler(p, b, 200, 0);
  EXPECT_EQ(before + 256, p->kibble_bytes);
  EXPECT_EQ(count + 1, on_list(p, 4));
  // The list is last in, first out: the block just freed is its head.
  EXPECT_EQ(b, p->kibble_lists[4]);
  EXPECT_EQ(0, wmpoold(p));
}

// Neighbouring blocks are freed in an order that shows joining on one side, then on both. 257
// bytes take 512, which is why b starts at a + 512.
TEST_F(Allocation, LargeBlocksComeFromTheChainAndJoinItAgain) {
  MemoryPool *p = kibbles();
  ASSERT_EQ(1, drops(p));
  char *a = static_cast<char *>(vmalloc_handler(p, 257, 0));
  char *b = static_cast<char *>(vmalloc_handler(p, 512, 0));
  char *c = static_cast<char *>(vmalloc_handler(p, 512, 0));
  EXPECT_EQ(a + 512, b);
  EXPECT_EQ(b + 512, c);
  vmfree_handler(p, a, 257, 0);
  vmfree_handler(p, c, 512, 0);  // joins the rest of the chain
  // One drop is a alone, the other runs from c to the end of the puddle; b still keeps them apart.
  EXPECT_EQ(2, drops(p));
  vmfree_handler(p, b, 512, 0);  // between two drops: all one drop
  EXPECT_EQ(1, drops(p));
  EXPECT_EQ(16 * K, static_cast<FreeDrop *>(p->free_chain)->length);
  EXPECT_EQ(0, wmpoold(p));
}

// Works on the chain routines directly, with storage of its own. Taking 48 of 64 bytes leaves 16,
// less than the 24 a drop needs, so the rest is reported through the last two arguments and the
// chain ends up empty.
TEST_F(Allocation, ARemainderTooShortForADropGoesToTheCaller) {
  alignas(8) char storage[64] = {};
  void *chain = nullptr;
  zyn::memory::vvmcput(&chain, storage, 64, 0);
  char *rest = nullptr;
  uint64_t rest_length = 0;
  EXPECT_EQ(storage, zyn::memory::vvmcget(&chain, 48, 0, &rest, &rest_length));
  EXPECT_EQ(nullptr, chain);
  EXPECT_EQ(storage + 48, rest);
  EXPECT_EQ(16u, rest_length);
  zyn::memory::vvmcput(&chain, storage, 64, 0);
  // Without anywhere to report the remainder the routine ends the process with code 5. The exit
  // runs in a child process, so the test itself goes on.
  EXPECT_EXIT(zyn::memory::vvmcget(&chain, 48, 0, nullptr, nullptr), testing::ExitedWithCode(5), "");
}

// One reallocation and its outcome. For a refused call only the code and in_use are compared, and
// in_use is then the old block's rounded size.
struct ReallocCase {
  const char *name;
  uint64_t old_length;
  uint64_t new_length;
  uint32_t flags;
  int32_t rc;
  bool stays;
  uint64_t in_use;  // after the call
};

class Reallocate : public MemoryTest, public testing::WithParamInterface<ReallocCase> {};

TEST_P(Reallocate, StaysOrMovesKeepingTheContents) {
  const ReallocCase &c = GetParam();
  MemoryPool *p = kibbles(0, 32 * K);
  // Only WM_KEEPL belongs to the allocation, since it decides the block's layout; the other flags
  // concern the reallocation alone.
  char *b = static_cast<char *>(vmalloc_handler(p, c.old_length, static_cast<int32_t>(c.flags & WM_KEEPL)));
  fill_pattern(b, c.old_length, 3);
  void *out = nullptr;
  ASSERT_EQ(c.rc, wmrealc(p, b, c.old_length, &out, c.new_length, static_cast<int32_t>(c.flags)));
  if (c.rc == 0) {
    EXPECT_EQ(c.stays, out == b);
    // Only the shorter of the two lengths must survive, whether the block moved or not.
    uint64_t kept = c.old_length < c.new_length ? c.old_length : c.new_length;
    EXPECT_TRUE(pattern_intact(static_cast<char *>(out), kept, 3));
    EXPECT_EQ(c.in_use, p->in_use);
    // In the case LengthWordSmallShrinkStays the length passed is 2000 while the block still takes
    // 3072, and in_use must drop to zero all the same: the length word decides, not the argument.
    vmfree_handler(p, out, c.new_length, static_cast<int32_t>(c.flags & WM_KEEPL));
    EXPECT_EQ(0u, p->in_use);
  } else {
    EXPECT_EQ(c.in_use, p->in_use);
  }
  EXPECT_EQ(0, wmpoold(p));
}

// Decisions go by rounded sizes. 1024 to 600 gives back 256 bytes, under 2 KiB, so the block moves
// unless WM_NOMOVE holds it; 4096 to 1000 gives back 3072 and shrinks in place. With a length word
// a small shrink changes nothing: 3008 and 2008 round to 3072 and 2048, and the block keeps 3072.
// WM_NOMOVE refuses growth even where the drop behind the block would hold it, as 1000 to 3000
// shows with and without the flag.
INSTANTIATE_TEST_SUITE_P(
    Allocation, Reallocate,
    testing::Values(ReallocCase{"SameRealSizeStays", 1024, 900, 0, 0, true, 1024},
                    ReallocCase{"SmallerByLessThan2KiBMoves", 1024, 600, 0, 0, false, 768},
                    ReallocCase{"SmallerByLessThan2KiBStaysUnderNomove", 1024, 600, WM_NOMOVE, 0, true, 768},
                    ReallocCase{"SmallerBy2KiBShrinksInPlace", 4096, 1000, 0, 0, true, 1024},
                    ReallocCase{"GrowthMoves", 100, 3000, 0, 0, false, 3072},
                    ReallocCase{"ChainBlockGrowsIntoTheDropAfterIt", 1000, 3000, 0, 0, true, 3072},
                    ReallocCase{"LengthWordChainBlockGrowsInPlace", 1000, 3000, WM_KEEPL, 0, true, 3072},
                    ReallocCase{"ChainBlockGrowthUnderNomoveRefuses", 1000, 3000, WM_NOMOVE, WM_RC_MUSTMOVE, true, 1024},
                    ReallocCase{"GrowthUnderNomoveRefuses", 100, 3000, WM_NOMOVE, WM_RC_MUSTMOVE, true, 128},
                    ReallocCase{"LengthWordGrowthMoves", 100, 3000, WM_KEEPL, 0, false, 3072},
                    ReallocCase{"LengthWordSmallShrinkStays", 3000, 2000, WM_KEEPL, 0, true, 3072},
                    ReallocCase{"LengthWordLargeShrinkInPlace", 8000, 100, WM_KEEPL, 0, true, 128}),
    [](const testing::TestParamInfo<ReallocCase> &i) { return std::string(i.param.name); });

// A block from the chain grows in place only into a free drop that starts
// at its end, holds the growth and leaves nothing or a drop; the bytes it
// gains are zero under WM_ZERO, and it goes back to the chain whole.
TEST_F(Allocation, ChainBlockGrowsInPlaceOnlyIntoAFittingDrop) {
  MemoryPool *p = kibbles();
  char *a = static_cast<char *>(vmalloc_handler(p, 1024, 0));
  fill_pattern(a, 1024, 5);
  void *out = nullptr;
  // The old length is given as 1000 although the block takes 1024 and is patterned to its end.
  // Zeroing must therefore start at byte 1000, inside the old block, and reach 3072, the rounded
  // end, not just 3000.
  ASSERT_EQ(0, wmrealc(p, a, 1000, &out, 3000, static_cast<int32_t>(WM_ZERO)));
  ASSERT_EQ(a, out);
  EXPECT_TRUE(pattern_intact(a, 1000, 5));
  EXPECT_TRUE(std::all_of(a + 1000, a + 3072, [](char c) { return c == 0; })) << "the gained bytes are zero";
  EXPECT_EQ(3072u, p->in_use);
  EXPECT_EQ(a + 3072, static_cast<char *>(p->free_chain));
  vmfree_handler(p, a, 3000, 0);
  ASSERT_EQ(1, drops(p));
  EXPECT_EQ(16 * K, static_cast<FreeDrop *>(p->free_chain)->length);

  // The storage after it taken: it moves.
  a = static_cast<char *>(vmalloc_handler(p, 1024, 0));
  char *b = static_cast<char *>(vmalloc_handler(p, 1024, 0));
  // The move below proves something only if b really lies directly behind a.
  ASSERT_EQ(a + 1024, b);
  fill_pattern(a, 1024, 6);
  ASSERT_EQ(0, wmrealc(p, a, 1024, &out, 2048, 0));
  EXPECT_NE(a, out);
  EXPECT_TRUE(pattern_intact(static_cast<char *>(out), 1024, 6));
  vmfree_handler(p, out, 2048, 0);
  vmfree_handler(p, b, 1024, 0);
  ASSERT_EQ(1, drops(p));

  EXPECT_EQ(0, wmpoold(p));

  // A drop of 528 bytes after it, and nothing else in the chain: growth by
  // more than it holds, or by so much that fewer than 24 bytes would stay,
  // moves (to a new puddle); growth that leaves a drop of 272 is in place.
  struct Case {
    uint64_t grown;
    bool stays;
  };
  // The block has 1024 bytes: 2048 needs 1024 more than it has, 1536 would take 512 of the 528 and
  // leave 16, and 1280 takes 256 and leaves 272.
  for (const Case &c : {Case{2048, false}, Case{1536, false}, Case{1280, true}}) {
    SCOPED_TRACE(c.grown);
    p = kibbles();
    a = static_cast<char *>(vmalloc_handler(p, 1024, 0));
    fill_pattern(a, 1024, 7);
    char *rest = nullptr;
    uint64_t rest_length = 0;
    // Takes everything left in the chain in one piece, then puts back just 528 bytes behind the
    // block, so that this drop is the only candidate for growth.
    const uint64_t chained = static_cast<FreeDrop *>(p->free_chain)->length;
    ASSERT_NE(nullptr, zyn::memory::vvmcget(&p->free_chain, chained, 0, &rest, &rest_length));
    zyn::memory::vvmcput(&p->free_chain, a + 1024, 528, 0);
    ASSERT_EQ(0, wmrealc(p, a, 1024, &out, c.grown, 0));
    EXPECT_EQ(c.stays, a == out);
    EXPECT_TRUE(pattern_intact(static_cast<char *>(out), 1024, 7));
    bool rest_kept = false;
    for (FreeDrop *d = static_cast<FreeDrop *>(p->free_chain); d; d = d->next)
      rest_kept |= reinterpret_cast<char *>(d) == a + 1280 && d->length == 272;
    // The drop of 272 at a + 1280 must exist exactly when the block stayed.
    EXPECT_EQ(c.stays, rest_kept);
    EXPECT_EQ(0, wmpoold(p));
  }
}

// 4096 bytes shrink to 128, leaving a tail of 3968, which is 15 * 256 + 128. The odd 128 go to
// their kibble list at b + 128, and the other 3840 go to the chain from b + 256.
TEST_F(Allocation, ShrinkingInPlaceHandsTheTailBack) {
  MemoryPool *p = kibbles(0, 32 * K);
  char *b = static_cast<char *>(vmalloc_handler(p, 4096, 0));
  int chain_drops = drops(p);
  int lists128 = on_list(p, 3);
  void *out = nullptr;
  ASSERT_EQ(0, wmrealc(p, b, 4096, &out, 100, 0));
  EXPECT_EQ(b, out);
  EXPECT_EQ(b + 128, p->kibble_lists[3]);
  EXPECT_EQ(lists128 + 1, on_list(p, 3));
  bool tail_in_chain = false;
  // The length is compared with >= because the tail may have joined free storage behind it; for
  // the same reason the number of drops may grow by one or not at all.
  for (FreeDrop *d = static_cast<FreeDrop *>(p->free_chain); d; d = d->next)
    if (reinterpret_cast<char *>(d) == b + 256) tail_in_chain = d->length >= 3840;
  EXPECT_TRUE(tail_in_chain);
  EXPECT_LE(drops(p), chain_drops + 1);
  EXPECT_EQ(0, wmpoold(p));
}

// The address 1 stands for a block of length zero. Reallocating it allocates afresh, and
// reallocating to length zero frees the block and yields 1 again, with nothing left in use.
TEST_F(Allocation, ReallocationOfTheSpecialBlocks) {
  MemoryPool *p = kibbles();
  void *out = nullptr;
  ASSERT_EQ(0, wmrealc(p, reinterpret_cast<void *>(1), 0, &out, 100, 0));
  EXPECT_EQ(128u, p->in_use);
  void *again = nullptr;
  ASSERT_EQ(0, wmrealc(p, out, 100, &again, 0, 0));
  EXPECT_EQ(reinterpret_cast<void *>(1), again);
  EXPECT_EQ(0u, p->in_use);
  EXPECT_EQ(0, wmpoold(p));
}

// 100 bytes take 128 and 300 take 512, so the block would have to move. With WM_ABORT the refusal
// also deletes the task, which the fixture counts; here the call still returns its code.
TEST_F(Allocation, GrowthUnderNomoveWithAbortDeletesTheTask) {
  MemoryPool *p = kibbles();
  void *b = vmalloc_handler(p, 100, 0);
  void *out = nullptr;
  EXPECT_EQ(WM_RC_MUSTMOVE, wmrealc(p, b, 100, &out, 300, static_cast<int32_t>(WM_NOMOVE | WM_ABORT)));
  EXPECT_EQ(1, deletions_);
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(Allocation, FixedNofreeAndMmapPoolsCannotReallocate) {
  MemoryPool *p = nullptr;
  ASSERT_EQ(0, wmtpcf(&p, 32, 4, 4, 0, &main_task_));
  void *b = vmalloc_handler(p, 32, 0);
  void *out = nullptr;
  // The failing call runs in a child process, so the pool here is untouched and can still be
  // deleted.
  EXPECT_DEATH(wmrealc(p, b, 32, &out, 64, 0), "wmrealc\\(\\) attempt on non-reallocable pool.");
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(Allocation, BoundedAllocationTriesTheMaximumThenTheMinimum) {
  MemoryPool *p = kibbles();
  void *b = nullptr;
  uint64_t got = 7;
  // A minimum above the maximum is rejected as a bad range.
  EXPECT_EQ(WM_RC_BADRANGE, wmallom(p, &b, &got, 100, 50, 0, 0));
  ASSERT_EQ(0, wmallom(g()->current_pool, &b, &got, 100, 2000, 0, 0));
  EXPECT_EQ(2000u, got);
  EXPECT_NE(nullptr, b);
  vmfree_handler(g()->current_pool, b, 2000, 0);
  // The maximum cannot be had under the limit; the minimum can.
  g()->mem_limit = static_cast<uint64_t>(in_use());
  MemoryPool *host = nullptr;
  ASSERT_EQ(0, wmtpc(&host, 0, 1024, static_cast<int32_t>(WM_HOST), &main_task_));
  // 40 MiB cannot be had, so the call falls back to the minimum and reports 1000, the length
  // requested and not a rounded one.
  ASSERT_EQ(0, wmallom(host, &b, &got, 1000, 40 * 1024 * 1024, 0, 0));
  EXPECT_EQ(1000u, got);
  EXPECT_EQ(0, thief_calls_);  // both tries go without the thief
  // Both results start out nonzero, so the checks show that a failed call itself sets them to null
  // and zero.
  uint64_t nothing = 5;
  void *none = reinterpret_cast<void *>(5);
  EXPECT_EQ(RC_NOMEM, wmallom(host, &none, &nothing, 30 * 1024 * 1024, 40 * 1024 * 1024, 0, 0));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(0u, nothing);
  g()->mem_limit = zyn::memory::kUnlimited;
  EXPECT_EQ(0, wmpoold(host));
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(Allocation, SizeQueries) {
  MemoryPool *fixed = nullptr, *nofree = nullptr;
  ASSERT_EQ(0, wmtpcf(&fixed, 40, 4, 4, 0, &main_task_));
  ASSERT_EQ(0, wmtpc(&nofree, 8 * K, 0, static_cast<int32_t>(WM_NOFRE), &main_task_));
  uint64_t size = 0;
  ASSERT_EQ(0, wmsize(fixed, &size));
  EXPECT_EQ(40u, size);
  vmalloc_handler(nofree, 1000, 0);
  ASSERT_EQ(0, wmsize(nofree, &size));  // cannot grow: what is left in its puddle
  // This pool takes the 1000 bytes as they are, without rounding them up to 1024.
  EXPECT_EQ(8 * K - 1000, size);

  // The largest block any pool could get: what the limit leaves, capped by
  // MAXMEMQUERY, less two minimum puddles, unless a lake has a longer drop.
  g()->maxmemquery = 6 * 1024 * 1024;
  ASSERT_EQ(0, wmpools(&size));
  uint64_t longest = 0;
  for (uint32_t o = 0; o < WM_OCEANS; ++o)
    for (Lake *l : lakes(o))
      for (LakeDrop *d = l->drops; d; d = d->next) longest = std::max(longest, d->length);
  // With no longer drop in a lake this is 6 MiB less 2 KiB; under the limit set next it is 100 - 2
  // = 98 KiB.
  EXPECT_EQ(std::max<uint64_t>(6 * 1024 * 1024 - 2 * K, longest - 2 * K), size);
  g()->mem_limit = static_cast<uint64_t>(in_use()) + 100 * K;
  ASSERT_EQ(0, wmpools(&size));
  EXPECT_EQ(std::max<uint64_t>(98 * K, longest - 2 * K), size);

  // Real memory: 80 per cent of what is left and free in lakes, in KiB,
  // capped by REALMEMSIZE.
  ASSERT_EQ(0, wmrlmem(&size));
  uint64_t lake_free = 0;
  for (uint32_t o = 0; o < WM_OCEANS; ++o)
    for (Lake *l = ocean(o)->first_partial; l; l = l->next) lake_free += l->free;
  // With nothing free in the lakes this comes to 100 * 0.8 = 80; the fraction is cut off.
  EXPECT_EQ(static_cast<uint64_t>((100.0 * K + static_cast<double>(lake_free)) * 0.8 / 1024.0), size);
  g()->realmemsize = 50 * K;
  ASSERT_EQ(0, wmrlmem(&size));
  // The cap is set in bytes and the answer is in KiB. It applies to the result and holds with or
  // without a memory limit; zero, as set below, means no cap.
  EXPECT_EQ(50u, size);
  g()->mem_limit = zyn::memory::kUnlimited;
  ASSERT_EQ(0, wmrlmem(&size));
  EXPECT_EQ(50u, size);
  g()->realmemsize = 0;
  ASSERT_EQ(0, wmrlmem(&size));
  // For scale, 80 per cent of 2^63 bytes is about 1.6 * 2^52 KiB, which lies between these bounds.
  EXPECT_GT(size, 1ull << 52);
  EXPECT_LE(size, 1ull << 53);
  EXPECT_EQ(0, wmpoold(fixed));
  EXPECT_EQ(0, wmpoold(nofree));
}

TEST_F(Allocation, ZeroedRequestsAreZeroWhateverTheBlockHeld) {
  MemoryPool *p = kibbles();
  char *b = static_cast<char *>(vmalloc_handler(p, 100, 0));
  memset(b, 0x5A, 128);
  vmfree_handler(p, b, 100, 0);
  char *c = static_cast<char *>(vmalloc_handler(p, 100, static_cast<int32_t>(WM_ZERO)));
  // The same block must come back, or the zero check would say nothing about old contents.
  ASSERT_EQ(b, c);
  // Checks all 128 bytes of the class, not just the 100 requested, including the first word, which
  // held the list link while the block was free.
  for (int i = 0; i < 128; ++i) ASSERT_EQ(0, c[i]);
  EXPECT_EQ(0, wmpoold(p));
}

}  // namespace
}  // namespace memtest

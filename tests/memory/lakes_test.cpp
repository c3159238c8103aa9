// Oceans, lakes and puddles: own lakes for large requests, the fallback
// between SYSTEM and TRNSIENT, the thief's part, the limit, merging of
// adjacent mappings and trimming of lakes, and the control-block caches.
#include "memory_fixture.h"

namespace memtest {
namespace {

using Lakes = MemoryTest;
constexpr uint64_t M = 1024 * 1024;

MemoryPool *make(uint32_t flags, uint64_t initial = 0, uint64_t secondary = K) {
  MemoryPool *p = nullptr;
  EXPECT_EQ(0, wmtpc(&p, initial, secondary, static_cast<int32_t>(flags), reinterpret_cast<void *>(1)));
  return p;
}

// Asks the pool for one puddle of `length`; answers the length obtained, 0 on failure.
uint64_t puddle(MemoryPool *p, uint64_t length, uint32_t flags = 0) {
  uint32_t known = 0;
  return zyn::memory::vvmgpudl(p, &length, flags | p->flags, &known, zyn::memory::owner_pools(p)) ? length : 0;
}

struct LargeCase {
  const char *name;
  uint64_t request;
  uint64_t puddle;   // length obtained
  bool merges;       // joins the lake it touches, as every ordinary request
};

class Large : public MemoryTest, public testing::WithParamInterface<LargeCase> {};

TEST_P(Large, TenMiBIsTheLastOrdinaryRequest) {
  const LargeCase &c = GetParam();
  // The new mapping lands just above SYSTEM's boot lake.
  std::vector<Lake *> system = lakes(WM_OCEAN_SYSTEM);
  ASSERT_EQ(1u, system.size());
  Lake *boot_lake = system[0];
  uint64_t above = mapper_.offset_of(boot_lake->base) + boot_lake->size;
  mapper_.plan(above);
  MemoryPool *p = make(WM_SYSTEM);
  ASSERT_EQ(c.puddle, puddle(p, c.request));
  Lake *l = p->last_puddle->lake;
  if (c.merges) {
    EXPECT_EQ(boot_lake, l);
    EXPECT_EQ(256 * K + c.request, l->size);
  } else {
    EXPECT_NE(boot_lake, l);
    EXPECT_EQ(mapper_.at(above), p->last_puddle->address);
    EXPECT_TRUE(l->on_full);
    EXPECT_EQ(nullptr, l->drops);
    EXPECT_EQ(c.puddle, l->size);
  }
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(1u, lakes(WM_OCEAN_SYSTEM).size());
  EXPECT_EQ(256 * K, boot_lake->size);
}

INSTANTIATE_TEST_SUITE_P(Lakes, Large,
                         testing::Values(LargeCase{"Exactly10MiB", 10 * M, 10 * M, true},
                                         LargeCase{"OneGranuleMore", 10 * M + K, 10 * M + 256 * K, false}),
                         [](const testing::TestParamInfo<LargeCase> &i) { return std::string(i.param.name); });

struct FallbackCase {
  const char *name;
  uint32_t ocean_flags;   // the pool asking
  uint32_t donor_flags;   // a pool that gets a lake of its ocean first; 0: none
  uint64_t request;
  bool obtained;
  uint32_t lake_ocean;
  int thief_calls;
};

class Fallback : public MemoryTest, public testing::WithParamInterface<FallbackCase> {};

TEST_P(Fallback, OnlySystemAndTrnsientFallBackOnEachOther) {
  const FallbackCase &c = GetParam();
  // SYSTEM has room in its boot lake; the donor gives another ocean a lake
  // with room; then nothing more can be mapped.
  MemoryPool *donor = c.donor_flags ? make(c.donor_flags, K) : nullptr;
  mapper_.fail = -1;
  MemoryPool *p = make(c.ocean_flags);
  uint64_t got = puddle(p, c.request);
  EXPECT_EQ(c.obtained ? c.request : 0, got);
  if (c.obtained) {
    EXPECT_EQ(c.lake_ocean, p->last_puddle->lake->ocean);
  }
  EXPECT_EQ(c.thief_calls, thief_calls_);
  EXPECT_EQ(c.thief_calls, escalations_);
  mapper_.fail = 0;
  EXPECT_EQ(0, wmpoold(p));
  if (donor) {
    EXPECT_EQ(0, wmpoold(donor));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lakes, Fallback,
    testing::Values(
        FallbackCase{"SystemTakesFromTrnsient", WM_SYSTEM, WM_TRNSIENT, 250 * K, true, WM_OCEAN_TRNSIENT, 1},
        FallbackCase{"TrnsientTakesFromSystem", WM_TRNSIENT, 0, 200 * K, true, WM_OCEAN_SYSTEM, 1},
        FallbackCase{"HostNeverFallsBack", WM_HOST, WM_TRNSIENT, 200 * K, false, 0, 1},
        FallbackCase{"ThrdsafeNeverFallsBackNorWaits", WM_THRDSAFE, WM_TRNSIENT, 8 * K, false, 0, 0}),
    [](const testing::TestParamInfo<FallbackCase> &i) { return std::string(i.param.name); });

TEST_F(Lakes, NowaitCallsNoThiefAndFlushesNothing) {
  MemoryPool *p = make(WM_TRNSIENT);
  MemoryPool *kib = make(0, 2 * K);
  kib->peak = kib->in_use + 100;  // a flush would set it back to in_use
  mapper_.fail = -1;
  EXPECT_EQ(0u, puddle(p, 300 * K, WM_NOWAIT));
  EXPECT_EQ(0, thief_calls_);
  EXPECT_EQ(0, escalations_);
  EXPECT_EQ(kib->in_use + 100, kib->peak);
  // Without it the thief and the flush are asked.
  EXPECT_EQ(0u, puddle(p, 300 * K));
  EXPECT_EQ(1, thief_calls_);
  EXPECT_EQ(kib->in_use, kib->peak);
  mapper_.fail = 0;
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(0, wmpoold(kib));
}

TEST_F(Lakes, AbortDeletesTheRunningTaskWhenNoPuddleCanBeHad) {
  MemoryPool *p = make(WM_TRNSIENT);
  mapper_.fail = -1;
  EXPECT_EQ(0u, puddle(p, 300 * K, WM_NOWAIT | WM_ABORT));
  EXPECT_EQ(1, deletions_);
  EXPECT_EQ(RC_NOMEM, deleted_code_);
  mapper_.fail = 0;
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(Lakes, ALimitBelowTheRoundedLakeMapsExactlyTheRequest) {
  g()->mem_limit = static_cast<uint64_t>(in_use()) + 400 * K;
  MemoryPool *p = make(WM_TRNSIENT);
  ASSERT_EQ(300 * K, puddle(p, 300 * K));
  EXPECT_EQ(300 * K, p->last_puddle->lake->size);
  EXPECT_EQ(static_cast<uint64_t>(in_use()) + 100 * K, g()->mem_limit);
  EXPECT_EQ(0u, puddle(p, 300 * K));  // 100 KiB left under the limit
  EXPECT_EQ(0, wmpoold(p));
}

TEST_F(Lakes, TheLastBusyPuddleTakesItsLakeAlong) {
  Snapshot before = snapshot();
  uint64_t live = mapper_.live_bytes();
  MemoryPool *p = make(WM_TRNSIENT, 8 * K);
  Lake *l = p->puddles->lake;
  EXPECT_EQ(before.in_use + static_cast<int64_t>(256 * K), snapshot().in_use);
  EXPECT_EQ(live + 256 * K, mapper_.live_bytes());
  uint64_t offset = mapper_.offset_of(l->base);
  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(before, snapshot());
  EXPECT_EQ(live, mapper_.live_bytes());
  ASSERT_FALSE(mapper_.unmaps.empty());
  EXPECT_EQ(std::make_pair(offset, 256 * K), mapper_.unmaps.back());
}

TEST_F(Lakes, MergedMappingsAreTrimmedFromEitherEnd) {
  Snapshot before = snapshot();
  const uint64_t x = 64 * M;
  mapper_.plan(x);
  MemoryPool *p1 = make(WM_TRNSIENT, 200 * K);
  mapper_.plan(x + 256 * K);  // just above: extends the lake's last drop
  MemoryPool *p2 = make(WM_TRNSIENT, 200 * K);
  mapper_.plan(x - 256 * K);  // just below
  MemoryPool *p3 = make(WM_TRNSIENT, 200 * K);

  std::vector<Lake *> t = lakes(WM_OCEAN_TRNSIENT);
  ASSERT_EQ(1u, t.size());
  Lake *l = t[0];
  EXPECT_EQ(mapper_.at(x - 256 * K), l->base);
  EXPECT_EQ(768 * K, l->size);
  EXPECT_EQ(mapper_.at(x + 200 * K), p2->puddles->address);  // cut from the extended drop
  EXPECT_EQ(mapper_.at(x - 256 * K), p3->puddles->address);
  EXPECT_EQ(before.in_use + static_cast<int64_t>(768 * K), snapshot().in_use);

  EXPECT_EQ(0, wmpoold(p3));
  EXPECT_EQ(std::make_pair(x - 256 * K, 256 * K), mapper_.unmaps.back());
  EXPECT_EQ(mapper_.at(x), l->base);
  EXPECT_EQ(512 * K, l->size);
  EXPECT_EQ(before.in_use + static_cast<int64_t>(512 * K), snapshot().in_use);

  EXPECT_EQ(0, wmpoold(p2));
  EXPECT_EQ(std::make_pair(x + 256 * K, 256 * K), mapper_.unmaps.back());
  EXPECT_EQ(256 * K, l->size);
  EXPECT_EQ(56 * K, l->free);

  EXPECT_EQ(0, wmpoold(p1));
  EXPECT_EQ(std::make_pair(x, 256 * K), mapper_.unmaps.back());
  EXPECT_EQ(before, snapshot());
}

// The HOST ocean's first lake is the rest of the initial area: it has no
// chunk of its own, so a new HOST mapping that lands right below or right
// above the initial area (each target's own placement of the system lake)
// becomes a lake of its own instead of merging with it.
struct BesideCase {
  const char *name;
  bool above;  // the new mapping starts where the initial area ends, else ends where it starts
};

class BesideTheInitialArea : public MemoryTest, public testing::WithParamInterface<BesideCase> {
 protected:
  static constexpr uint64_t kInitialAt = 128 * M;  // far from the fixture's other mappings
  void SetUp() override {
    mapper_.plan(kInitialAt);  // the first mapping of the boot is the initial area
    MemoryTest::SetUp();
  }
};

TEST_P(BesideTheInitialArea, NewHostLakeStandsApart) {
  ASSERT_EQ(mapper_.at(kInitialAt), g()->initial_area);
  std::vector<Lake *> host = lakes(WM_OCEAN_HOST);
  ASSERT_EQ(1u, host.size());
  Lake *first = host[0];
  ASSERT_EQ(nullptr, first->first_chunk);
  const uint64_t first_free = first->free;
  Snapshot before = snapshot();

  // More than the first lake has free, so a new lake is mapped where planned.
  const uint64_t length = 128 * K;
  ASSERT_LT(first_free, length);
  const uint64_t at = GetParam().above ? kInitialAt + g()->initial_size : kInitialAt - length;
  mapper_.plan(at);
  MemoryPool *p = make(WM_HOST, 0, length);
  ASSERT_EQ(length, puddle(p, length));
  char *got = p->last_puddle->address;
  EXPECT_EQ(mapper_.at(at), got);
  fill_pattern(got, length, 9);
  EXPECT_TRUE(pattern_intact(got, length, 9));
  EXPECT_NE(first, p->last_puddle->lake);
  EXPECT_EQ(2u, lakes(WM_OCEAN_HOST).size());
  EXPECT_EQ(g()->initial_area, first->base) << "the first lake keeps its place";
  EXPECT_EQ(g()->initial_size, first->size);
  EXPECT_EQ(first_free, first->free);

  EXPECT_EQ(0, wmpoold(p));
  EXPECT_EQ(before, snapshot()) << "the new lake is unmapped whole, the first lake stays";
}

INSTANTIATE_TEST_SUITE_P(Lakes, BesideTheInitialArea,
                         testing::Values(BesideCase{"JustBelow", false}, BesideCase{"JustAbove", true}),
                         [](const testing::TestParamInfo<BesideCase> &i) { return std::string(i.param.name); });

TEST_F(Lakes, ReturnedRangesJoinTheirNeighbours) {
  MemoryPool *a = make(WM_TRNSIENT, 8 * K), *b = make(WM_TRNSIENT, 8 * K), *c = make(WM_TRNSIENT, 8 * K);
  Lake *l = a->puddles->lake;
  ASSERT_EQ(l, c->puddles->lake);
  auto drops = [&] {
    int n = 0;
    for (LakeDrop *d = l->drops; d; d = d->next) ++n;
    return n;
  };
  EXPECT_EQ(1, drops());
  EXPECT_EQ(0, wmpoold(a));
  EXPECT_EQ(2, drops());
  EXPECT_EQ(0, wmpoold(c));  // joins the tail drop
  EXPECT_EQ(2, drops());
  uint64_t before = l->free;
  MemoryPool *d = make(WM_TRNSIENT, 8 * K);  // first fit: a's old place
  EXPECT_EQ(l->base, d->puddles->address);
  EXPECT_EQ(before - 8 * K, l->free);
  EXPECT_EQ(0, wmpoold(d));
  EXPECT_EQ(0, wmpoold(b));
}

TEST_F(Lakes, ACacheRefillCarvesOneBlock) {
  ControlCache c;
  zyn::memory::cache_init(&c, 72, 0);
  char *returned = static_cast<char *>(zyn::memory::vm_expcache(&c, 0));
  ASSERT_NE(nullptr, returned);
  int on_list = 0;
  char *lowest = returned;
  for (void *r = c.free_list; r; r = *static_cast<void **>(r)) {
    ++on_list;
    if (static_cast<char *>(r) < lowest) lowest = static_cast<char *>(r);
  }
  EXPECT_EQ(12, on_list);
  EXPECT_EQ(lowest + 12 * 72, returned);
  char *block = static_cast<char *>(c.blocks);
  EXPECT_EQ(block + 32, lowest);
  EXPECT_LE(returned + 72, block + 1024);
}

}  // namespace
}  // namespace memtest

// The page pools closed members leave for the next opens: a member of the
// same page size is written and read with the storage the last one used
// (nothing mapped or unmapped for it), a new page in a kept pool holds
// nothing of the last member, and a pool is deleted as before when storage
// of it is still taken or the slots are full.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <set>

#include "buffer_blocks.h"
#include "host/host_memory.h"
#include "memory_services.h"
#include "open_member_fixture.h"

namespace libiotest {
namespace {

// The host mapper with every mapping and unmapping counted.
struct MapCount {
  int maps = 0;
  int unmaps = 0;
};
void *counted_map(void *context, uint64_t length) {
  ++static_cast<MapCount *>(context)->maps;
  void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}
int32_t counted_unmap(void *context, void *address, uint64_t length) {
  ++static_cast<MapCount *>(context)->unmaps;
  return munmap(address, length);
}

class PagePoolSpares : public OpenMembers {
 protected:
  void TearDown() override {
    hm_set_mapper(nullptr);
    OpenMembers::TearDown();
  }
  // The storage of a pool and how much of it is free; 0 and 0 once the
  // pool is deleted (its record stays readable in the memory manager's
  // cache).
  static std::pair<uint64_t, uint64_t> storage_of(MemoryPool *pool) {
    uint64_t figures[3] = {};
    wmpinfo(pool, 3, figures);
    return {figures[0], figures[1]};
  }
  MemoryPool *page_pool_of(MemberOpen *o) { return o->wclf && o->wclf->wcpf ? o->wclf->wcpf->page_pool : nullptr; }
};

// Members of 64 KiB pages through 16 buffers: a pool of a megabyte, which
// the host maps for it and unmaps with it unless it is kept.
TEST_F(PagePoolSpares, AClosedMembersPoolServesTheNextOpenOfItsPageSize) {
  constexpr int32_t kLargePage = 65536;
  auto write_large = [&](const std::string &name, char byte) {
    MemberOpen *o = request(MEMBER_OPEN_OUTPUT, name);
    o->request.page_size = kLargePage;
    ASSERT_EQ(0, open(o));
    buffers(o, 16);
    for (int i = 0; i < 3; ++i) {
      WCBC *b = nullptr;
      ASSERT_EQ(0, wcrsrv(o->wclf, &b, 0));
      memset(b->data, byte, kLargePage);
      b->flags |= WCBC_DIRTY;
      --b->pins;
    }
    ASSERT_EQ(0, close(o));
  };
  write_large("first", 'F');
  MapCount count;
  const HmMapper mapper{counted_map, counted_unmap, &count};
  hm_set_mapper(&mapper);
  write_large("second", 'S');
  MemberOpen *r = request(MEMBER_OPEN_INPUT, "first");
  r->request.page_size = kLargePage;
  ASSERT_EQ(0, open(r));
  buffers(r, 16);
  for (int64_t page = 1; page <= 3; ++page) {
    WCBC *b = nullptr;
    ASSERT_EQ(0, wcread(r->wclf, &b, page, 0));
    EXPECT_EQ(std::string(kLargePage, 'F'), std::string(b->data, kLargePage)) << page;
    --b->pins;
  }
  ASSERT_EQ(0, close(r));
  hm_set_mapper(nullptr);
  EXPECT_EQ(0, count.maps) << "the members' buffers came from a kept pool";
  EXPECT_EQ(0, count.unmaps) << "the closes kept their pools";
}

// What a kept pool's storage held is never seen again: a new page starts
// empty, however the last member filled the buffer.
TEST_F(PagePoolSpares, ANewPageInAKeptPoolHoldsNothingOfTheLastMember) {
  write_member("secret", 4, 3);
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "next");
  buffers(o, 4);
  for (int i = 0; i < 4; ++i) {
    WCBC *b = nullptr;
    ASSERT_EQ(0, wcrsrv(o->wclf, &b, 0));
    EXPECT_EQ(std::string(kTestPage, '\0'), std::string(b->data, kTestPage)) << i;
    b->flags |= WCBC_DIRTY;
    --b->pins;
  }
  ASSERT_EQ(0, close(o));
}

TEST_F(PagePoolSpares, APoolWithStorageStillTakenGoesWithItsFile) {
  MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "taken");
  buffers(o, 2);
  reserve_pages(o, 2);
  MemoryPool *pool = page_pool_of(o);
  ASSERT_NE(nullptr, pool);
  // Storage a caller took from the pool itself and never gave back.
  ASSERT_NE(nullptr, allocate_from(pool, 512, 0));
  ASSERT_EQ(0, close(o));
  EXPECT_EQ(0u, storage_of(pool).first) << "deleted, not kept";
}

// Six files closed together: the last four closed keep their pools, all of
// their storage free; the first two pools are deleted.
TEST_F(PagePoolSpares, AtMostFourPoolsAreKept) {
  zyn::libio::drop_spare_page_pools();  // what earlier tests left
  std::vector<MemberOpen *> open;
  std::set<MemoryPool *> pools;
  for (int i = 0; i < 6; ++i) {
    MemberOpen *o = opened(MEMBER_OPEN_OUTPUT, "many" + std::to_string(i));
    buffers(o, 2);
    reserve_pages(o, 3);
    open.push_back(o);
    pools.insert(page_pool_of(o));
  }
  ASSERT_EQ(6u, pools.size()) << "every open file has a pool of its own";
  std::vector<MemoryPool *> closed;
  for (MemberOpen *o : open) {
    closed.push_back(page_pool_of(o));
    ASSERT_EQ(0, close(o));
  }
  for (size_t i = 0; i < closed.size(); ++i) {
    const auto [total, free] = storage_of(closed[i]);
    if (i < 2) {
      EXPECT_EQ(0u, total) << i << " made room for a later one";
    } else {
      EXPECT_NE(0u, total) << i << " is kept";
      EXPECT_EQ(total, free) << i << ": a kept pool holds no taken storage";
    }
  }
}

}  // namespace
}  // namespace libiotest

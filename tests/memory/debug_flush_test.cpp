// Flushing debug pools: they are flushed by their base type, and a fixed
// base's free cells, which the debug block keeps, take part and go back
// into the debug block afterwards.
#include <set>
#include <vector>

#include "debug_fixture.h"
#include "rc_common.h"

namespace memtest {
namespace {

int puddle_of(MemoryPool *p, const void *b) {
  int i = 0;
  for (Puddle *q = p->puddles; q; q = q->next, ++i)
    if (b >= q->address && static_cast<const char *>(b) < q->address + q->length) return i;
  return -1;
}

struct DebugCase {
  const char *name;
  uint64_t element;  // 0: a kibbles pool
  uint64_t length;
};

class DebugFlush : public DebugPools, public testing::WithParamInterface<DebugCase> {};

TEST_P(DebugFlush, FlushedByTheBaseTypeWithTheSavedCells) {
  const DebugCase &c = GetParam();
  settings("CHECK");
  MemoryPool *p = nullptr;
  if (c.element) {
    ASSERT_EQ(0, wmtpcf(&p, c.element, 10, 20, 0, &main_task_));
  } else {
    p = make(0, 0);
  }
  ASSERT_NE(nullptr, p);
  ASSERT_EQ(WM_TYPE_DEBUG, p->type);
  std::vector<char *> blocks;
  while (p->puddle_count < 5 || blocks.size() < 8) {
    char *b = static_cast<char *>(vmalloc_handler(p, c.length, 0));
    ASSERT_NE(nullptr, b);
    blocks.push_back(b);
  }
  char *kept = nullptr;
  for (char *b : blocks) {
    if (!kept && puddle_of(p, b) == 2) {
      kept = b;
      memset(kept, 0x5A, c.length);
      continue;
    }
    vmfree_handler(p, b, c.length, 0);
  }
  ASSERT_NE(nullptr, kept);
  Puddle *home = p->puddles;
  for (int i = 0; i < 2; ++i) home = home->next;

  EXPECT_EQ(0, zyn::memory::vmflush_pool(p));
  EXPECT_EQ(2u, p->puddle_count);
  EXPECT_EQ(home, p->puddles->next);
  EXPECT_EQ(p->in_use, p->peak);
  if (c.element) {
    EXPECT_EQ(nullptr, p->cell_list) << "the cells stay with the debug block";
    std::set<void *> cells;
    for (void *cell = block(p)->saved_cell_list; cell; cell = *static_cast<void **>(cell)) {
      EXPECT_GE(puddle_of(p, cell), 0);
      EXPECT_TRUE(cells.insert(cell).second);
    }
    EXPECT_FALSE(cells.empty());
  }
  // The kept block is whole, its pads too: the free finds no overrun.
  for (uint64_t i = 0; i < c.length; ++i) ASSERT_EQ(0x5A, static_cast<uint8_t>(kept[i])) << i;
  vmfree_handler(p, kept, c.length, 0);
  for (int i = 0; i < 40; ++i) EXPECT_NE(nullptr, vmalloc_handler(p, c.length, 0));
  EXPECT_EQ(0, wmpoold(p));
}

INSTANTIATE_TEST_SUITE_P(Flush, DebugFlush,
                         testing::Values(DebugCase{"Fixed", 40, 40}, DebugCase{"Kibbles", 0, 100}),
                         [](const testing::TestParamInfo<DebugCase> &i) { return i.param.name; });

}  // namespace
}  // namespace memtest

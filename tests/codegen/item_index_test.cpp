// The index of the items operand fields may name: the start of every item
// of lists 0, 2, 3 (64-byte derived items) and the variable lists, over
// nodes in any order; nothing inside or past an item, and nothing of the
// address requests (list 1) or of lists 4 and 5, which binding never lays
// out.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "item_index.h"
#include "memory_pool.h"

namespace {

using zyn::codegen::drop_item_index;
using zyn::codegen::index_items;
using zyn::codegen::names_item;

void *allocate(MemoryPool *, uint64_t length, int32_t) { return new char[length]; }
void release(MemoryPool *, void *block, uint64_t, int32_t) { delete[] static_cast<char *>(block); }

uint64_t at(const void *p, size_t offset = 0) { return reinterpret_cast<uintptr_t>(p) + offset; }

TEST(ItemIndex, NamesTheStartOfEveryItemBindingLaysOut) {
  WgItem externals[2]{}, objects[1]{}, vars[7]{}, unlaid[1]{};
  WgDerivedItem derived[2]{};
  WgAddressRequest requests[1]{};
  WgListNode nodes[8]{};
  WgList lists[8]{};
  WgBindBlock block{};
  auto list = [&](int index, void *items, int32_t count, WgListNode *second = nullptr) {
    nodes[index] = WgListNode{second, 0, count, 0, items};
    lists[index].first = &nodes[index];
    lists[index].items = count + (second ? second->count : 0);
    block.lists[index] = &lists[index];
  };
  // The variable list has two nodes of one array with gaps around them,
  // the second one's items first in memory.
  WgItem *const vars_a = vars + 3, *const vars_b = vars;
  WgListNode second{nullptr, 0, 2, 0, vars_b};
  list(0, externals, 2);
  list(1, requests, 1);
  list(2, objects, 1);
  list(3, derived, 2);
  list(4, unlaid, 1);
  list(6, vars_a, 3, &second);
  block.list_count = 7;

  MemoryPool pool{};
  pool.allocate = allocate;
  pool.free = release;
  WgContext *c = new WgContext{};
  c->pool = &pool;
  ASSERT_EQ(0, index_items(c, &block));
  EXPECT_EQ(5, c->item_range_count);

  const struct {
    const char *what;
    uint64_t field;
    bool item;
  } cases[] = {
      {"external", at(&externals[1]), true},
      {"object", at(&objects[0]), true},
      {"derived", at(&derived[1]), true},
      {"variable, first node", at(&vars_a[2]), true},
      {"variable, second node", at(&vars_b[0]), true},
      {"inside an item", at(&vars_a[1], 16), false},
      {"inside a derived item, at a plain item's stride", at(&derived[0], sizeof(WgItem)), false},
      {"between the nodes", at(&vars[2]), false},
      {"past the last node", at(&vars[6]), false},
      {"an address request", at(&requests[0]), false},
      {"list 4", at(&unlaid[0]), false},
      {"a small number", 5, false},
      {"the list's descriptor", at(&lists[6]), false},
  };
  for (const auto &k : cases) EXPECT_EQ(k.item, names_item(c, k.field)) << k.what;

  drop_item_index(c);
  EXPECT_EQ(nullptr, c->item_ranges);
  EXPECT_FALSE(names_item(c, at(&externals[0])));
  delete c;
}

}  // namespace

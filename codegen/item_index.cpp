// The index of the items operands may name (see item_index.h).
#include "item_index.h"

#include <algorithm>

#include "memory_pool.h"
#include "rc_common.h"

namespace zyn::codegen {
namespace {

// Calls `visit(node, stride)` for every node of the lists whose items
// binding gives an address: the external and object lists, the derived
// items and the variable lists.
template <typename Visit>
void for_item_nodes(const WgBindBlock *b, Visit visit) {
  for (int i = 0; i < b->list_count; ++i) {
    if (i == 1 || (i > 3 && i < kWgFirstVariableList) || !b->lists[i]) continue;
    const uint64_t stride = i == 3 ? sizeof(WgDerivedItem) : sizeof(WgItem);
    for (const WgListNode *n = b->lists[i]->first; n; n = n->next)
      if (n->count > 0) visit(n, stride);
  }
}

}  // namespace

int32_t index_items(WgContext *c, const WgBindBlock *b) {
  int64_t count = 0;
  for_item_nodes(b, [&](const WgListNode *, uint64_t) { ++count; });
  c->item_range_count = 0;
  if (count == 0) return 0;
  MemoryPool *pool = c->pool;
  void *block = pool ? pool->allocate(pool, static_cast<uint64_t>(count) * sizeof(WgItemRange), 0) : nullptr;
  if (!block || block == WM_EMPTY_BLOCK) return RC_NOMEM;
  c->item_ranges = static_cast<WgItemRange *>(block);
  for_item_nodes(b, [&](const WgListNode *n, uint64_t stride) {
    const auto start = reinterpret_cast<uintptr_t>(n->items);
    c->item_ranges[c->item_range_count++] = WgItemRange{start, start + stride * static_cast<uint64_t>(n->count), stride};
  });
  std::sort(c->item_ranges, c->item_ranges + count,
            [](const WgItemRange &x, const WgItemRange &y) { return x.start < y.start; });
  return 0;
}

bool names_item(const WgContext *c, uint64_t field) {
  const WgItemRange *first = c->item_ranges, *last = first + c->item_range_count;
  // The last node starting at or below the field.
  const WgItemRange *r = std::upper_bound(first, last, field, [](uint64_t f, const WgItemRange &x) {
    return f < x.start;
  });
  if (r == first) return false;
  --r;
  return field < r->end && (field - r->start) % r->stride == 0;
}

void drop_item_index(WgContext *c) {
  if (c->item_ranges && c->pool)
    c->pool->free(c->pool, c->item_ranges, static_cast<uint64_t>(c->item_range_count) * sizeof(WgItemRange), 0);
  c->item_ranges = nullptr;
  c->item_range_count = 0;
}

}  // namespace zyn::codegen

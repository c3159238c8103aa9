// Which operand fields name a data item: the bind keeps the stretches of
// the client's list nodes, so that a field is read as an item's address
// only when it points at the start of an item the bind laid out, never at
// whatever else a malformed stream hands over.
#pragma once
#include <cstdint>

#include "context.h"

namespace zyn::codegen {

// Records the nodes of lists 0, 2 and 3 and of the variable lists (their
// nodes already checked by the layout), sorted by start, in a block of the
// context's pool. 0 or RC_NOMEM.
int32_t index_items(WgContext *context, const WgBindBlock *block);
// True when `field` is the address of an item the index holds.
bool names_item(const WgContext *context, uint64_t field);
// Gives the index back to the pool.
void drop_item_index(WgContext *context);

}  // namespace zyn::codegen

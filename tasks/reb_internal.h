// Helpers shared by the REB files: handle checks, the pool nodes and slot
// tables come from, and the slot tables' geometry.
#pragma once
#include <cstdint>

#include "tasks_reb.h"

namespace zyn::tasks {

// A REB handle names a live REB: its handle field holds its own address.
bool is_reb(const REB *r);
// The REB takes its storage from its parent's pool.
bool shares_parent_pool(const REB *r);
// Gives a clean-up node back to the REB's pool.
void free_node(REB *r, RebCleanup *n);
// Gives the extra slot tables back to the REB's pool.
void free_slot_tables(REB *r);

// Entries of extra slot table 1-4: 25, 150, 900, 5400.
constexpr int64_t slot_table_size(int64_t table) {
  int64_t n = kRebFirstTableSize;
  for (int64_t t = 1; t < table; ++t) n *= 6;
  return n;
}

}  // namespace zyn::tasks

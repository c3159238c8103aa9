// Resource slots of a REB: the 49 built-in slots inside the REB and up to
// four extra tables (25, 150, 900 and 5,400 slots) allocated as ids are
// handed out, in order and never reused; a slot may have a clean-up routine
// that its deletion or the REB's deletion runs.
#include "memory_pool.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "reb_internal.h"
#include "tasks_reb.h"

namespace zyn::tasks {
namespace {

// A slot id that was handed out (the built-in ones always were). Anything
// else would index past the tables.
bool handed_out(const REB *r, int64_t id) {
  if (id < 0) return false;
  int64_t table = id >> kRebSlotTableShift, index = id & 0xFFFF;
  if (table == 0) return index < kRebBuiltinSlots;
  if (table > r->extra_tables || index >= slot_table_size(table)) return false;
  return table < r->extra_tables || id < r->next_slot;
}

void **slot_address(REB *r, int64_t id) { return &r->slot_tables[id >> kRebSlotTableShift][id & 0xFFFF]; }

RebCleanup **cleanup_list(REB *r, int64_t id) {
  return id < kRebBuiltinSlots ? &r->builtin_cleanups : &r->dynamic_cleanups;
}

// Unlinks the id's clean-up node; null when it has none.
RebCleanup *take_node(REB *r, int64_t id) {
  for (RebCleanup **p = cleanup_list(r, id); *p; p = &(*p)->next) {
    if ((*p)->slot == id) {
      RebCleanup *n = *p;
      *p = n->next;
      return n;
    }
  }
  return nullptr;
}

}  // namespace

void free_slot_tables(REB *r) {
  for (int64_t t = 1; t <= r->extra_tables; ++t) {
    vmfree_handler(reb_pool(r), r->slot_tables[t], static_cast<uint64_t>(slot_table_size(t)) * sizeof(void *), 0);
    r->slot_tables[t] = nullptr;
  }
  r->extra_tables = 0;
}

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t wtrscrt(REB *r, int64_t *id, void *value, RebCleanupFn routine) {
  if (!is_reb(r)) return RC_NOMEM;
  int64_t slot = r->next_slot;
  if (slot >= r->slot_limit) {
    // The current table is used up: the next one, while there is one.
    if (r->extra_tables >= kRebExtraTables) return RC_NOMEM;
    int64_t table = r->extra_tables + 1;
    int64_t size = r->next_table_size;
    void *block = vmalloc_handler(reb_pool(r), static_cast<uint64_t>(size) * sizeof(void *), static_cast<int32_t>(WM_ZERO));
    if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return RC_NOMEM;
    r->slot_tables[table] = static_cast<void **>(block);
    r->extra_tables = table;
    slot = table << kRebSlotTableShift;
    r->slot_limit = slot + size;
    r->next_table_size *= 6;
  }
  r->next_slot = slot + 1;
  *slot_address(r, slot) = value;
  if (id) *id = slot;
  if (routine) return wtrscln(r, slot, routine, nullptr);
  return 0;
}

int32_t wtrsset(REB *r, int64_t id, void *value) {
  if (!is_reb(r) || !handed_out(r, id)) return RC_TASK_REFUSED;
  *slot_address(r, id) = value;
  return 0;
}

int32_t wtrsdel(REB *r, int64_t id) {
  if (!is_reb(r) || !handed_out(r, id)) return RC_TASK_REFUSED;
  if (RebCleanup *n = take_node(r, id)) {
    RebCleanupFn routine = n->routine;
    free_node(r, n);
    if (routine) routine(r, id);
  }
  *slot_address(r, id) = nullptr;
  return 0;
}

int32_t wtrscln(REB *r, int64_t id, RebCleanupFn routine, RebCleanupFn *old) {
  if (old) *old = nullptr;
  if (!is_reb(r) || !handed_out(r, id)) return RC_TASK_REFUSED;
  if (!routine) {
    if (RebCleanup *n = take_node(r, id)) {
      if (old) *old = n->routine;
      free_node(r, n);
    }
    return 0;
  }
  for (RebCleanup *n = *cleanup_list(r, id); n; n = n->next) {
    if (n->slot == id) {
      if (old) *old = n->routine;
      n->routine = routine;
      return 0;
    }
  }
  void *block = vmalloc_handler(reb_pool(r), sizeof(RebCleanup), 0);
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return RC_NOMEM;
  auto *n = static_cast<RebCleanup *>(block);
  n->slot = id;
  n->routine = routine;
  RebCleanup **list = cleanup_list(r, id);
  n->next = *list;
  *list = n;
  return 0;
}

}  // extern "C"

// The memory table of the diagnostic display (`vmcde`): one row per pool
// owned by a task or by a REB the task made, from MAIN along the ring, with
// the owner's name on the task's first row, the pool's puddle sizes, a flag
// text, its size and its free bytes; then the count and total. It walks
// the tasks and their REBs, so it lives with them; the figures come from
// the memory manager. The whole table is built before the first line is
// written, since writing to the log allocates and would move the figures.
#include <cstring>

#include "memory_services.h"
#include "options_message_vector.h"
#include "rc_common.h"
#include "tasks_reb.h"
#include "vt_internal.h"
#include "reb_log.h"

using namespace zyn::tasks;

namespace {

const char kMemoryRuler[] = "+--------------------+----------------+----+----+--------+----------------+----------------+";
const char kMemoryTitle[] = "+      TaskName      +      PID       + ISA+ OSA+  Flags +      Size      +     Free       +";

struct PoolRow {
  uint64_t pool;
  int64_t isa_kib;
  int64_t osa_kib;
  uint64_t size;
  uint64_t free;
  char flags[9];
  char owner[kTaskNameField + 1];
};

// Each pool in table order: the task's own pools, newest first, then the
// pools of every REB it made. `visit(pool, task, reb)`, reb null for the
// task's own.
template <typename Visit>
void each_pool(Visit &&visit) {
  for (TCB *t = wtnext(nullptr); t; t = wtnext(t)) {
    for (MemoryPool *p = t->memory_block.first; p; p = p->next_owned) visit(p, t, static_cast<REB *>(nullptr));
    for (REB *r = vtrnext(t, nullptr); r; r = vtrnext(t, r))
      for (MemoryPool *p = r->pools.first; p; p = p->next_owned) visit(p, t, r);
  }
}

char kind_letter(const MemoryPool *p, const TCB *t, const REB *r) {
  if (r) return p == r->pool ? 'H' : 'R';
  if (p == t->task_pool) return 'H';
  auto *allocator = static_cast<const StackAllocator *>(t->stack_allocator);
  if (allocator && p == allocator->pool) return 'S';
  return 'T';
}

void fill_flags(char *flags, const MemoryPool *p, const TCB *t, const REB *r) {
  memset(flags, ' ', 8);
  flags[8] = '\0';
  // A debug pool shows the type it wraps.
  const uint32_t type = p->type == WM_TYPE_DEBUG && p->base_type ? p->base_type : p->type;
  flags[0] = kind_letter(p, t, r);
  if (p->debug) flags[2] = 'D';
  if (p->flags & WM_KEEPL) flags[3] = 'K';
  if (p->flags & WM_ZERO) flags[4] = 'Z';
  if (type == WM_TYPE_FIXED) flags[5] = 'F';  // the cell size of other types is an element size
  if (type == WM_TYPE_NOFREE) flags[6] = 'N';
  if (p->flags & WM_THRDSAFE) flags[7] = 'S';
}

// The task's name on its first row, blanks on the rest.
void fill_owner(char *owner, const TCB *t, bool first_of_task) { fit_task_name(owner, first_of_task ? t : nullptr); }

}  // namespace

extern "C" int32_t vmcde(int32_t, char **, char *, int32_t) {
  TaskManagerBlock *b = tmb();
  int64_t count = 0;
  if (b && b->main_tcb) each_pool([&](MemoryPool *, TCB *, REB *) { ++count; });
  MemoryPool *scratch = b && b->kernel_reb ? static_cast<MemoryPool *>(b->kernel_reb->pool) : nullptr;
  const uint64_t bytes = sizeof(PoolRow) * static_cast<uint64_t>(count);
  void *block = scratch ? scratch->allocate(scratch, bytes, static_cast<int32_t>(WM_NOWAIT)) : nullptr;
  if (!block) return RC_NOMEM;
  auto *rows = static_cast<PoolRow *>(block);  // a block of 1 for no rows is never read
  int64_t n = 0;
  const TCB *last_task = nullptr;
  if (count)
    each_pool([&](MemoryPool *p, TCB *t, REB *r) {
      if (n == count) return;  // the lists cannot grow meanwhile; guard the array all the same
      PoolRow &row = rows[n++];
      row.pool = reinterpret_cast<uint64_t>(p);
      row.isa_kib = static_cast<int64_t>(p->initial_size >> 10);
      row.osa_kib = static_cast<int64_t>(p->secondary_size >> 10);
      vm_display_figures(p, &row.size, &row.free);
      fill_flags(row.flags, p, t, r);
      fill_owner(row.owner, t, t != last_task);
      last_task = t;
    });
  vy_reb_log_fn log = reb_log_writer();
  REB *reb = running_reb();
  int64_t total_kib = 0;
  if (log) {
    log(reb, kMemoryRuler);
    log(reb, kMemoryTitle);
    log(reb, kMemoryRuler);
  }
  for (int64_t i = 0; i < n; ++i) {
    total_kib += static_cast<int64_t>(rows[i].size >> 10);
    if (!log) continue;
    // The pool's address as a 16-digit hexadecimal column.
    log(reb, "+%20.20s+%16lx+%3dK+%3dK+%8.8s+%16lx+%16lx+", rows[i].owner, rows[i].pool, rows[i].isa_kib,
        rows[i].osa_kib, rows[i].flags, rows[i].size, rows[i].free);
    log(reb, kMemoryRuler);
  }
  if (log) log(reb, "Pools = %d  Size = %dK", n, total_kib);
  if (block != WM_EMPTY_BLOCK) scratch->free(scratch, block, bytes, 0);
  return 0;
}

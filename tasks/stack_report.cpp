// The stack report of the diagnostic display: one row per task along the
// ring (stack address and size, task and parent names), then the totals.
#include <cstring>

#include "options_message_vector.h"
#include "rc_common.h"
#include "vt_internal.h"
#include "reb_log.h"

using namespace zyn::tasks;

namespace {

// The cell widths 20, 11, 11 and 20 match the row format below, where a nine-digit hex field plus
// its two blanks makes 11.
const char kRuler[] = "+--------------------+-----------+-----------+--------------------+";
const char kTitle[] = "|      TaskName      | StackAddr |   Size    |       Parent       |";

// Names are copied in, so printing reads no TCB; the extra byte holds the NUL that fit_task_name
// writes.
struct StackRow {
  uint64_t base;
  uint64_t size;
  char name[kTaskNameField + 1];
  char parent[kTaskNameField + 1];
};

}  // namespace

namespace zyn::tasks {

// The field needs kTaskNameField + 1 bytes. A longer name is cut, and a null task, such as MAIN's
// parent, leaves blanks.
void fit_task_name(char *field, const TCB *t) {
  memset(field, ' ', kTaskNameField);
  field[kTaskNameField] = 0;
  if (!t || !t->name) return;
  size_t n = strlen(t->name);
  memcpy(field, t->name, n < kTaskNameField ? n : kTaskNameField);
}

}  // namespace zyn::tasks

extern "C" int32_t vtcde(void) {
  TaskManagerBlock *b = tmb();
  TCB *head = static_cast<TCB *>(b->main_tcb);
  int64_t count = 0;
  // The ring is circular, so the walk stops when the next task is the head again; a ring of one
  // counts 1.
  for (TCB *t = head; t; t = t->ring_next == head ? nullptr : t->ring_next) ++count;
  MemoryPool *pool = b->kernel_reb ? static_cast<MemoryPool *>(b->kernel_reb->pool) : nullptr;
  auto *rows = pool ? static_cast<StackRow *>(pool->allocate(pool, sizeof(StackRow) * static_cast<uint64_t>(count), 0))
                    : nullptr;
  if (!rows) return RC_NOMEM;
  int64_t i = 0;
  // The bound on i keeps this second walk inside the rows sized by the first.
  for (TCB *t = head; t && i < count; t = t->ring_next == head ? nullptr : t->ring_next, ++i) {
    rows[i].base = reinterpret_cast<uint64_t>(t->stack_base);
    rows[i].size = t->stack_size;
    fit_task_name(rows[i].name, t);
    fit_task_name(rows[i].parent, t->parent);
  }
  vy_reb_log_fn log = reb_log_writer();
  REB *reb = running_reb();
  int64_t kib = 0;
  if (log) {
    log(reb, kRuler);
    log(reb, kTitle);
    log(reb, kRuler);
  }
  for (int64_t r = 0; r < count; ++r) {
    // Each size is cut to whole KiB before it is added: two stacks of 1536 bytes add 2, not 3.
    kib += static_cast<int64_t>(rows[r].size / 1024);
    if (log) {
      log(reb, "|%20.20s| %9lx | %9lx |%20.20s|", rows[r].name, rows[r].base, rows[r].size, rows[r].parent);
      log(reb, kRuler);
    }
  }
  if (log) log(reb, "Stacks = %d  Size = %dK", count, kib);
  pool->free(pool, rows, sizeof(StackRow) * static_cast<uint64_t>(count), 0);
  return 0;
}

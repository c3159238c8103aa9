// The memory manager's entries in the start-up and shutdown sequence, the
// per-owner hooks and the small queries of the service vector.
#include <unistd.h>

#include <cstring>

#include "base_message_vector.h"
#include "base_option_block.h"
#include "vm_internal.h"

using namespace zyn::memory;

namespace {

// Writes a line to the running task's REB log, or to the log, or (before
// either exists) to standard error.
void log_line(const char *text) {
  const GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvRebLog]) {
    reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(running_reb(), "%s%n", text);
  } else if (mv && mv->slot[kMvLog]) {
    reinterpret_cast<vy_log_fn>(mv->slot[kMvLog])("%s%n", text);
  } else {
    ssize_t ignored = write(2, text, strlen(text));
    ignored = write(2, "\n", 1);
    (void)ignored;
  }
}

// The pool list of an owner the task manager can name; null otherwise, so
// that the hooks never reach the shared list of owners without one.
WMPoolList *named_list(WMPoolList *list) { return list == &vmg()->boot_pools ? nullptr : list; }

void delete_all(WMPoolList *list) {
  while (list && list->first) {
    MemoryPool *p = list->first;
    if (wmpoold(p) != 0) break;
  }
}

}  // namespace

extern "C" {

int32_t vminitbc(void) { return vm_boot(); }

int32_t vminit(void) {
  vm_apply_options();
  VM_GCB *g = vmg();
  uint64_t leave = static_cast<uint64_t>(g->sysleave) + static_cast<uint64_t>(g->procleave);
  if (g->mem_limit < leave) {
    log_line("SYSLEAVE + PROCLEAVE greater than MEMSIZE");
    log_line("SYSLEAVE and PROCLEAVE set to zero.");
    g->sysleave = 0;
    g->procleave = 0;
    vm_set_option_zero("PROCLEAVE");
    vm_set_option_zero("SYSLEAVE");
  }
  return memory_mutex_create();
}

// Late in the start-up the pool routines are bound again from the table, so
// that every pool made before reaches the routines in force now.
int32_t vminitad(void) {
  VM_GCB *g = vmg();
  memcpy(g->types, g->type_source, WM_TYPE_COUNT * sizeof(VmTypeRow));
  for (MemoryPool *p = g->all_pools; p; p = p->next_pool) {
    p->allocate = g->types[p->type].allocate;
    p->free = g->types[p->type].free;
    p->base_allocate = g->types[p->base_type].allocate;
    p->base_free = g->types[p->base_type].free;
  }
  g->current_pool->allocate = vmalloc_wmheap;
  g->current_pool->free = vmfree_wmheap;
  return 0;
}

int32_t vmterm(void) {
  memory_mutex_destroy();
  return 0;
}

int32_t vmtinit(void *task) {
  if (WMPoolList *l = named_list(task_pools(task))) l->flags = kTaskStarted;
  return 0;
}

// Task end: every pool of the task goes; then, when the main image's vector
// is in, pools that kept much more than they use give puddles back.
int32_t vmtterm(void *task) {
  delete_all(named_list(task_pools(task)));
  const GCB *gcb = v_global_gcb_anchor;
  if (!gcb->option_block || !(gcb->option_block->flags & OPT_MAIN_VECTOR)) return 0;
  for (MemoryPool *p = vmg()->all_pools; p; p = p->next_pool) {
    if (p->type == WM_TYPE_TKM) {
      vmflush_tkm();
    } else if (p->puddle_count > 3 && p->peak > p->in_use &&
               p->peak - p->in_use > 2 * p->secondary_size) {
      if (p->type == WM_TYPE_NATIVE) vmflush_native(); else vmflush_pool(p);
    }
  }
  return 0;
}

int32_t vmrterm(void *reb) {
  delete_all(named_list(reb_pools(reb)));
  return 0;
}

int32_t wmmodel(void) { return 3; }
int32_t wmglve(void) { return 0; }
int32_t wmopts(void) { return 0; }
uint64_t wmpgsiz(void) { return vmg()->page_size; }

int32_t wmsetdef(void *task, int64_t value) {
  *deficit_cell(task) = value;
  return 0;
}

int64_t wmgetdef(void *task) {
  int64_t d = *deficit_cell(task);
  return d > static_cast<int64_t>(kQueryCap) ? static_cast<int64_t>(kQueryCap) : d;
}

int32_t vmtstat(char *buffer) {
  static const char kText[] = "WM statistics were not collected.\n";
  memcpy(buffer, kText, sizeof kText);
  return static_cast<int32_t>(sizeof kText - 1);
}

int32_t vmtstatl(void) { return 0; }
int64_t vmslevel(int64_t x) { return x; }
int64_t vmmemful(int64_t x) { return x; }

}  // extern "C"

// Resource environment blocks: creation under a parent, deletion with
// everything the REB owns (children first, clean-up routines, the exit
// routine, the services' REB end hooks, the user identity), the exit
// routine and the walks over the REB tree and a task's REB list. Only the
// running task creates, changes or deletes REBs, so no lock is taken.
#include <cstring>

#include "memory_services.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "reb_internal.h"
#include "tasks_identity.h"
#include "tasks_reb.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

constexpr int32_t kOwnPoolFlag = 0x100;    // pool flag asked for by REB_OWN_POOL_FLAG
constexpr uint64_t kDefaultInitial = 1024;
constexpr uint64_t kDefaultExtension = 8192;
constexpr int32_t kSlot1Marker = 0x40000000;  // begins the fourth word of built-in slot 1's area

void link_child(REB *parent, REB *r) {
  r->next_sibling = parent->first_child;
  parent->first_child = r;
}

void unlink_child(REB *r) {
  REB *parent = r->tree_parent;
  if (!parent) return;
  for (REB **p = &parent->first_child; *p; p = &(*p)->next_sibling) {
    if (*p == r) {
      *p = r->next_sibling;
      break;
    }
  }
  r->next_sibling = nullptr;
}

void link_task(TCB *t, REB *r) {
  r->task_prev = nullptr;
  r->task_next = t->reb_list;
  if (t->reb_list) t->reb_list->task_prev = r;
  t->reb_list = r;
}

void unlink_task(REB *r) {
  auto *t = static_cast<TCB *>(r->owner_task);
  if (r->task_prev)
    r->task_prev->task_next = r->task_next;
  else if (t && t->reb_list == r)
    t->reb_list = r->task_next;
  if (r->task_next) r->task_next->task_prev = r->task_prev;
  r->task_next = r->task_prev = nullptr;
}

// Runs a clean-up list newest registration first, each node taken off the
// list before its routine is called.
void run_cleanups(REB *r, RebCleanup **list) {
  while (RebCleanup *n = *list) {
    *list = n->next;
    RebCleanupFn routine = n->routine;
    int64_t slot = n->slot;
    if (shares_parent_pool(r)) free_node(r, n);
    if (routine) routine(r, slot);
  }
}

// The pool REB blocks come from: the task manager's REB pool when it has
// one (WTDEBUG UNQREBS or MMAPREB), else the parent's pool.
MemoryPool *block_pool(const REB *parent) {
  if (gcb() && gcb()->task_block && tmb()->reb_pool) return tmb()->reb_pool;
  return parent ? reb_pool(parent) : nullptr;
}

}  // namespace

bool shares_parent_pool(const REB *r) { return (r->flags & REB_SHARE_PARENT_POOL) != 0; }

void free_node(REB *r, RebCleanup *n) { vmfree_handler(reb_pool(r), n, sizeof(RebCleanup), 0); }

bool is_reb(const REB *r) { return r && r->handle == r; }

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t wtrcrt(void *task, REB *parent, const char *name, int32_t name_length, int32_t flags, int64_t initial,
               int64_t extension, REB **out) {
  TCB *t = resolve(task);
  if (!t) return RC_NO_TASK;
  // A supplied block comes with a parent record made for the purpose only.
  if (name_length < 0 || (name_length > 0 && !name)) return RC_NOMEM;
  if (parent && !is_reb(parent) && !(flags & REB_SUPPLIED_BLOCK)) return RC_NOMEM;
  int32_t pool_flags = 0;
  if (flags & REB_OWN_POOL_FLAG) {
    flags &= ~REB_OWN_POOL_FLAG;
    pool_flags = kOwnPoolFlag;
  }
  const uint64_t bytes = reb_bytes(name_length);
  REB *r = nullptr;
  if (flags & REB_SUPPLIED_BLOCK) {
    // The caller left its block in the parent's first-child field.
    if (!parent || !parent->first_child) return RC_NOMEM;
    r = parent->first_child;
    parent->first_child = nullptr;
    memset(static_cast<void *>(r), 0, bytes);
  } else {
    MemoryPool *pool = block_pool(parent);
    if (!pool) return RC_NOMEM;
    void *block = vmalloc_handler(pool, bytes, static_cast<int32_t>(WM_ZERO));
    if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return RC_NOMEM;
    r = static_cast<REB *>(block);
  }
  r->name = r->name_start;
  if (name_length) memcpy(r->name, name, static_cast<size_t>(name_length));
  r->name_length = name_length;
  memset(r->short_name, ' ', sizeof r->short_name);
  memcpy(r->short_name, name ? name : "", static_cast<size_t>(name_length < 8 ? name_length : 8));
  r->flags = flags;
  r->handle = r;
  r->parent = r->tree_parent = parent;
  r->governor = (flags & REB_GOVERNOR) ? r : parent ? parent->governor : nullptr;
  r->second_governor = (flags & (REB_GOVERNOR | REB_SECOND_GOVERNOR)) ? r : parent ? parent->second_governor : nullptr;
  r->owner_task = t;
  r->slot_tables[0] = r->builtin_slots;
  r->extra_tables = 0;
  r->slot_limit = r->next_slot = kRebBuiltinSlots;
  r->next_table_size = kRebFirstTableSize;
  r->builtin_slots[kRebSlotOwnArea] = r->slot1_area;
  int32_t marker = kSlot1Marker;
  memcpy(&r->slot1_area[3], &marker, sizeof marker);
  r->exit_routine = parent ? parent->exit_routine : nullptr;
  if (flags & REB_SHARE_PARENT_POOL) {
    r->pool = parent ? parent->pool : nullptr;
  } else {
    uint64_t first = static_cast<uint64_t>(initial), more = static_cast<uint64_t>(extension);
    if (initial == 0 && extension == 0) {
      first = kDefaultInitial;
      more = kDefaultExtension;
    } else if (extension == static_cast<int64_t>(kDefaultInitial)) {
      more = kDefaultExtension;
    }
    MemoryPool *pool = nullptr;
    int32_t rc = wmrpc(&pool, first, more, pool_flags, r);
    r->pool = pool;
    if (rc != 0) {
      if (!(flags & REB_SUPPLIED_BLOCK)) vmfree_handler(block_pool(parent), r, bytes, 0);
      return rc;
    }
  }
  if (parent) link_child(parent, r);
  link_task(t, r);
  if (out) *out = r;
  return 0;
}

void wtrdel(REB *r) {
  if (!is_reb(r)) return;
  while (REB *child = r->first_child) {
    if (!is_reb(child)) {
      r->first_child = nullptr;  // not a REB: never walk into it
      break;
    }
    wtrdel(child);
  }
  run_cleanups(r, &r->dynamic_cleanups);
  if (RebExitFn routine = r->exit_routine) {
    r->exit_routine = nullptr;
    routine(r);
  }
  run_cleanups(r, &r->builtin_cleanups);
  const bool kernel = gcb() && gcb()->task_block && r == tmb()->kernel_reb;
  const VtNeighbours &n = neighbours();
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && kernel) break;
    if (n.reb_end_hooks[i]) n.reb_end_hooks[i](r);
  }
  if (TCB *me = running(); me && me->current_reb == r) {
    int32_t rc = 0;
    vtrcset(me, r->parent, &rc);
  }
  if (void *identity = r->user_identity) {
    r->user_identity = nullptr;
    wtidfre(identity);
  }
  // Slot tables taken from a shared pool would outlive the REB in it.
  if (shares_parent_pool(r)) free_slot_tables(r);
  unlink_child(r);
  unlink_task(r);
  r->handle = nullptr;
  if (kernel || (r->flags & REB_SUPPLIED_BLOCK)) return;
  if (MemoryPool *pool = block_pool(r->tree_parent)) vmfree_handler(pool, r, reb_bytes(r->name_length), 0);
}

RebExitFn wtrexit(REB *r, RebExitFn routine) {
  if (!is_reb(r)) return nullptr;
  RebExitFn old = r->exit_routine;
  r->exit_routine = routine;
  return old;
}

void **vt_reb_image_uses(REB *r) {
  if (is_reb(r)) return &r->builtin_slots[kRebSlotImages];
  static void *no_uses;  // a REB-less owner keeps no list
  no_uses = nullptr;
  return &no_uses;
}

REB *wtrchld(REB *r) { return is_reb(r) ? r->first_child : nullptr; }

REB *wtrsib(REB *r) { return is_reb(r) ? r->next_sibling : nullptr; }

REB *vtrnext(void *task, REB *r) {
  TCB *t = task ? resolve(task) : (gcb() && gcb()->task_block ? tmb()->main_task : nullptr);
  if (!t) return nullptr;
  if (!r) return t->reb_list;
  return is_reb(r) ? r->task_next : nullptr;
}

bool vt_reb_sane(const REB *r) {
  if (!is_reb(r) || r->slot_tables[0] != r->builtin_slots) return false;
  if (r->builtin_slots[kRebSlotOwnArea] != r->slot1_area) return false;
  if (r->extra_tables < 0 || r->extra_tables > kRebExtraTables) return false;
  for (int t = 1; t <= kRebExtraTables; ++t)
    if ((r->slot_tables[t] != nullptr) != (t <= r->extra_tables)) return false;
  if (r->next_slot > r->slot_limit) return false;
  if ((r->next_slot >> kRebSlotTableShift) != r->extra_tables && r->next_slot != r->slot_limit) return false;
  if (r->tree_parent) {
    bool found = false;
    for (REB *c = r->tree_parent->first_child; c; c = c->next_sibling) found |= c == r;
    if (!found) return false;
  }
  if (auto *t = static_cast<const TCB *>(r->owner_task)) {
    bool found = false;
    for (REB *c = t->reb_list; c; c = c->task_next) found |= c == r;
    if (!found) return false;
  }
  return true;
}

}  // extern "C"

// The item registry: named values that modules publish to one another, with
// notification routines found by naming convention, and the host-path items
// that are expanded once the configuration has been read.
//
// Only tasks change the registry, one at a time, so it takes no lock. Items
// come from the memory manager's heap pool. Lookups go through the index
// (item_index.h); the list keeps the order walks and callers see.
#include <cstring>

#include "item_index.h"
#include "memory_gcb.h"
#include "rc_common.h"
#include "rc_tasks.h"
#include "tasks_items.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace zyn::tasks {
namespace {

constexpr char kDeferredSuffix[] = "_cb";
constexpr char kImmediateSuffix[] = "_im_cb";

MemoryPool *heap() {
  GCB *g = gcb();
  return g && g->vm_gcb ? g->vm_gcb->heap_pool : nullptr;
}

RegistryItem *head() { return reinterpret_cast<RegistryItem *>(&tmb()->item_registry[0]); }

// The registry head is two words in the block; an empty registry points at
// itself (a zero-filled block is made empty on first use).
RegistryItem *first_item() {
  TaskManagerBlock *b = tmb();
  if (!b->item_registry[0]) b->item_registry[0] = b->item_registry[1] = &b->item_registry[0];
  return static_cast<RegistryItem *>(b->item_registry[0]);
}

// The index of the running block's registry (kept for the life of the
// process, as the registry is).
ItemIndex &index() {
  static ItemIndex *kept = new ItemIndex;
  first_item();
  kept->follow(head());
  return *kept;
}

uint64_t item_bytes(int32_t name_length) { return kItemHeaderBytes + static_cast<uint64_t>(name_length) + 1; }

void unlink_item(RegistryItem *it) {
  index().remove(it);
  it->previous->next = it->next;
  it->next->previous = it->previous;
  vmfree_handler(heap(), it, item_bytes(it->name_length), 0);
}

// Links a new item at the front; false when there is no storage.
bool add_item(const char *name, size_t length, void *value, int32_t flags) {
  MemoryPool *pool = heap();
  if (!pool || length > INT32_MAX - kItemHeaderBytes - 1) return false;
  auto n = static_cast<int32_t>(length);
  void *block = vmalloc_handler(pool, item_bytes(n), 0);
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return false;
  auto *it = static_cast<RegistryItem *>(block);
  it->name_length = n;
  it->reserved = 0;
  it->value = value;
  it->flags = flags;
  memcpy(it->name, name, length);
  it->name[length] = '\0';
  ItemIndex &items = index();
  RegistryItem *h = head();
  RegistryItem *old_first = first_item();
  items.add(it);
  it->previous = h;
  it->next = old_first;
  old_first->previous = it;
  h->next = it;
  return true;
}

// The name followed by the suffix, in the caller's work buffer; false when
// it would not fit.
bool with_suffix(char (&buffer)[kItemWorkBytes], const char *name, const char *suffix) {
  size_t n = strlen(name), s = strlen(suffix);
  if (n + s + 1 > sizeof buffer) return false;
  memcpy(buffer, name, n);
  memcpy(buffer + n, suffix, s + 1);
  return true;
}

// The value of the first item whose name begins with the given one.
RegistryItem *find_prefix(const char *name) {
  return name ? index().newest_beginning_with(name) : nullptr;
}

VtCallback routine_of(const char *name, const char *suffix) {
  char buffer[kItemWorkBytes];
  if (!with_suffix(buffer, name, suffix)) return nullptr;
  RegistryItem *it = find_prefix(buffer);
  return it && it->value ? reinterpret_cast<VtCallback>(it->value) : nullptr;
}

void event_callbacks_changed() { tmb()->flags |= TM_EVENT_WORK; }

}  // namespace
}  // namespace zyn::tasks

extern "C" {

int32_t vtaditem(const char *name, void *value, int32_t flags) {
  if (!name) name = "";
  // A name whose notification item could not be named is refused whole.
  size_t n = strlen(name);
  if (((flags & VT_ITEM_DEFERRED) && n + sizeof kDeferredSuffix > kItemWorkBytes) ||
      ((flags & VT_ITEM_IMMEDIATE) && n + sizeof kImmediateSuffix > kItemWorkBytes))
    return RC_TASK_REFUSED;
  if (!add_item(name, n, value, flags)) return RC_NOMEM;
  vtitemcb(name, 1, flags, value);
  return 0;
}

void vtitemcb(const char *name, int64_t code, int32_t flags, void *value) {
  if (!name) return;
  if (flags & VT_ITEM_DEFERRED) {
    if (VtCallback r = routine_of(name, kDeferredSuffix))
      vtaddcb(reinterpret_cast<CallbackNode **>(&tmb()->event_callbacks[0]), r, code,
              static_cast<int64_t>(reinterpret_cast<intptr_t>(value)));
  }
  if (flags & VT_ITEM_IMMEDIATE) {
    if (VtCallback r = routine_of(name, kImmediateSuffix)) r(code, static_cast<int64_t>(reinterpret_cast<intptr_t>(value)));
  }
}

int32_t vtgtitem(const char *name, void **value) {
  RegistryItem *it = find_prefix(name);
  if (!it) return RC_QUEUE_NOT_FOUND;
  if (value) *value = it->value;
  return 0;
}

RegistryItem *vtgtreg(const char *name, int32_t by_given_length) {
  if (!name) return nullptr;
  if (by_given_length) return find_prefix(name);
  return index().newest_beginning_of(name);
}

int32_t vtdlitem(const char *name) {
  RegistryItem *it = find_prefix(name);
  if (!it) return RC_QUEUE_NOT_FOUND;
  unlink_item(it);
  return 0;
}

void *vt_lookup_callback(const char *first, const char *second) {
  char buffer[kItemWorkBytes];
  if (!first || !second || !with_suffix(buffer, first, second)) return nullptr;
  RegistryItem *it = find_prefix(buffer);
  return it ? it->value : nullptr;
}

int32_t vt_repl_directory(const char *name, const char *value) {
  if (value && value[0] == '&') ++value;
  return vtaditem(name, const_cast<char *>(value), 0);
}

// Each path item is replaced by an item under its expanded name with the
// same value; the walk starts again from the front after each, and since
// the flag is cleared first every item is expanded once. The item itself is
// replaced, never a newer item whose name merely begins with its name.
int32_t vtfixir(void) {
  const VtNeighbours &n = neighbours();
  for (bool again = true; again;) {
    again = false;
    for (RegistryItem *it = first_item(); it != head(); it = it->next) {
      if (!(it->flags & VT_ITEM_HOST_PATH)) continue;
      it->flags &= ~VT_ITEM_HOST_PATH;
      if (!n.expand_path) continue;
      char *expanded = nullptr;
      int32_t length = 0;
      if (n.expand_path(it->name, it->name_length, &expanded, &length, kRunningTask) != 0 || !expanded || length < 0)
        continue;
      bool backslash = it->name_length > 0 && it->name[it->name_length - 1] == '\\' &&
                       (length == 0 || expanded[length - 1] != '\\');
      void *value = it->value;
      bool added = false;
      if (!backslash) {
        added = add_item(expanded, static_cast<size_t>(length), value, 0);
      } else {
        MemoryPool *pool = heap();
        void *copy = pool ? vmalloc_handler(pool, static_cast<uint64_t>(length) + 1, 0) : WM_NO_STORAGE;
        if (copy != WM_NO_STORAGE && copy != WM_EMPTY_BLOCK) {
          memcpy(copy, expanded, static_cast<size_t>(length));
          static_cast<char *>(copy)[length] = '\\';
          added = add_item(static_cast<char *>(copy), static_cast<size_t>(length) + 1, value, 0);
          vmfree_handler(pool, copy, static_cast<uint64_t>(length) + 1, 0);
        }
      }
      if (n.expand_path_free) n.expand_path_free(expanded, length, kRunningTask);
      if (!added) continue;  // no storage: the item keeps its name
      unlink_item(it);
      again = true;
      break;
    }
  }
  return 0;
}

void *vt_convert_to_fp(void *value) { return value; }

int32_t vtaddcb(CallbackNode **list, VtCallback routine, int64_t first, int64_t second) {
  MemoryPool *pool = heap();
  if (!list || !pool) return RC_NOMEM;
  void *block = vmalloc_handler(pool, sizeof(CallbackNode), 0);
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return RC_NOMEM;
  auto *node = static_cast<CallbackNode *>(block);
  *node = CallbackNode{*list, routine, first, second};
  *list = node;
  event_callbacks_changed();
  return 0;
}

// A routine may push onto the list it runs from: its node is taken in the
// same pass.
void vtexeccb(CallbackNode **list) {
  if (!list) return;
  while (CallbackNode *node = *list) {
    *list = node->next;
    CallbackNode call = *node;
    vmfree_handler(heap(), node, sizeof(CallbackNode), 0);
    if (call.routine) call.routine(call.first, call.second);
  }
}

}  // extern "C"

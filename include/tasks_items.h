// The item registry, callback lists and task condition variables: three
// small services of the task manager that modules call by name.
//
// The registry is a circular list of named values headed in the task-manager
// block, newest first; a lookup matches every registered name that begins
// with the name given. Items named <name>_cb and <name>_im_cb hold the
// deferred and the immediate notification routine of item <name>.
//
// A callback list is a pointer to its first node; nodes are pushed and taken
// at the front, so a list runs its calls newest first. The event callback
// list (TaskManagerBlock::event_callbacks[0]) is run by EVENTTSK.
//
// A task condition variable is a circular list of the waiting tasks'
// condition nodes (kept in their TCBs), changed under the scheduler mutex.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct TCB;

// Item flags.
constexpr int32_t VT_ITEM_DEFERRED = 1;   // queue the <name>_cb routine on the event callback list
constexpr int32_t VT_ITEM_IMMEDIATE = 2;  // call the <name>_im_cb routine at once
constexpr int32_t VT_ITEM_HOST_PATH = 4;  // the name is a host path, expanded by vtfixir

// Item names with a notification suffix and the two texts joined by
// vt_lookup_callback are built in work buffers of this size; longer ones are
// refused.
constexpr int kItemWorkBytes = 80;

// Registry item (heap pool, kItemHeaderBytes + name length + 1 bytes).
struct RegistryItem {
  RegistryItem *next;
  RegistryItem *previous;
  int32_t name_length;
  int32_t reserved;
  void *value;
  int32_t flags;
  char name[4];  // terminated; runs on past the record
};
static_assert(offsetof(RegistryItem, value) == 24 && offsetof(RegistryItem, flags) == 32);
static_assert(offsetof(RegistryItem, name) == 36);
constexpr size_t kItemHeaderBytes = offsetof(RegistryItem, name);

// The routine of a callback node and of an item notification.
using VtCallback = void (*)(int64_t first, int64_t second);

// Callback node (32 bytes, heap pool).
struct CallbackNode {
  CallbackNode *next;
  VtCallback routine;
  int64_t first;
  int64_t second;
};
static_assert(sizeof(CallbackNode) == 32);

int32_t vtaditem(const char *name, void *value, int32_t flags);  // 0 or 0x80000803
void vtitemcb(const char *name, int64_t code, int32_t flags, void *value);
int32_t vtgtitem(const char *name, void **value);                 // 0 or 0x3008
RegistryItem *vtgtreg(const char *name, int32_t by_given_length);
int32_t vtdlitem(const char *name);                               // 0 or 0x3008
void *vt_lookup_callback(const char *first, const char *second);
int32_t vt_repl_directory(const char *name, const char *value);
int32_t vtfixir(void);
void *vt_convert_to_fp(void *value);

int32_t vtaddcb(CallbackNode **list, VtCallback routine, int64_t first, int64_t second);  // 0 or 0x80000803
void vtexeccb(CallbackNode **list);

// Task condition variable: a list head {next, previous}, empty when both
// point at the head. A waiting task's node is TCB::condition_node.
struct TaskConditionNode {
  TaskConditionNode *next;
  TaskConditionNode *previous;
  TCB *task;  // the waiting task; null when the node is on no list
};
static_assert(sizeof(TaskConditionNode) == 24);
struct TaskCondition {
  TaskConditionNode *next;
  TaskConditionNode *previous;
};
static_assert(sizeof(TaskCondition) == 16);

void vt_condition_init(TaskCondition *condition);
// `mutex` is a host mutex of htmtxcrt, held by the caller on entry and
// again on return (may be null).
void vt_condition_wait(TaskCondition *condition, void *mutex);
void vt_condition_signal(TaskCondition *condition);
void vt_condition_broadcast(TaskCondition *condition);
// Takes a task off the condition it waits on (its deletion or a wake-up for
// another reason).
void vt_condition_cancel(TCB *task);

}  // extern "C"

// Resource environment block (REB): a named environment that owns a memory
// pool, resource slots in which the services keep what they allocated for
// it, clean-up routines for those slots, an exit routine and a user
// identity. REBs form a tree (children newest first) and each lies on its
// owner task's REB list (newest first). Deleting a REB releases all it
// owns, its child REBs first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_pool.h"

extern "C" {

struct REB;

// A slot's clean-up routine: (REB, slot id).
using RebCleanupFn = void (*)(REB *reb, int64_t slot);
// The exit routine, called with the REB during its deletion.
using RebExitFn = void (*)(REB *reb);

// Clean-up node, 24 bytes from the REB's pool.
struct RebCleanup {
  RebCleanup *next;
  int64_t slot;
  RebCleanupFn routine;
};
static_assert(sizeof(RebCleanup) == 24);

// wtrcrt flags.
constexpr int32_t REB_OWN_POOL_FLAG = 0x80;      // create the own pool with pool flag 0x100
constexpr int32_t REB_SHARE_PARENT_POOL = 0x100;
constexpr int32_t REB_GOVERNOR = 0x200;          // its own governor and second governor
constexpr int32_t REB_SECOND_GOVERNOR = 0x400;   // its own second governor
constexpr int32_t REB_SUPPLIED_BLOCK = 0x1000;   // the caller supplies the block

// Resource slots: id = table << 16 | index. Table 0 is the 49 built-in slots
// inside the REB; tables 1-4 are allocated as needed, each six times the
// size of the one before.
constexpr int kRebBuiltinSlots = 49;
constexpr int kRebExtraTables = 4;
constexpr int32_t kRebFirstTableSize = 25;
constexpr int64_t kRebSlotTableShift = 16;

// Built-in slots with a known user.
constexpr int kRebSlotOwnArea = 1;       // the REB's own 32-byte area
constexpr int kRebSlotMessages = 2;      // message files: the language of the REB's messages
constexpr int kRebSlotCompletions = 3;   // return-code completion lists
constexpr int kRebSlotImages = 4;        // pinned images
constexpr int kRebSlotExternal = 6;      // external files, logical names
constexpr int kRebSlotWmsnap = 14;       // WTDEBUG WMSNAP output file
constexpr int kRebSlotMemoryFiles = 35;  // memory files

// The REB, 688 bytes, followed by the part of its name beyond 8 characters.
// Invariants (checked by vt_reb_sane):
//  - handle == this; slot_tables[0] == builtin_slots; slot 1 == slot1_area;
//  - slot_tables[1..extra_tables] are set, the rest null;
//  - next_slot <= slot_limit, and both lie in table extra_tables (or, with
//    no extra table, are 49);
//  - the REB is on tree_parent's child list and on owner_task's REB list.
struct REB {
  char short_name[8];          // first 8 characters of the name, blank padded
  REB *parent;                 // a task whose current REB is deleted moves here
  REB *governor;               // itself with REB_GOVERNOR, else the parent's
  REB *second_governor;        // itself with REB_GOVERNOR or REB_SECOND_GOVERNOR, else the parent's
  void *owner_task;            // TCB of the task that created it
  void *pool;                  // its own pool, or the parent's (a MemoryPool)
  void **slot_tables[1 + kRebExtraTables];
  char *name;                  // the full name (at name_start), not terminated
  int32_t name_length;
  int32_t flags;               // creation flags
  REB *task_next;              // owner task's REB list, newest first
  REB *task_prev;
  REB *tree_parent;            // owner of the child list it is on
  REB *first_child;            // newest child
  REB *next_sibling;           // next older sibling
  REB *handle;                 // its own address
  int64_t extra_tables;        // tables 1-4 allocated so far
  int64_t slot_limit;          // first id beyond the current table
  int64_t next_slot;           // next id to hand out
  int32_t next_table_size;     // entries of the next table to allocate
  int32_t reserved0;
  RebCleanup *dynamic_cleanups;  // slots above 48, newest first
  RebCleanup *builtin_cleanups;  // slots 0-48, newest first
  RebExitFn exit_routine;
  void *user_identity;
  void *builtin_slots[kRebBuiltinSlots];
  uint64_t slot1_area[4];
  WMPoolList pools;            // the memory manager's pool list of the REB
  uint64_t reserved1;
  char name_start[8];          // the name begins here and runs on behind the block
};
static_assert(sizeof(REB) == 688);
static_assert(offsetof(REB, parent) == 8 && offsetof(REB, owner_task) == 32 && offsetof(REB, pool) == 40);
static_assert(offsetof(REB, slot_tables) == 48 && offsetof(REB, name) == 88 && offsetof(REB, flags) == 100);
static_assert(offsetof(REB, handle) == 144 && offsetof(REB, next_table_size) == 176);
static_assert(offsetof(REB, builtin_slots) == 216 && offsetof(REB, slot1_area) == 608);
static_assert(offsetof(REB, name_start) == 680);

// The REB's pool as the memory manager's record.
inline MemoryPool *reb_pool(const REB *r) { return static_cast<MemoryPool *>(r->pool); }

// Bytes of a REB with a name of that length.
constexpr uint64_t reb_bytes(int32_t name_length) {
  return sizeof(REB) + (name_length > 8 ? static_cast<uint64_t>(name_length - 8) : 0);
}

int32_t wtrcrt(void *task, REB *parent, const char *name, int32_t name_length, int32_t flags, int64_t initial,
               int64_t extension, REB **out);
void wtrdel(REB *reb);
int32_t wtrscrt(REB *reb, int64_t *id, void *value, RebCleanupFn routine);
int32_t wtrsset(REB *reb, int64_t id, void *value);
int32_t wtrsdel(REB *reb, int64_t id);
int32_t wtrscln(REB *reb, int64_t id, RebCleanupFn routine, RebCleanupFn *old);
RebExitFn wtrexit(REB *reb, RebExitFn routine);
REB *wtrchld(REB *reb);
REB *wtrsib(REB *reb);
REB *vtrnext(void *task, REB *reb);

// Checks the invariants in REB's comment; true when they hold.
bool vt_reb_sane(const REB *reb);

}  // extern "C"

// Memory debugging: the records of debug pools (debug block, allocation
// record, history entry, address table), the caller record that names who
// created a pool or made an allocation, and the entry points that check,
// chase and dump them. Diagnostic readers (snapshots, leak reports) walk
// these records by position, so each is laid out field by field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_pool.h"

extern "C" {

// Caller record: who made a pool or an allocation.
enum : int32_t {
  VM_CID_NONE = 0,
  VM_CID_CODE = 1,   // data: a code address
  VM_CID_LABEL = 2,  // data: NUL-terminated label text (owned, caller-id pool, WM_KEEPL)
  VM_CID_FRAME = 3,  // data: a frame record of the stack walker
  VM_CID_LIST = 4,   // data: return addresses ended by a null entry (owned, likewise)
};
struct VmCallerRecord {
  int32_t kind;
  int32_t pad;
  void *data;
};
static_assert(offsetof(VmCallerRecord, data) == 8 && sizeof(VmCallerRecord) == 16);

// The poison a freed caller record's data word receives.
constexpr uintptr_t VM_CID_FREED = 0xDEADC1D1;

// Debug bits of VM_GCB's `debug_flags` (set by the memory-debug grammar).
constexpr uint32_t VM_DEBUG_FILL = 0x1;
constexpr uint32_t VM_DEBUG_CHECK = 0x2;
constexpr uint32_t VM_DEBUG_TRACE = 0x8;
constexpr uint32_t VM_DEBUG_CALLERID = 0x10;
constexpr uint32_t VM_DEBUG_CALLERIDTB = 0x20;
constexpr uint32_t VM_DEBUG_KEEPFREES = 0x40;
constexpr uint32_t VM_DEBUG_HISTORY = 0x80;
constexpr uint32_t VM_DEBUG_STATS = 0x800;
constexpr uint32_t VM_DEBUG_SCANFREES = 0x1000;
constexpr uint32_t VM_DEBUG_FASTCALLERID = 0x2000;
// Debug-block and allocation-record flags beside the debug bits.
constexpr uint32_t VM_DEBUG_PROTECTED = 0x100;
constexpr uint32_t VM_DEBUG_MARKED = 0x200;
// An allocation record kept by a reset with HISTORY: found by address, no
// longer allocated.
constexpr uint32_t VM_DEBUG_RELEASED = 0x400;

struct VmAllocRecord;

// History of one allocation (Allocated, Reallocated, Freed, Poolr'ed).
enum : int32_t { VM_HIST_ALLOCATED = 0, VM_HIST_REALLOCATED = 1, VM_HIST_FREED = 2, VM_HIST_POOLRED = 3 };
struct VmHistory {
  VmHistory *next;
  int32_t action;
  int32_t pad;
  VmCallerRecord caller;
  void *address;
  uint64_t length;
};
static_assert(offsetof(VmHistory, caller) == 16 && offsetof(VmHistory, address) == 32 && sizeof(VmHistory) == 48);

// One debug block per debug pool (the pool's `debug` field).
struct VmDebugBlock {
  VmCallerRecord creator;
  void *saved_cell_list;    // the base fixed pool's cells, swapped in around base calls
  uint64_t base_cell_size;  // element size before padding
  int64_t allocations;
  int64_t frees;
  int32_t pad_length;       // sentinel bytes on each side
  int32_t pad52;
  VmAllocRecord *live;      // newest first
  VmAllocRecord *released;  // kept by a reset with HISTORY
  uint32_t flags;           // debug bits at creation | VM_DEBUG_PROTECTED | VM_DEBUG_MARKED
  uint32_t pad76;
};
static_assert(offsetof(VmDebugBlock, saved_cell_list) == 16 && offsetof(VmDebugBlock, pad_length) == 48 &&
              offsetof(VmDebugBlock, live) == 56 && offsetof(VmDebugBlock, flags) == 72 &&
              sizeof(VmDebugBlock) == 80);

// One record per live allocation of a debug pool.
struct VmAllocRecord {
  VmAllocRecord *next;
  char *front_pad;          // null without pads
  char *back_pad;
  VmAllocRecord *previous;
  VmAllocRecord *bucket_next;
  VmAllocRecord *bucket_previous;
  MemoryPool *pool;
  const char *tag_line;
  char *block;              // storage from the base pool, or the protected pages
  char *user;               // handed to the caller; the address table's key
  uint64_t block_size;
  uint64_t user_length;
  int64_t serial;
  uint32_t alloc_flags;     // the request's flags
  uint32_t record_flags;    // VM_DEBUG_PROTECTED, VM_DEBUG_MARKED
  char *real_start;         // as the base type counts the storage
  uint64_t real_size;
  VmHistory *history;
  VmHistory *history_tail;
};
static_assert(offsetof(VmAllocRecord, pool) == 48 && offsetof(VmAllocRecord, user) == 72 &&
              offsetof(VmAllocRecord, serial) == 96 && offsetof(VmAllocRecord, alloc_flags) == 104 &&
              offsetof(VmAllocRecord, real_start) == 112 && offsetof(VmAllocRecord, history_tail) == 136 &&
              sizeof(VmAllocRecord) == 144);

// The address table of every debug allocation (VM_GCB's `debug_hash`).
struct VmAddressTable {
  uint8_t pattern[8];       // the sentinel pattern, fixed when the table is made
  int32_t size;             // buckets
  int32_t pad;
  int64_t count;
  int64_t peak;
  VmAllocRecord **buckets;
};
static_assert(offsetof(VmAddressTable, size) == 8 && offsetof(VmAddressTable, count) == 16 &&
              offsetof(VmAddressTable, buckets) == 32 && sizeof(VmAddressTable) == 40);

// Bucket counts the table grows through, ended by 0.
extern const int32_t hashprimes[4];
// Texts of the history actions.
extern const char *const actions[4];

// ---- Debug pools (the rows of pool type 5 and the generic operations) ----
int32_t vmpoolc_debug(MemoryPool *pool);
int32_t vmrealc_debug(MemoryPool *pool, void *address, uint64_t old_length, void **out, uint64_t new_length,
                      int32_t flags);
void vmpoold_debug(MemoryPool *pool);
void vmpoolr_debug(MemoryPool *pool);
int32_t vmchase(MemoryPool *pool);
MemoryPool *vmtpool(MemoryPool *pool, const char *text);
void *vmtitem(void *address, const char *text);

// ---- The address table ----
VmAddressTable *hashinsert(VmAddressTable *table, VmAllocRecord *record);
VmAllocRecord *hashfind(VmAddressTable *table, const void *address);
VmAllocRecord *hashrange(VmAddressTable *table, const void *address);
VmAllocRecord *hashdelete(VmAddressTable *table, const void *address);
void hashgrow(VmAddressTable *table);
void hashpurge(VmAddressTable *table, VmAllocRecord *first, int32_t release_pages);
VmAllocRecord *hashcheck(VmAddressTable *table);
int32_t checkelem(const VmAllocRecord *record, const uint8_t *pattern);
void hashprint(void);
// The damaged record (a present pad that differs from the pattern) with the
// lowest user address of a list, or null.
VmAllocRecord *vvmchase(VmAllocRecord *list, const uint8_t *pattern);
// Where a block of the pool's base type really starts and what it takes.
void vm_adjust_size(MemoryPool *pool, void *block, uint64_t length, char **start, uint64_t *size, uint32_t flags);

// ---- Caller identification ----
VmCallerRecord *vm_callerid(VmCallerRecord *record);
// buffer holds VM_CID_LINE_BYTES; answers 1 (line complete), -1 (a line of a
// list, call again with the same cursor) or 0 (nothing more).
constexpr size_t VM_CID_LINE_BYTES = 512;
int32_t vm_cid_line(const VmCallerRecord *record, char *buffer, void **cursor);
void vm_cid_dump(const char *prefix, const VmCallerRecord *record);
void vm_cid_free(VmCallerRecord *record);
int64_t vm_cid_init(int64_t value);

// ---- Crash dumps ----
[[noreturn]] void vvmcrash(MemoryPool *pool, VmAllocRecord *record);
void vvmdumppool(const char *title, MemoryPool *pool);
void vvmdumpelem(const char *title, VmAllocRecord *record);
void linedump(const void *address, int64_t length);
const void *vmdump(const void *address, int64_t length);
void vmiteminfo(const void *address);

}  // extern "C"

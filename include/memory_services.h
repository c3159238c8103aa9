// Memory manager (subsystem 2): the entry points other subsystems call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_gcb.h"
#include "memory_pool.h"
#include "rc_common.h"
#include "rc_memory.h"
#include "rc_options.h"

extern "C" {

struct ZynTbFrame;  // a frame of the stack walker (tasks_traceback.h)

// Return codes of the memory manager.

// Start-up and end.
int32_t vminitbc(void);
int32_t vminit(void);
int32_t vminitad(void);
int32_t vmterm(void);

// Per-owner hooks: task 1 stands for the running task. Results are not used.
int32_t vmtinit(void *task);
int32_t vmtterm(void *task);
int32_t vmrterm(void *reb);

// Pool creation and deletion (wtbl slots in the comments).
int32_t wmtpc(MemoryPool **out, uint64_t initial, uint64_t secondary, int32_t flags, void *task);   // 112
int32_t wmtpcf(MemoryPool **out, uint64_t element, uint64_t initial_count, uint64_t secondary_count,
               int32_t flags, void *task);                                                         // 110
int32_t wmrpc(MemoryPool **out, uint64_t initial, uint64_t secondary, int32_t flags, void *reb);     // 118
int32_t wmrpcf(MemoryPool **out, uint64_t element, uint64_t initial_count, uint64_t secondary_count,
               int32_t flags, void *reb);                                                          // 119
int32_t vmkpool(MemoryPool **out, uint64_t initial, uint64_t secondary, uint32_t flags, WMPoolList *list,
                uint64_t element);
int32_t wminfo(MemoryPool *pool, int32_t *flags);                                                  // 105
int32_t wmpoold(MemoryPool *pool);                                                                 // 113
int32_t wmpoolr(MemoryPool *pool);                                                                 // 114
int32_t wmpinfo(MemoryPool *pool, int32_t request, uint64_t out[3]);                               // 125
// A pool's figures in the memory table of the diagnostic display: its size
// (its puddles' lengths) and free bytes (the lengths on its free chain), or
// both from the kernel for a pool whose storage is a kernel pool.
void vm_display_figures(MemoryPool *pool, uint64_t *size, uint64_t *free_bytes);

// Allocation services (wtbl slots in the comments).
int32_t wmrealc(MemoryPool *pool, void *old, uint64_t old_length, void **out, uint64_t new_length,
                int32_t flags);                                                                    // 117
int32_t wmallom(MemoryPool *pool, void **out, uint64_t *out_length, int64_t minimum, int64_t maximum,
                int64_t unused, int32_t flags);                                                    // 100
int32_t wmsize(MemoryPool *pool, uint64_t *size);                                                  // 121
int32_t wmpools(uint64_t *size);                                                                   // 115
int32_t wmrlmem(uint64_t *size);                                                                   // 378
void *hmprealc(void *block, uint64_t length);

// Queries (wtbl slots in the comments).
int32_t wmmodel(void);                          // 106: the memory model, 3
int32_t wmglve(void);                           // 104
int32_t wmopts(void);                           // 109
int32_t wmsetdef(void *task, int64_t value);    // 124
int64_t wmgetdef(void *task);                   // 123: capped at 2^53
int32_t vmtstat(char *buffer);
int32_t vmtstatl(void);
int64_t vmslevel(int64_t x);
int64_t vmmemful(int64_t x);

// Option validate routines: each gets the option's value field, may replace
// it, and answers 0 or 0x6018 (value replaced).
int32_t vmo_size(int64_t *value);         // MEMSIZE
int32_t vmo_realmemsize(int64_t *value);  // REALMEMSIZE
int32_t vmo_query(int64_t *value);        // MAXMEMQUERY
int32_t vmo_procleave(int64_t *value);    // PROCLEAVE
int32_t vmo_sysleave(int64_t *value);     // SYSLEAVE
int32_t vmo_wmdebug(const char *text, int32_t length);  // WMDEBUG; 0 or RC_OPTION_INVALID
int32_t vmoparse(void *context, const char *text, int64_t length);

// How the memory manager reads its options at `vminit`: by name, through
// the option engine, like any other reader of an option's value. The
// option service registers its readers; until then (and for a null entry)
// the documented defaults apply: MEMSIZE 0 (no limit), REALMEMSIZE 0,
// MAXMEMQUERY 6M, PROCLEAVE 0, SYSLEAVE 0, no WMDEBUG.
struct VmOptionReaders {
  // The value of a numeric option; false when the engine has none (an
  // unknown name or a failed get), and the default applies.
  bool (*number)(const char *name, int64_t *value);
  const char *(*text)(const char *name);               // a set character value, or null
  void (*set_number)(const char *name, int64_t value);  // sets a numeric option
};
void vm_set_option_readers(const VmOptionReaders *readers);

// Resource thief hook: request 2 flushes every pool; answers 2 when one gave
// storage back, else 0.
int32_t vmrthf(int32_t request);

// Host memory layer.
void hminit(HmBootRecord *out);
void *hmgmem(uint64_t length, uint32_t *flags);
void *hmgmem_noreserve(uint64_t length);
int32_t hmfmem(void *address, uint64_t length);
void hmidesc(DescriptorArea *area, int32_t row);
void *hmgdesc(DescriptorArea *area, int64_t used_pages, int64_t hole_pages);
int32_t hmfdesc(void *address, int64_t pages);
int32_t hmrlmem(int64_t *value);
int64_t hmvalid(const void *address, int64_t length);
int64_t hmterm(int64_t x);
int32_t vt_pagetouch(const uint64_t *record);

// Size text with an optional K, M, G or T: bytes, or 2^53 when unreadable.
uint64_t vm_convert(const char *text);
// The same for a counted text without the 2^53 bound: all ones (-1) when
// the text has no number or the size does not fit in 64 bits.
uint64_t vm_convert_large(const char *text, int64_t length);

// Services of neighbouring subsystems that the memory manager needs and that
// are built later (task manager, resource thief, crash path). Every entry may
// be null; the memory manager then behaves as with no running task, no thief
// and a plain stop. The task manager and the supervisor register theirs.
struct VmNeighbours {
  void *(*running_task)(void);                 // null when no task runs
  void *(*running_reb)(void);
  WMPoolList *(*task_pools)(void *task);       // pool list block of a task
  WMPoolList *(*reb_pools)(void *reb);         // pool list block of a REB
  void *(*reb_task)(void *reb);                // the task of a REB
  uint32_t (*task_class)(void *task);          // class flags of a task
  int64_t *(*task_deficit)(void *task);        // the task's memory deficit
  void (*delete_task)(void *task, int32_t code);   // deletes the running task
  void (*meminc)(void *task, uint64_t bytes);  // task memory figures
  void (*memdec)(void *task, uint64_t bytes);
  void (*set_reb_pool)(void *reb, MemoryPool *pool);
  int32_t (*varthst)(int32_t kinds, int32_t selection);
  int32_t (*vartcor)(int32_t kinds, int32_t (*retry)(void *arg), void *arg);
  int32_t (*vartuse)(void);
  // The crash path, after the error's text went to the console: it brings
  // out what the console queued and ends the process. Until it is
  // registered: the text on standard error and the crash path's exit code.
  void (*crash)(MemoryPool *pool, const char *text);
  void (*bad_free)(int32_t kind);              // replaces the report of message 34/35 of set 14
  // Fatal errors (wynever of the message path); does not return. Until it is
  // registered: a line on standard error and the crash path's exit code.
  void (*fatal)(int32_t code, const char *module, const char *text);
  // The task's own pool (its task pool), null when it has none.
  MemoryPool *(*task_pool)(void *task);
  // Hands out a routine of the supervisor to a task and pins the image for
  // it (the image manager's vid2g). Until it is registered the address is
  // handed out without a pin.
  int32_t (*pin_routine)(void *routine, void **out, void *task);
  // Ends a task with a code (the task manager's wtdelet); the stack
  // allocator's owner when no segment can be had. Until it is registered
  // nothing is ended.
  void (*end_task)(void *task, int32_t code);
  // The stack walker, for naming the callers of pool creations and debug
  // allocations: `trace_next(null)` starts at the caller's own stack and
  // answers the next older frame (null at the end); the frame's function
  // name (null when unknown), program counter and label (cut to `room`).
  // Until registered no caller is found.
  ZynTbFrame *(*trace_next)(ZynTbFrame *frame);
  const char *(*frame_function)(const ZynTbFrame *frame);
  uintptr_t (*frame_pc)(const ZynTbFrame *frame);
  void (*frame_label)(const ZynTbFrame *frame, char *out, size_t room);
  // The 8-character name of a task for dumps (blank padded); until
  // registered, blanks.
  void (*task_name)(void *task, char name[8]);
};
void vm_set_neighbours(const VmNeighbours *services);

// Mark/release stack allocator of a task (stack_allocator.cpp).
struct StackSegment {
  StackSegment *older;
  char *free;         // next free byte of the data area after the header
  int64_t left;       // bytes left
  int64_t length;     // of the data area
};
static_assert(sizeof(StackSegment) == 32);
struct StackAllocator;
using wms_extend_fn = void *(*)(StackAllocator *allocator, int64_t length, int32_t flags);
using wms_shrink_fn = StackAllocator *(*)(StackAllocator *allocator, void *mark);
struct StackAllocator {
  StackSegment *newest;    // 0 before the first segment
  wms_extend_fn extend;    // wmsxtnd, pinned for the owner
  wms_shrink_fn shrink;    // wmsshrk, pinned for the owner
  void *owner;             // the task handle given at creation
  MemoryPool *pool;        // the owner task's pool
  int64_t extension;       // default data length of a new segment
  MemoryPool *pool_again;
};
static_assert(sizeof(StackAllocator) == 56 && offsetof(StackAllocator, extension) == 40);
constexpr int32_t WMS_NOABORT = 1;  // an extend without storage answers 0 and leaves the task alone
// The allocator, or null with *code RC_NOMEM when storage cannot be had.
void *wmscrt(void *task, int64_t first_length, int64_t extension, int32_t *code);
// Takes length bytes rounded up to 8: the block, or 0.
void *wmsxtnd(StackAllocator *allocator, int64_t length, int32_t flags);
// Releases everything taken after the mark; answers the allocator.
StackAllocator *wmsshrk(StackAllocator *allocator, void *mark);
void *wmsgptr(StackAllocator *allocator);  // 120

// Size of the page of the host, as the memory manager learned it.
uint64_t wmpgsiz(void);  // 360

// Host statements WMMARK, WMLEAK and WMSNAP: (word count, words, joined
// text, its length) -> code.
int32_t vm_mark(int32_t count, char **words, char *text, int32_t length);
int32_t vm_leak(int32_t count, char **words, char *text, int32_t length);
int32_t vmsnap2(int32_t count, char **words, char *text, int32_t length);

}  // extern "C"

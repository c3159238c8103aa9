// Return codes and substitution values: the process-wide service block, the
// per-task return-code block and the return-code entry with its shared
// substitution buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_pool.h"
#include "qkrn.h"

namespace zyn::options {

// One recorded code. The part from `used` on is the entry's public view:
// the history and list readers hand out its address and `wrgtsub` takes it.
//
// Substitution buffer: records back to back, each an int32 value length,
// 4 reserved bytes, an int32 value index, 4 reserved bytes, then the value
// padded with zero bytes to a multiple of 8; `used` is the sum of the
// records; an int32 reference count follows them at buffer + used, and
// `allocated` >= used + 8. The buffer is shared by reference count between
// the current entry and the history and list entries copied from it.
struct RcEntry {
  RcEntry *next;       // circular history or list links
  RcEntry *prev;
  int32_t allocated;   // bytes of the buffer, 0 without one
  int32_t reserved20;
  int32_t *refcount;   // buffer + used; null exactly when buffer is null
  int32_t used;        // public view starts here
  int32_t reserved36;
  uint8_t *buffer;
  int32_t sequence;    // position in a history or list
  int32_t code;
  uint64_t extra[2];   // copied with the entry, not interpreted here
};
static_assert(offsetof(RcEntry, used) == 32 && offsetof(RcEntry, buffer) == 40 && offsetof(RcEntry, code) == 52);

// The public view of an entry, as `wrgtsub` reads it.
struct RcEntryView {
  int32_t used;
  int32_t reserved4;
  uint8_t *buffer;
  int32_t sequence;
  int32_t code;
};
static_assert(sizeof(RcEntryView) == 24);

// One per task, from its start to its deletion, in a cell of the
// task-block pool.
struct ReturnCodeBlock {
  int32_t hold;          // 1 while recording is held (wrholds), else 0
  int32_t reserved4;
  RcEntry *current;      // the code now being returned; never null
  RcEntry *history_head; // oldest entry of the history, or null
  RcEntry *spare;        // entries kept for reuse, linked through `next`
  // Until the task control block carries the return-code pointer, the
  // service finds a task's block on its own list: every started task's
  // block, the one found last first.
  void *task;            // normalised handle: 1 for the main task
  ReturnCodeBlock *next_task;
};

// One per process (global control block word 38), from wrinit to wrterm.
// It lives in its own substitution pool.
struct ReturnCodeService {
  MemoryPool *task_block_pool;    // fixed cells, one return-code block each
  MemoryPool *substitution_pool;  // every substitution buffer and entry, and this block
  void *nls;                      // the kernel's national-language instance
  void *session_transcoder;       // kernel text -> session encoding, once the transcoding block has one
  TKFormatter *formatter;         // kernel messages and statuses into kernel text
  TKRegObject *registry;          // journal objects of the journal bridge
  void *dump_routine;             // the journal bridge's dump routine, once a journal exists
  ReturnCodeBlock *tasks;         // blocks of the started tasks
};

// A saved return-code list "WRFL", owned by a REB: its lists form a chain
// anchored in the REB's resource slot 3, newest first. Entries come from the
// owner's pool (the substitution pool for a list without an owner) and form
// a circular list like a history: `head` the oldest, numbers rising toward
// the newest. `spare` holds entries kept for reuse; emptying the list keeps
// up to `reserve` (at least 3) of them.
struct RcList {
  char tag[4];           // "WRFL"; cleared when the list is destroyed
  int32_t reserved4;
  RcList *next;          // next list of the same owner
  void *owner;           // the REB, or null
  MemoryPool *entry_pool;
  RcEntry *head;         // oldest entry, or null
  RcEntry *spare;        // linked through `next`
  int32_t reserve;
  int32_t reserved52;
};
static_assert(offsetof(RcList, next) == 8 && offsetof(RcList, head) == 32 && offsetof(RcList, reserve) == 48);

// Where a chain of entries takes new entries and leaves old ones: the pool
// first, then the spares, and as a last resort the entry before the newest.
struct EntryStore {
  MemoryPool *pool;
  RcEntry **head;
  RcEntry **spare;
};

ReturnCodeService *rc_service();
// The return-code block of a task (null: the running task), or null.
ReturnCodeBlock *rc_block_of(void *task);
// Drops one reference to an entry's buffer, freeing it with the last one.
void release_substitutions(RcEntry *entry);
// Gives `to` the substitution values of `from` with one more reference.
void share_substitutions(RcEntry *to, const RcEntry *from);
// The kernel handle the service works with, or null.
TKHandle *rc_kernel();

// A free entry for the chain: 0, or RC_ENTRIES_DROPPED when the entry before
// the newest had to be recycled; null only when the chain is empty and
// neither the pool nor the spares give one.
RcEntry *take_entry(const EntryStore &store, int32_t *result);
// Appends at the end (newest) of a circular chain, or puts in front of it.
void append_entry(RcEntry **head, RcEntry *entry);
void prepend_entry(RcEntry **head, RcEntry *entry);
// Copies every field but the links, adding a reference to the buffer.
void copy_entry(RcEntry *to, const RcEntry *from);
// Releases every entry's buffer reference and keeps up to `keep` spares,
// freeing the rest to the pool; the chain is then empty.
void empty_chain(const EntryStore &store, int32_t keep);
// Frees every spare entry of a store to its pool.
void free_spares(const EntryStore &store);
// Spare entries a task's history keeps when it is emptied.
constexpr int32_t kHistorySpares = 3;
// The store of a task's history: the service's substitution pool and the
// block's own spares.
EntryStore history_store(ReturnCodeBlock *b);
// The number the next entry of a chain takes: one past the newest's, 0 for
// an empty chain.
int32_t next_number(const RcEntry *head);
// Entry n of a chain: 0 with the entry; RC_NO_SUBSTITUTION when n is below 0
// or above the newest; RC_ENTRIES_DROPPED when entry n was dropped.
int32_t find_numbered(RcEntry *head, int32_t n, RcEntry **out);
// Checks the invariants of a circular chain: links agree both ways and
// numbers rise from the head; true when they hold.
bool chain_sane(const RcEntry *head);

}  // namespace zyn::options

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

ReturnCodeService *rc_service();
// The return-code block of a task (null: the running task), or null.
ReturnCodeBlock *rc_block_of(void *task);
// Drops one reference to an entry's buffer, freeing it with the last one.
void release_substitutions(RcEntry *entry);

}  // namespace zyn::options

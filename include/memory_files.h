// Memory files: scratch files of numbered pages that live in memory while
// they are small and spill to the member "UTILITY " of the work library
// beyond their fourth page. A page file hands out whole page buffers; a
// byte file is a stream of bytes over a page file of its own. Modules reach
// them through wtbl (slots in the comments).
#pragma once
#include <cstddef>
#include <cstdint>

#include "libio_services.h"
#include "memory_pool.h"
#include "rc_common.h"
#include "rc_memory.h"
#include "tasks_tcb.h"

extern "C" {

struct REB;

// End of file on read: the code with value 2049.
constexpr rc_t WM_RC_EOF = RC_NO_SUBSTITUTION;

constexpr uint32_t MEMFILE_BYTES = 1;        // wmopen flag: a byte file
constexpr uint16_t MEMFILE_FETCH_DUE = 1;    // state: fetch a page before the next transfer
constexpr uint16_t MEMFILE_FETCH_READ = 2;   // state: the fetch must read the page
constexpr int64_t kMemFileBlocks = 4;        // pages that never leave memory

// A page buffer of a page file, laid out like the library's page-buffer
// blocks (eye-catcher "WMBC"); `pins` is its in-use flag.
using MemFileBlock = WCBC;

// The memory-file header (zeroed, from the owner REB's pool).
struct MemFile {
  char eye[4];               // "WMHD"
  uint32_t pad4;
  MemFile *next;             // next memory file of the same owner
  uint32_t flags;            // creation flags
  uint16_t state;            // byte file: MEMFILE_FETCH_*
  uint16_t pad22;
  int64_t page_offset;       // byte file: offset in the held page
  int64_t byte_position;     // byte file
  int64_t byte_size;         // byte file: highest offset reached
  int64_t current_page;      // next page to hand out, from 1
  int64_t last_page;         // highest page written
  int64_t requested_length;  // byte file: the page length asked for
  int64_t page_length;
  int64_t pages_kept;        // page buffers the spill member keeps
  WCLF *spill;               // the spill member's open; 0 until needed
  MemFile *page_file;        // byte file: its page file
  char *page_buffer;         // byte file: buffer of the held page
  int64_t held_page;         // byte file
  REB *owner;
  MemberRef spec;            // library "WORK    ", no name (a generated one), type "UTILITY "
  int64_t pages_per_request;
  int64_t *request_table;    // spill pages of the current request
  MemFileBlock *blocks;      // kMemFileBlocks, linked in order
  int64_t block_count;
  MemoryPool *buffer_pool;   // in-memory page buffers, made on first need
};
static_assert(offsetof(MemFile, flags) == 16 && offsetof(MemFile, page_offset) == 24);
static_assert(offsetof(MemFile, spill) == 88 && offsetof(MemFile, owner) == 120 && offsetof(MemFile, spec) == 128);
static_assert(sizeof(MemFile) == 248);

// The owner list in the REB's resource slot 35.
struct MemFileAnchor {
  MemFile *first;
  TaskSemaphore semaphore;
};
static_assert(sizeof(MemFileAnchor) == 40);

int32_t wmopen(MemFile **out, int64_t *page_size, int64_t pages_per_request, int32_t flags, REB *owner);  // 108
int32_t wmwrite(MemFile *file, void **buffer, int64_t count);                                             // 122
int32_t wmread(MemFile *file, void **buffer, int64_t count);                                              // 116
int32_t wmpoint(MemFile *file, int64_t position);                                                         // 111
int32_t wmnote(MemFile *file, int64_t *position);                                                         // 107
int32_t wmclose(MemFile *file);                                                                           // 102
int32_t wmerc(MemFile *file, int32_t code);
int32_t wmselbuf(MemFile *file, int64_t count, WCBC **out);
int32_t wmopenutil(MemFile *file);

// Slot 38 of the message and output vector (the main image's): (owner REB,
// member specification) -> 0 when the member may be used for library I/O.
using vy_member_check_fn = int32_t (*)(void *owner, MemberRef *spec);
constexpr int kMvMemberCheck = 38;

}  // extern "C"

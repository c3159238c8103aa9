// Opening and closing memory files, and the owner list each REB keeps in
// its resource slot 35 under a semaphore.
#include <cstring>

#include "base_gcb.h"
#include "libio_libraries.h"
#include "memfile_internal.h"
#include "memory_services.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "tasks_reb.h"
#include "tasks_sem.h"

namespace zyn::memfiles {

// Sets up and tears down the MemFile handle and routes later calls by kind of file. wmopen builds
// a page file, or a byte file that is a thin handle over a page file opened by a second wmopen;
// wmclose undoes either. Page files are chained on their owner's anchor, which is made at first
// need; a byte file's own handle is not linked. Reading, writing and positioning test is_byte_file
// and pass on to the byte or page routines. Storage comes zeroed from the owner's pool, and the
// code relies on that for null pointers, zero counts and an empty list.
void *reb_alloc(REB *owner, uint64_t length) {
  MemoryPool *pool = owner ? reb_pool(owner) : nullptr;
  if (!pool) return nullptr;
  void *block = pool->allocate(pool, length, WM_ZERO);
  return block == WM_EMPTY_BLOCK ? nullptr : block;
}

// The pool is told the size again, so callers work out the same length they asked for. A null
// block is ignored.
void reb_free(REB *owner, void *block, uint64_t length) {
  MemoryPool *pool = reb_pool(owner);
  if (block && pool) pool->free(pool, block, length, 0);
}

// The reference in file->spec must be filled in before the call, since the service is given it
// along with the owner.
int32_t member_check(MemFile *file) {
  GCB *g = v_global_gcb_anchor;
  void *slot = g && g->message_vector ? g->message_vector->slot[kMvMemberCheck] : nullptr;
  return slot ? reinterpret_cast<vy_member_check_fn>(slot)(file->owner, &file->spec) : 0;
}

void fill_spec(MemFile *file) {
  memset(&file->spec, 0, sizeof file->spec);
  // The entry the work library's assignment made: library I/O needs its
  // record. Without a work library the name alone stays, and library I/O
  // refuses the member as unassigned.
  vc_work_entry(&file->spec.entry);
  memcpy(file->spec.entry.lib_name, "WORK    ", 8);
  memset(file->spec.name, ' ', sizeof file->spec.name);
  memcpy(file->spec.type, "UTILITY ", 8);
}

namespace {

// Flags of the page file under a byte file.
constexpr int32_t kPageFileOfBytes = 2;

// Serves both the allocation and the release of the request table, so pages_per_request must stay
// unchanged while the table exists.
uint64_t table_bytes(const MemFile *f) { return static_cast<uint64_t>(f->pages_per_request) * 8; }

// The page length chosen from what the work library allows.
int32_t choose_page_length(MemFile *f, int64_t asked, int64_t *chosen) {
  MemberPageSizes sizes{};
  if (int32_t rc = wcvfout(&f->spec, &sizes)) return wmerc(f, rc);
  const int64_t smallest = sizes.smallest > 0 ? sizes.smallest : 1;
  const int64_t largest = sizes.largest >= smallest ? sizes.largest : smallest;
  if (asked == 0) {
    *chosen = sizes.preferred;
  } else if (asked == 1) {
    *chosen = smallest;
  } else {
    // Rounds up to a multiple of the smallest length: with limits 4096 and 32768, 5000 gives (5000
    // + 4095) / 4096 * 4096 = 8192. Testing against the largest first keeps a huge request out of
    // the sum. The result is capped again because the largest need not be a multiple: with limits
    // 4096 and 10000, 9000 gives 12288 and then 10000.
    const int64_t rounded = asked > largest ? largest : (asked + smallest - 1) / smallest * smallest;
    *chosen = rounded > largest ? largest : rounded;
  }
  return 0;
}

// Null means that there was no storage or that the slot could not be set; the caller answers both
// with RC_NOMEM.
MemFileAnchor *owner_anchor(REB *owner) {
  auto *anchor = static_cast<MemFileAnchor *>(owner->builtin_slots[kRebSlotMemoryFiles]);
  if (anchor) return anchor;
  auto *made = static_cast<MemFileAnchor *>(reb_alloc(owner, sizeof(MemFileAnchor)));
  if (!made) return nullptr;
  wtsini(&made->semaphore);
  // Another task may have stored one while this one waited for storage.
  anchor = static_cast<MemFileAnchor *>(owner->builtin_slots[kRebSlotMemoryFiles]);
  if (anchor) {
    reb_free(owner, made, sizeof(MemFileAnchor));
    return anchor;
  }
  if (wtrsset(owner, kRebSlotMemoryFiles, made) != 0) {
    reb_free(owner, made, sizeof(MemFileAnchor));
    return nullptr;
  }
  return made;
}

// Skips a null part, so it also serves an open that obtained just one of the two.
void free_page_parts(MemFile *f) {
  if (f->blocks) reb_free(f->owner, f->blocks, sizeof(MemFileBlock) * kMemFileBlocks);
  if (f->request_table) reb_free(f->owner, f->request_table, table_bytes(f));
  f->blocks = nullptr;
  f->request_table = nullptr;
}

int32_t open_page_file(MemFile *f, int64_t *page_size, int64_t pages_per_request) {
  if (pages_per_request < 1 || pages_per_request > (int64_t{1} << 28)) return WM_RC_BADCOUNT;
  f->pages_per_request = pages_per_request;
  f->block_count = kMemFileBlocks;
  // At least kMemFileBlocks and never less than one full request. The spill member's buffers are
  // later requested and given back by this number.
  f->pages_kept = pages_per_request > kMemFileBlocks ? pages_per_request : kMemFileBlocks;
  fill_spec(f);
  // When the member is refused the open still goes on, with page_length left at zero;
  // page_transfer then answers WM_RC_BADCOUNT.
  if (member_check(f) == 0) {
    const int64_t asked = page_size ? *page_size : 0;
    if (asked < 0) return WM_RC_BADCOUNT;
    if (int32_t rc = choose_page_length(f, asked, &f->page_length)) return rc;
    if (f->page_length <= 0) return WM_RC_BADCOUNT;
  }
  if (page_size) *page_size = f->page_length;
  f->request_table = static_cast<int64_t *>(reb_alloc(f->owner, table_bytes(f)));
  f->blocks = static_cast<MemFileBlock *>(reb_alloc(f->owner, sizeof(MemFileBlock) * kMemFileBlocks));
  if (!f->request_table || !f->blocks) {
    free_page_parts(f);
    return RC_NOMEM;
  }
  for (int64_t i = 0; i < kMemFileBlocks; ++i) {
    memcpy(f->blocks[i].eye_catcher, "WMBC", 4);
    f->blocks[i].age_next = i + 1 < kMemFileBlocks ? &f->blocks[i + 1] : nullptr;
    f->blocks[i].age_prev = i > 0 ? &f->blocks[i - 1] : nullptr;
  }
  // Linking comes last, so a failure up to here only has to free the two parts and never has to
  // take the file off the list.
  MemFileAnchor *anchor = owner_anchor(f->owner);
  if (!anchor) {
    free_page_parts(f);
    return RC_NOMEM;
  }
  vtsgt(&anchor->semaphore, SEM_SHARED);
  f->next = anchor->first;
  anchor->first = f;
  vtsfr(&anchor->semaphore);
  return 0;
}

void unlink_from_owner(MemFile *f) {
  auto *anchor = static_cast<MemFileAnchor *>(f->owner->builtin_slots[kRebSlotMemoryFiles]);
  if (!anchor) return;
  vtsgt(&anchor->semaphore, SEM_SHARED);
  // Walks the links rather than the files, so the first entry needs no case of its own.
  for (MemFile **p = &anchor->first; *p; p = &(*p)->next)
    if (*p == f) {
      *p = f->next;
      break;
    }
  vtsfr(&anchor->semaphore);
}

}  // namespace

}  // namespace zyn::memfiles

using namespace zyn::memfiles;

extern "C" {

int32_t wmopen(MemFile **out, int64_t *page_size, int64_t pages_per_request, int32_t flags, REB *owner) {
  if (!out) return WM_RC_NOHANDLE;
  *out = nullptr;
  auto *f = static_cast<MemFile *>(reb_alloc(owner, sizeof(MemFile)));
  if (!f) return RC_NOMEM;
  memcpy(f->eye, "WMHD", 4);
  f->flags = static_cast<uint32_t>(flags);
  // Pages count from 1; last_page stays 0, which marks the file as empty.
  f->current_page = 1;
  f->owner = owner;
  int32_t rc = 0;
  if (is_byte_file(f)) {
    // A local copy, so a byte open that fails leaves the caller's page size as it was.
    int64_t size = page_size ? *page_size : 0;
    // These flags must not include MEMFILE_BYTES, or the open would call itself without end.
    rc = wmopen(&f->page_file, &size, 1, kPageFileOfBytes, owner);
    if (rc == 0) {
      f->requested_length = page_size ? *page_size : 0;
      f->page_length = f->page_file->page_length;
      // An offset at the end of the page makes the first transfer fetch a page instead of using
      // the null page_buffer.
      f->page_offset = f->page_length;
      if (page_size) *page_size = f->page_length;
    }
  } else {
    rc = open_page_file(f, page_size, pages_per_request);
  }
  if (rc != 0) {
    reb_free(owner, f, sizeof(MemFile));
    return rc;
  }
  *out = f;
  return 0;
}

int32_t wmclose(MemFile *f) {
  if (!f) return WM_RC_NOHANDLE;
  REB *owner = f->owner;
  int32_t rc = 0;
  if (is_byte_file(f)) {
    rc = wmclose(f->page_file);
  } else {
    // Off the list before anything is released, so that the list does not lead to a file half
    // taken apart.
    unlink_from_owner(f);
    if (f->buffer_pool) wmpoold(f->buffer_pool);
    // A failing close of the spill member is answered after the rest has
    // been given back, so that nothing of the file is left behind.
    rc = close_spill(f);
    free_page_parts(f);
  }
  reb_free(owner, f, sizeof(MemFile));
  return rc;
}

// Hands the code back unchanged, so callers can wrap it around a return. Only codes with one of
// the mask's bits set have the member reference reported.
int32_t wmerc(MemFile *f, int32_t code) {
  if (f && (static_cast<uint32_t>(code) & 0x8400000u)) wrmksub(1, &f->spec, uint64_t{sizeof(MemberRef)});
  return code;
}

// A byte file answers an offset from 0, a page file the number from 1 of the page next in turn.
// Either can be given to wmpoint later.
int32_t wmnote(MemFile *f, int64_t *position) {
  if (!f) return WM_RC_NOHANDLE;
  if (position) *position = is_byte_file(f) ? f->byte_position : f->current_page;
  return 0;
}

int32_t wmpoint(MemFile *f, int64_t position) {
  if (!f) return WM_RC_NOHANDLE;
  return is_byte_file(f) ? byte_point(f, position) : page_point(f, position);
}

// The buffer argument works in opposite ways: for a byte file *buffer points to the caller's data,
// while for a page file *buffer receives the address of the page, which the caller fills
// afterwards.
int32_t wmwrite(MemFile *f, void **buffer, int64_t count) {
  if (!f) return WM_RC_NOHANDLE;
  if (is_byte_file(f)) return byte_transfer(f, buffer ? static_cast<char *>(*buffer) : nullptr, count, true);
  return page_transfer(f, buffer, count, true);
}

int32_t wmread(MemFile *f, void **buffer, int64_t count) {
  if (!f) return WM_RC_NOHANDLE;
  if (is_byte_file(f)) return byte_transfer(f, buffer ? static_cast<char *>(*buffer) : nullptr, count, false);
  return page_transfer(f, buffer, count, false);
}

}  // extern "C"

// Page files: pages 1 to 4 live in four in-memory buffer blocks; later
// pages live in the spill member as its pages q - 4, in page buffers the
// file pins while they are handed out.
#include <cstring>

#include "base_gcb.h"
#include "libio_buffers.h"
#include "memfile_internal.h"
#include "memory_services.h"
#include "rc_libio.h"
#include "tasks_reb.h"
#include "tasks_tcb.h"

// Hands out one page per call: page_point sets current_page, and page_transfer finds or makes that
// page's buffer and then steps on by one. last_page, the highest page made so far, separates
// existing pages from new ones. Low pages take a block of the file and a buffer from a pool made
// at first need. Higher ones go through spill_page, which opens the member through wmopenutil on
// the first such page and asks wmselbuf for a buffer to reuse when all are pinned. Position -2
// empties the file and closes the member.
extern "C" int32_t wzxdevq_DEST_2_2(uint8_t *representation, int32_t zero);

namespace zyn::memfiles {

namespace {

constexpr int32_t kServiceModuleDestination = 2;

MemFileBlock *memory_block_of(MemFile *f, int64_t page) {
  // Pins tell a block in use from an idle one, so an idle block cannot match.
  for (MemFileBlock *b = f->blocks; b; b = b->age_next)
    if (b->pins && b->page == page) return b;
  return nullptr;
}

bool kernel_reb(const REB *r) {
  const GCB *g = v_global_gcb_anchor;
  return g && g->task_block && g->task_block->kernel_reb == r;
}

// A new in-memory page: a block not in use gets a zeroed buffer.
int32_t new_memory_page(MemFile *f, int64_t page, MemFileBlock **out) {
  MemFileBlock *b = f->blocks;
  while (b && b->pins) b = b->age_next;
  if (!b) return WM_RC_BADCOUNT;
  const uint64_t length = static_cast<uint64_t>(f->page_length);
  if (!b->data) {
    if (!f->buffer_pool) {
      const int32_t flags = static_cast<int32_t>(WM_NOFRE | WM_ZERO | (kernel_reb(f->owner) ? WM_SYSTEM : 0));
      if (int32_t rc = wmrpc(&f->buffer_pool, length, length, flags, f->owner)) return rc;
    }
    void *buffer = f->buffer_pool->allocate(f->buffer_pool, length, WM_ZERO);
    if (!buffer || buffer == WM_EMPTY_BLOCK) return RC_NOMEM;
    b->data = static_cast<char *>(buffer);
  }
  // The buffer may have served before: emptying a file that had only page 1 keeps the pool and the
  // block's data, and the old contents must not show in the new page.
  memset(b->data, 0, length);
  b->page = page;
  b->pins = 1;
  *out = b;
  return 0;
}

// Every block the open has is pinned by this file alone, and the open
// keeps their count.
bool has_free_buffer(const WCLF *m) { return m->pinned < m->buffers + m->extra_buffers; }

// The open keeps the count of blocks its user pinned.
void pin(WCLF *m, WCBC *b) {
  // Pins is used as a yes or no here, so handing out the same page twice must not raise the count
  // twice.
  if (b->pins) return;
  b->pins = 1;
  ++m->pinned;
}

void unpin(WCLF *m, WCBC *b) {
  if (!b->pins) return;
  b->pins = 0;
  --m->pinned;
}

// Page q of the file as page q - 4 of the spill member.
int32_t spill_page(MemFile *f, int64_t q, int64_t count, bool modify, WCBC **out) {
  if (!f->spill) {
    if (int32_t rc = wmopenutil(f)) return rc;
  }
  WCLF *m = f->spill;
  // With four memory blocks, page 5 of the file is page 1 of the member.
  const int64_t page = q - kMemFileBlocks;
  WCBC *b = q > f->last_page ? nullptr : spill_block_of(m, page);
  if (!b) {
    if (!has_free_buffer(m)) {
      WCBC *reuse = nullptr;
      if (int32_t rc = wmselbuf(f, count, &reuse)) return rc;
      // The count drops before the reserve or read below, which needs a buffer that is no longer
      // pinned.
      unpin(m, reuse);
    }
    // Both hand the block back pinned.
    if (q > f->last_page) {
      if (int32_t rc = wcrsrv(m, &b, 0)) return wmerc(f, rc);
      // Raised only after the reserve succeeded, so a failed write does not lengthen the file.
      f->last_page = q;
      memset(b->data, 0, static_cast<size_t>(f->page_length));
    } else {
      if (int32_t rc = wcread(m, &b, page, MEMBER_READ_FLAGS)) return wmerc(f, rc);
    }
    // Only the count is adjusted; pin would return early because the block is already marked
    // pinned.
    ++m->pinned;
  } else {
    pin(m, b);
  }
  if (modify) b->flags |= WCBC_DIRTY;
  // Remembers which member page served this place in the request, so that wmselbuf spares it for
  // later places. A call with count 3 fills entry 2 and spares the pages in entries 0 and 1.
  f->request_table[count - 1] = page;
  *out = b;
  return 0;
}

}  // namespace

WCBC *spill_block_of(const WCLF *m, int64_t page) {
  return m ? vc_lookup_page(m->wcpf, page) : nullptr;
}

// Here count is the place of the page within the caller's request, from 1 to pages_per_request,
// and not a number of pages to move.
int32_t page_transfer(MemFile *f, void **buffer, int64_t count, bool modify) {
  if (count < 1 || count > f->pages_per_request) return WM_RC_BADCOUNT;
  if (f->page_length <= 0) return WM_RC_BADCOUNT;
  const int64_t q = f->current_page;
  if (!modify && q > f->last_page) return WM_RC_EOF;
  WCBC *b = nullptr;
  if (q <= f->block_count) {
    b = memory_block_of(f, q);
    if (!b) {
      if (!modify || q <= f->last_page) return WM_RC_EOF;  // cannot be: pages 1-4 keep their blocks
      if (int32_t rc = new_memory_page(f, q, &b)) return rc;
      f->last_page = q;
    }
    if (modify) b->flags |= WCBC_DIRTY;
  } else if (int32_t rc = spill_page(f, q, count, modify, &b)) {
    return rc;
  }
  if (buffer) *buffer = b->data;
  f->current_page = q + 1;
  return 0;
}

int32_t close_spill(MemFile *f) {
  WCLF *m = f->spill;
  if (!m) return 0;
  // The pins go first, so the buffers can be given back and the member closed.
  for (WCBC *b = spill_blocks(m); b; b = b->age_next) unpin(m, b);
  int64_t ignored = 0;
  wccnob(m, -f->pages_kept, &ignored);
  // Cleared before the close, so even a failing close leaves no handle behind and the next spilled
  // page opens a new member.
  f->spill = nullptr;
  return wmerc(f, wcclose(m, MEMBER_CLOSE_DISCARD));
}

// Position -2 empties the file, -1 goes just past the last page, and 0 means page 1. Otherwise 1
// to last_page + 1 is accepted: with 6 pages, 7 is the place to append and 8 is refused.
int32_t page_point(MemFile *f, int64_t position) {
  if (position == -2) {
    if (f->last_page >= 2 && f->buffer_pool) {
      wmpoold(f->buffer_pool);
      f->buffer_pool = nullptr;
      // The buffers went with the pool; a pointer left here would make new_memory_page write into
      // freed storage.
      for (MemFileBlock *b = f->blocks; b; b = b->age_next) b->data = nullptr;
    }
    for (MemFileBlock *b = f->blocks; b; b = b->age_next) {
      b->page = 0;
      b->pins = 0;
      b->flags = 0;
    }
    f->last_page = 0;
    f->current_page = 1;
    // Old entries would otherwise hold back buffers of the next member whose page numbers happen
    // to match.
    memset(f->request_table, 0, static_cast<size_t>(f->pages_per_request) * 8);
    return close_spill(f);
  }
  if (position == -1) {
    if (f->last_page == INT64_MAX) return WM_RC_BADPOS;
    f->current_page = f->last_page + 1;
    return 0;
  }
  if (position == 0) position = 1;
  if (position < 0 || position > f->last_page + 1) return WM_RC_BADPOS;
  f->current_page = position;
  return 0;
}

}  // namespace zyn::memfiles

using namespace zyn::memfiles;

extern "C" {

int32_t wmselbuf(MemFile *f, int64_t count, WCBC **out) {
  if (!f) return WM_RC_NOHANDLE;
  if (out) *out = nullptr;
  if (!f->spill || !out || is_byte_file(f)) return WM_RC_BADCOUNT;
  // A count of 1 or less has no earlier pages, and the upper limit keeps the search inside the
  // table.
  const int64_t earlier = count - 1 < 0 ? 0 : (count - 1 > f->pages_per_request ? f->pages_per_request : count - 1);
  for (WCBC *b = spill_blocks(f->spill); b; b = b->age_next) {
    bool in_request = false;
    for (int64_t i = 0; i < earlier && !in_request; ++i) in_request = f->request_table[i] == b->page;
    if (!in_request) {
      *out = b;
      return 0;
    }
  }
  // Every buffer holds a page of the current request.
  return WM_RC_BADCOUNT;
}

int32_t wmopenutil(MemFile *f) {
  if (!f) return WM_RC_NOHANDLE;
  fill_spec(f);
  if (member_check(f) == 0) {
    MemberOpenRequest request{};
    request.member = &f->spec;
    request.open_flags = MEMBER_OPEN_OUTPUT;
    request.page_size = static_cast<int32_t>(f->page_length);
    request.owner = f->owner;
    memset(request.enc_marker, ' ', sizeof request.enc_marker);
    MemberPageSizes sizes{};
    if (int32_t rc = wcvfout(&f->spec, &sizes)) return wmerc(f, rc);
    // The device query gives the representation the member is written in.
    const GCB *g = v_global_gcb_anchor;
    if (g && g->dest_table && g->dest_table[kServiceModuleDestination]) wzxdevq_DEST_2_2(request.data_rep, 0);
    if (int32_t rc = wcopen(&f->spill, &request)) {
      f->spill = nullptr;
      return wmerc(f, rc);
    }
  }
  // Reached without a member when the check refused it.
  if (!f->spill) return WM_RC_BADCOUNT;
  int32_t rc = wcreopn(f->spill, MEMBER_REOPEN_UPDATE);
  // RC_LIB_FILE_FAILED from the reopen is tolerated and the member stays in use; any other code
  // closes and discards it.
  if (rc != 0 && !rc_same(rc, RC_LIB_FILE_FAILED)) {
    wcclose(f->spill, MEMBER_CLOSE_DISCARD);
    f->spill = nullptr;
    return wmerc(f, rc);
  }
  int64_t buffers = 0;
  // Asks for at least a full request's worth of buffers; close_spill passes the same number
  // negated.
  rc = wccnob(f->spill, f->pages_kept, &buffers);
  if (rc != 0) {
    wcclose(f->spill, MEMBER_CLOSE_DISCARD);
    f->spill = nullptr;
    return wmerc(f, rc);
  }
  return 0;
}

}  // extern "C"

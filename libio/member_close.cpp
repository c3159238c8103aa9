// Member close (`wcclose`): one open dropped; the last close of a file
// writes its pages and header, commits staged output by renaming it over
// the member (or discards it), and frees everything, also when a step of
// it fails.
#include <cstdint>
#include <cstring>
#include <ctime>

#include "buffer_blocks.h"
#include "host/disk_internal.h"
#include "libio_buffers.h"
#include "libio_headers.h"
#include "libio_services.h"
#include "libio_webdav.h"
#include "member_files.h"
#include "options_services.h"
#include "rc_libio.h"
#include "tasks_sem.h"

using namespace zyn::libio;

namespace {



void unlink_open(WCPF *f, WCLF *l) {
  if (l->prev) l->prev->next = l->next;
  else f->wclf_list = l->next;
  if (l->next) l->next->prev = l->prev;
  l->next = l->prev = nullptr;
}

void unlink_file(WCPF *f) {
  VC_PDI *pdi = f->pdi;
  if (f->prev) f->prev->next = f->next;
  else if (pdi && pdi->wcpf_list == f) pdi->wcpf_list = f->next;
  if (f->next) f->next->prev = f->prev;
  f->next = f->prev = nullptr;
}


// The blocks of a file that is going away, and their run buffers.
void free_blocks(WCPF *f) {
  for (WCBC *b = f->age_head; b;) {
    WCBC *next = b->age_next;
    drop_data(b, f->page_size);
    free_block_cell(b);
    b = next;
  }
  f->age_head = f->age_mid = f->age_mark = f->age_tail = nullptr;
  f->tree_root = nullptr;
  f->buffer_total = 0;
}

// Step 9's values; the code.
int32_t close_failure(const WCPF *f, int32_t rc) {
  MemberRef m{};
  edit_member(f, &m);
  if (rc_same(rc, RC_LIB_NO_AUTHORITY)) {
    const char zero = 0;
    wrmksub(2, &m, uint64_t{sizeof m}, &zero, uint64_t{1});
  } else if (rc_same(rc, RC_LIB_RENAME_FAILED) && f->pdi && f->pdi->path) {
    const std::string path = shown_path(f->pdi);
    wrmksub(2, &m, uint64_t{sizeof m}, path.data(), static_cast<uint64_t>(path.size()));
  } else {
    wrmksub(1, &m, uint64_t{sizeof m});
  }
  return rc;
}

// Step 5: another open of the file remains.
int32_t close_one(WCLF *l, WCPF *f, uint32_t mode, uint32_t flags, int32_t rc) {
  HcDeviceRow *row = row_of(f);
  vtsfr(&f->pdi->pdi_sem);
  if (mode == MEMBER_OPEN_UPDATE && f->update_opens == 0) {
    if (f->status & WCPF_STATUS_FAILED) {
      rc = RC_LIB_FILE_FAILED;
    } else {
      // The file goes back to input: what this update open changed is
      // written while the handle can still write it.
      int32_t step = (flags & kCloseDiscard) ? 0 : force_dirty_pages(l);
      if (step == 0 && (f->flags & WCPF_HEADER_DIRTY)) step = write_header(f);
      if (step == 0 && row && row->change_omode)
        step = row->change_omode(reinterpret_cast<HC_FCB **>(&f->file_handle), l->owner, MEMBER_OPEN_UPDATE,
                                 MEMBER_OPEN_INPUT);
      if (step == 0) f->omode = f->dev_mode = MEMBER_OPEN_INPUT;
      // A WebDAV member goes to the server while the readers keep it.
      if (step == 0 && on_webdav(f)) step = hc_webdav_put_new_file(f);
      if (step) rc = step;
    }
  }
  free_open_block(l);
  if (rc_same(rc, RC_LIB_FILE_FAILED)) {
    f->status |= WCPF_STATUS_FAILED;
    member_value(f);
  } else if (rc < 0 && !rc_same(rc, RC_LIB_OUTPUT_DISCARDED)) {
    close_failure(f, rc);
  }
  vtsfr(&f->file_lock);
  return rc;
}

// Pages the full disk still refused are lost with the last close. They lie
// past the end of the file (an append is what finds the disk full), and
// pages after them may have been written: the header counts the pages
// before the first lost one, so that the member never holds a page of
// bytes nobody wrote.
void count_pages_kept(WCPF *f) {
  if (!f->header) return;
  int64_t first_lost = INT64_MAX;
  for (WCBC *b = f->age_head; b; b = b->age_next)
    if ((b->flags & WCBC_DIRTY) && b->page > 0 && b->page < first_lost) first_lost = b->page;
  if (first_lost > f->header->page_count) return;
  f->header->page_count = first_lost - 1;
  f->page_count = first_lost - 1;
  f->flags |= WCPF_HEADER_DIRTY;
}

// Steps 6 to 9: the last open of the file.
int32_t close_last(WCLF *l, WCPF *f, uint32_t flags, int32_t rc) {
  HcDeviceRow *row = row_of(f);
  const bool failed = f->status & WCPF_STATUS_FAILED;
  const bool abort = flags & kCloseDiscard;
  WCPF *partner = f->partner;
  if (partner) {
    if (row && row->change_owner) {
      if (partner->file_handle) row->change_owner(static_cast<HC_FCB *>(partner->file_handle), partner);
      if (partner->partner_handle) row->change_owner(static_cast<HC_FCB *>(partner->partner_handle), partner);
    }
    partner->partner = nullptr;
    f->partner = nullptr;
  }
  unlink_file(f);
  vtsfr(&f->file_lock);
  vtsfr(&f->pdi->pdi_sem);
  int32_t failure = 0;  // the first step that failed
  auto step = [&](int32_t code) {
    if (code && !failure) failure = code;
  };
  const uint32_t omode = f->omode;
  // Pages first, then the header that counts them.
  if (!abort && !failed && omode != MEMBER_OPEN_INPUT) {
    step(force_dirty_pages(l));
    if (f->flags & WCPF_DISK_FULL) count_pages_kept(f);
  }
  if (!failed && !abort && (f->flags & WCPF_HEADER_DIRTY)) step(write_header(f));
  // The device removes a file closed with the discard bit: only a file
  // this output made may go, never a member that was there before.
  const bool made_here = (f->flags & WCPF_NEW_MEMBER) || (omode == MEMBER_OPEN_OUTPUT && !(f->flags & WCPF_IN_PLACE));
  const uint32_t kept = flags & ~kCloseDiscard;
  const uint32_t discard_bit = (flags & kCloseDiscard) && made_here ? kCloseDiscard : 0;
  // A failed file is closed all the same; what its close answers adds
  // nothing to the failure it already had.
  auto close_file = [&](HC_FCB *h, uint32_t how) {
    const int32_t c = row->close(h, how);
    if (!failed) step(c);
  };
  auto *fcb = static_cast<HC_FCB *>(f->file_handle);
  auto *old = static_cast<HC_FCB *>(f->partner_handle);
  if (!row || !row->close) {
    step(RC_LIB_HOST_FAILURE);
  } else if (omode == MEMBER_OPEN_INPUT) {
    // A reader whose file an output holds leaves it to that output.
    const bool held_by_output = partner && partner->partner_handle == fcb;
    if (fcb && !held_by_output) close_file(fcb, kept | discard_bit | kCloseInput);
  } else if (omode == MEMBER_OPEN_UPDATE) {
    if (fcb) close_file(fcb, kept | discard_bit | kCloseUpdate);
  } else {
    // A failed output is discarded as well: its staged file goes.
    const bool discard = abort || failed || failure;
    if (fcb) close_file(fcb, kept | kCloseOutput | (discard && made_here ? kCloseDiscard : 0));
    const bool readers_handle = partner && partner->file_handle == old;
    if (old && !readers_handle) {
      const int32_t c = row->close(old, kept | kCloseOldMember);
      if (rc_same(c, RC_LIB_DELETE_FAILED)) rc = RC_LIB_OLD_NOT_RELEASED;
      else step(c);
    }
    if (!discard && !failure && !(f->flags & WCPF_IN_PLACE)) {
      if (!row->rename) step(RC_LIB_RENAME_FAILED);
      else step(row->rename(f->temp_path, f->temp_len, f->path, f->path_len, f->pdi));
      if (failure && rc_same(rc, RC_LIB_OLD_NOT_RELEASED)) failure = rc;
    }
    if (on_webdav(f)) {
      // The server gets what was committed here, also a member written in
      // place (its only copy is the local one); anything else lets the
      // server file go with its lock.
      if (!discard && !failure) {
        step(hc_webdav_put_new_file(f));
        if (failure && rc_same(rc, RC_LIB_OLD_NOT_RELEASED)) failure = rc;
      } else {
        hc_webdav_cleanup(f);
      }
    }
    if (!failure && (f->flags & WCPF_WRITE_FAILED)) rc = RC_LIB_WRITE_FAILURES;
  }
  f->file_handle = f->partner_handle = nullptr;
  if (failure) rc = close_failure(f, failure);
  else if (rc_same(rc, RC_LIB_FILE_FAILED)) member_value(f);
  free_blocks(f);
  free_open_block(l);
  free_file_block(f);
  return rc;
}

}  // namespace

extern "C" int32_t wcclose(WCLF *l, int32_t close_flags) {
  if (!l || !l->wcpf || memcmp(l->eye_catcher, "WCLF", 4) != 0) return RC_LIB_NULL_CURSOR;
  WCPF *f = l->wcpf;
  uint32_t flags = static_cast<uint32_t>(close_flags);
  vtsgt(&f->pdi->pdi_sem, SEM_EXCLUSIVE);
  vtsgt(&f->file_lock, SEM_EXCLUSIVE);
  int32_t rc = 0;
  // Step 2: output whose reader still reads the old member is dropped.
  if (f->omode == MEMBER_OPEN_OUTPUT && f->partner && !(flags & kCloseDiscard)) {
    flags |= kCloseDiscard;
    rc = RC_LIB_OUTPUT_DISCARDED;
  }
  // Step 3.
  unlink_open(f, l);
  const uint32_t mode = l->open_flags & MEMBER_OPEN_MODES;
  if (mode == MEMBER_OPEN_INPUT && f->input_opens > 0) --f->input_opens;
  if (mode == MEMBER_OPEN_UPDATE && f->update_opens > 0) --f->update_opens;
  --f->open_count;
  if ((f->flags & kPagesWritten) && !(f->flags & kOutputInProgress) && f->header) {
    f->header->modify_time = static_cast<double>(static_cast<int64_t>(time(nullptr)) + kV6EpochShift + get_offset());
    if (mode != MEMBER_OPEN_INPUT) f->flags |= WCPF_HEADER_DIRTY;
  }
  if (mode == MEMBER_OPEN_OUTPUT) {
    l->lflags &= ~8u;
    f->flags &= ~kOutputInProgress;
  }
  if (f->wclf_list) {
    // Step 4: nothing is discarded while others use the file.
    if ((flags & kCloseDiscard) && rc == 0) rc = RC_LIB_DISCARD_KEPT;
    return close_one(l, f, mode, flags, rc);
  }
  return close_last(l, f, flags, rc);
}

// A change of an open's mode (`wcreopn`): input to update and back, and an
// output committed and reopened for input or update. file_lock is held
// only around the device calls that replace or change the handle.
#include <cstring>

#include "libio_buffers.h"
#include "libio_host.h"
#include "libio_services.h"
#include "libio_webdav.h"
#include "member_files.h"
#include "rc_libio.h"
#include "tasks_identity.h"
#include "tasks_sem.h"

using namespace zyn::libio;

namespace {

// Moves an open library member between input, output and update while its cursor stays in use.
// wcreopn tests the failed status, the device row, the engine and the partner, then picks a helper
// by the current and the requested mode. The helpers record the mode in the cursor's open_flags,
// and the mode and open counts in the WCPF, once the device calls have succeeded. A handle that
// could not be replaced marks the WCPF failed, which makes later calls stop early.
constexpr uint32_t kAuthorityOnly = 0x60800;

uint32_t modes(uint32_t flags) { return flags & MEMBER_OPEN_MODES; }

void become(WCLF *l, uint32_t mode) { l->open_flags = (l->open_flags & ~MEMBER_OPEN_MODES) | mode; }

// The status bit is sticky here: wcreopn refuses the file while it is set. The device's own code
// is replaced by RC_LIB_FILE_FAILED.
int32_t mark_failed(WCPF *f) {
  f->status |= WCPF_STATUS_FAILED;
  member_value(f);
  return RC_LIB_FILE_FAILED;
}

// A sequential library's reader starts again from the first page.
int32_t rewind_input(WCLF *l, WCPF *f, HcDeviceRow *row) {
  vtsgt(&f->file_lock, SEM_EXCLUSIVE);
  HC_FCB *fresh = nullptr;
  int32_t rc = 0;
  if (row->preopen)
    rc = row->preopen(&fresh, f, l->owner, f->path, f->path_len, MEMBER_OPEN_INPUT | kOpenInputBits, nullptr);
  // The old handle is closed only after preopen has accepted the path. From that close until a
  // successful open, file_handle is null, so it never refers to a closed FCB.
  if (rc == 0) {
    if (f->file_handle && row->close) row->close(static_cast<HC_FCB *>(f->file_handle), kCloseInput);
    f->file_handle = nullptr;
    rc = row->open(&fresh, f, l->owner, f->path, f->path_len, MEMBER_OPEN_INPUT | kOpenInputBits, nullptr);
    f->file_handle = rc == 0 ? fresh : nullptr;
  }
  vtsfr(&f->file_lock);
  return rc == 0 ? 0 : mark_failed(f);
}

int32_t authority(WCLF *l, WCPF *f) {
  if (f->member_ref.entry.flags & kAuthorityOnly) return 0;
  if (htchauth(f->path, f->path_len, 2, owner_reb(l->owner)) == 0) return 0;
  return with_values(f, RC_LIB_NO_AUTHORITY);
}

// The count being left is not taken below zero. With input_opens 2 and update_opens 0, a move to
// update gives 1 and 1.
void move_count(WCPF *f, bool to_update) {
  int32_t &from = to_update ? f->input_opens : f->update_opens;
  int32_t &to = to_update ? f->update_opens : f->input_opens;
  if (from > 0) --from;
  ++to;
}

int32_t input_to_update(WCLF *l, WCPF *f, HcDeviceRow *row) {
  // A file already in update needs no device call; only this cursor's flags and the counts change.
  if (f->partner || f->omode == MEMBER_OPEN_UPDATE) {
    if (f->partner && (f->omode & MEMBER_OPEN_INPUT)) return RC_LIB_PARTNER_OUTPUT;
    if (int32_t rc = authority(l, f)) return rc;
    become(l, MEMBER_OPEN_UPDATE);
    move_count(f, true);
    return 0;
  }
  if (int32_t rc = authority(l, f)) return rc;
  if (!row->change_omode) return RC_LIB_HOST_FAILURE;
  vtsgt(&f->file_lock, SEM_EXCLUSIVE);
  const int32_t rc = row->change_omode(reinterpret_cast<HC_FCB **>(&f->file_handle), l->owner, MEMBER_OPEN_INPUT,
                                       MEMBER_OPEN_UPDATE);
  vtsfr(&f->file_lock);
  // Just this code marks the file failed. Other errors return with the cursor, the recorded mode
  // and the counts still at input.
  if (rc_same(rc, RC_LIB_FILE_FAILED)) return mark_failed(f);
  if (rc) return with_values(f, rc);
  become(l, MEMBER_OPEN_UPDATE);
  f->omode = f->dev_mode = MEMBER_OPEN_UPDATE;
  move_count(f, true);
  return 0;
}


// The output is committed first: its pages and header written, the
// staged file renamed over the member, and the member opened again.
int32_t output_to(WCLF *l, WCPF *f, HcDeviceRow *row, uint32_t mode) {
  // Both writes come before the first close, so an error here returns with handles, paths and
  // modes unchanged. After the lock is taken, an error up to the reopen marks the file failed.
  if (int32_t rc = force_dirty_pages(l)) return with_values(f, rc);
  if (f->flags & WCPF_HEADER_DIRTY)
    if (int32_t rc = write_header(f)) return with_values(f, rc);
  vtsgt(&f->file_lock, SEM_EXCLUSIVE);
  int32_t rc = 0;
  if (f->file_handle) rc = row->close(static_cast<HC_FCB *>(f->file_handle), kCloseOutput);
  f->file_handle = nullptr;
  if (f->partner_handle) {
    const int32_t c = row->close(static_cast<HC_FCB *>(f->partner_handle), kCloseOldMember);
    // The partner handle is closed even when the first close failed, and the earlier error is the
    // one kept.
    if (rc == 0) rc = c;
    f->partner_handle = nullptr;
  }
  if (rc == 0 && !(f->flags & WCPF_IN_PLACE))
    rc = row->rename ? row->rename(f->temp_path, f->temp_len, f->path, f->path_len, f->pdi) : RC_LIB_RENAME_FAILED;
  // The committed member goes to the server, which lets the file go; the
  // open below gets, locks and downloads it again.
  if (rc == 0 && on_webdav(f)) rc = hc_webdav_put_new_file(f);
  HC_FCB *fresh = nullptr;
  const uint32_t word = mode == MEMBER_OPEN_INPUT ? mode | kOpenInputBits : mode | kOpenUpdateBits;
  if (rc == 0) rc = row->open(&fresh, f, l->owner, f->path, f->path_len, word, nullptr);
  f->file_handle = rc == 0 ? fresh : nullptr;
  vtsfr(&f->file_lock);
  if (rc) return mark_failed(f);
  // Committed: the member path is the one the file is written at now.
  if (f->temp_path && f->temp_path != f->path) hc_free_path(f->temp_path, f->temp_len);
  // Both fields now share one allocation, which is why the free above compares the pointers first.
  // WCPF_IN_PLACE, set below, makes a later commit skip the rename.
  f->temp_path = f->path;
  f->temp_len = f->path_len;
  f->flags = (f->flags & ~kOutputInProgress) | WCPF_IN_PLACE;
  f->dev_mode = f->omode = mode;
  l->lflags &= ~8u;
  become(l, mode);
  // An output open is taken out of neither count, hence a plain increment instead of move_count.
  if (mode == MEMBER_OPEN_INPUT) ++f->input_opens;
  else ++f->update_opens;
  return hc_buffer_scheme(l, 0);
}

int32_t update_to_input(WCLF *l, WCPF *f, HcDeviceRow *row) {
  // Only the last update open switches the device. With update_opens at 2, the first caller
  // changes just its own flags and lowers the count to 1; the second writes the pages and header
  // and changes the handle.
  if (f->update_opens == 1) {
    if (int32_t rc = force_dirty_pages(l)) return with_values(f, rc);
    if (f->flags & WCPF_HEADER_DIRTY)
      if (int32_t rc = write_header(f)) return with_values(f, rc);
    if (!row->change_omode) return RC_LIB_HOST_FAILURE;
    vtsgt(&f->file_lock, SEM_EXCLUSIVE);
    const int32_t rc = row->change_omode(reinterpret_cast<HC_FCB **>(&f->file_handle), l->owner,
                                         MEMBER_OPEN_UPDATE, MEMBER_OPEN_INPUT);
    vtsfr(&f->file_lock);
    if (rc_same(rc, RC_LIB_FILE_FAILED)) return mark_failed(f);
    if (rc) return RC_LIB_HOST_FAILURE;
    f->dev_mode = f->omode = MEMBER_OPEN_INPUT;
    if (on_webdav(f) && hc_webdav_put_new_file(f) != 0) return mark_failed(f);
  }
  become(l, MEMBER_OPEN_INPUT);
  move_count(f, false);
  return 0;
}

}  // namespace

extern "C" int32_t wcreopn(WCLF *l, int32_t mode_asked) {
  if (!l || !l->wcpf) return RC_LIB_NULL_CURSOR;
  WCPF *f = l->wcpf;
  HcDeviceRow *row = row_of(f);
  StructChecks checks(l);
  if (f->status & WCPF_STATUS_FAILED) return with_values(f, RC_LIB_FILE_FAILED);
  if (!row || !row->open || !row->close) return RC_LIB_HOST_FAILURE;
  const uint32_t mode = modes(static_cast<uint32_t>(mode_asked));
  const uint32_t now = modes(l->open_flags);
  const int32_t engine = engine_of(f->pdi);
  // These engines allow two changes: input to input, which rewinds, and output to input, which
  // continues to output_to below.
  if (engine == 2 || engine == 3) {
    if (now == MEMBER_OPEN_INPUT && mode == MEMBER_OPEN_INPUT) return rewind_input(l, f, row);
    if (!(now == MEMBER_OPEN_OUTPUT && mode == MEMBER_OPEN_INPUT)) return RC_LIB_NO_MODE_CHANGE;
  }
  // On WebDAV an unchanged mode still passes through the partner tests, which may refuse it;
  // otherwise no pair below matches and the result is 0.
  if (mode == now && !on_webdav(f)) return 0;
  if (WCPF *p = f->partner) {
    if (p->omode & MEMBER_OPEN_INPUT) return RC_LIB_PARTNER_INPUT;
    if (p->omode == MEMBER_OPEN_OUTPUT && mode == MEMBER_OPEN_UPDATE) return RC_LIB_PARTNER_OUTPUT;
  }
  if (now == MEMBER_OPEN_OUTPUT && (mode == MEMBER_OPEN_INPUT || mode == MEMBER_OPEN_UPDATE))
    return output_to(l, f, row, mode);
  if (now == MEMBER_OPEN_INPUT && mode == MEMBER_OPEN_UPDATE) return input_to_update(l, f, row);
  if (now == MEMBER_OPEN_UPDATE && mode == MEMBER_OPEN_INPUT) return update_to_input(l, f, row);
  return 0;
}

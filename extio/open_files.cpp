// Open external files: wxopen builds a file control block from a logical
// name, its host bags and the open request; hxiovec fills its slots by
// device and record format; the wx routines check the open mode and call
// the slots; wxclose ends the file. Also the process's start and end of
// external I/O (the cell pools and options).
#include <cerrno>
#include <cstring>

#include "access_methods.h"
#include "base_gcb.h"
#include "extio_files.h"
#include "extio_hostbag.h"
#include "extio_members.h"
#include "extio_services.h"
#include "file_options.h"
#include "host/host_internal.h"
#include "memory_services.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "system_storage.h"
#include "terminal_access.h"
#include "tasks_tcb.h"
#include "util_services.h"
#include "util_transcoding.h"
#include "xio_internal.h"
#include "xio_pending.h"

using namespace zyn::extio;

namespace {

constexpr char kFcbEye[8] = {'V', 'X', '_', 'F', 'C', 'B', '\0', '\0'};

// Byte 3 is left out of the test on purpose of both kinds: "VX_FCB" passes, and so does a member's
// block with 'M' in that place, which wxclose tells apart by the same byte. A null pointer is not
// a file.
bool is_file(const FCB *f) { return f && memcmp(f->eye, "VX_", 3) == 0 && memcmp(f->eye + 4, "CB", 2) == 0; }

// FCB cells: the FCB pool once vxinit made it, else the system pool.
FCB *fcb_alloc() {
  MemoryPool *pool = xio_state()->fcb_pool;
  return static_cast<FCB *>(pool ? pool_alloc(pool, sizeof(FCB), true) : system_alloc(sizeof(FCB)));
}

// Picks the allocator by the same test as fcb_alloc, so the pool setting must not change while an
// FCB is live. The eye is wiped first, so that the returned cell no longer passes is_file.
void fcb_free(FCB *f) {
  memset(f->eye, 0, sizeof f->eye);
  if (MemoryPool *pool = xio_state()->fcb_pool)
    pool_free(pool, f, sizeof(FCB));
  else
    system_free(f, sizeof(FCB));
}

// Typed forms of the "not supported" routine for each slot.
int32_t nosup_open(FCB *, const char *, int32_t) { return vxnosup(); }
int32_t nosup_read(FCB *, char **, int64_t *, char *) { return vxnosup(); }
int32_t nosup_write(FCB *, const char *, int64_t, int32_t) { return vxnosup(); }
int32_t nosup_note(FCB *, XioPosition *) { return vxnosup(); }
int32_t nosup_point(FCB *, const XioPosition *) { return vxnosup(); }
int32_t nosup_file(FCB *) { return vxnosup(); }

// Gives the am_ slots a routine that returns RC_NOT_AVAILABLE, so a slot the device does not
// replace can still be called. hxiovec must run this before it sets any slot of its own.
void all_unsupported(FCB *f) {
  f->am_open = nosup_open;
  f->am_read = nosup_read;
  f->am_write = nosup_write;
  f->am_note = nosup_note;
  f->am_point = nosup_point;
  f->am_flush = nosup_file;
  f->am_close = nosup_file;
}

// Host slots over the host disk routines: the FCB's head is its handle.
int32_t disk_read(FCB *f, void *buffer, int64_t size, int64_t *count) {
  return hx_disk_read(&f->host, buffer, size, count);
}
int32_t disk_write(FCB *f, const void *data, int64_t length, int64_t *count) {
  return hx_disk_write(&f->host, data, length, count);
}
int32_t disk_lseek(FCB *f, int64_t offset, int32_t whence, int64_t *position) {
  return hx_disk_lseek(&f->host, offset, whence, position);
}
int32_t disk_flush(FCB *f) { return hx_disk_flush(&f->host); }
int32_t disk_close(FCB *f) { return hx_disk_close(&f->host); }

// These sizes are worked out again when the buffers are freed, so lrecl, term_len, bom_len and
// buf_size must not change between buffers and release. With lrecl 256, term_len 1 and bom_len 3,
// inrec takes 257 bytes and outrec 260.
uint64_t inrec_size(const FCB *f) { return static_cast<uint64_t>(f->lrecl + f->term_len); }
uint64_t outrec_size(const FCB *f) { return static_cast<uint64_t>(f->lrecl + f->term_len + f->bom_len); }
// Room for one bit per offset from 0 through buf_size: a size of 8 gives 2 bytes, since offset 8
// needs a ninth bit.
uint64_t record_ends_size(const FCB *f) { return static_cast<uint64_t>(f->buf_size / 8 + 1); }

// Frees what an open gave the FCB, then the cell.
void release(FCB *f, bool wildcard_list) {
  if (f->inrec) pool_free(f->pool, f->inrec, inrec_size(f));
  if (f->outrec) pool_free(f->pool, f->outrec, outrec_size(f));
  // buf_size leaves out the byte order mark's room, so it is added here just as it was at
  // allocation.
  if (f->blkbuf) pool_free(f->pool, f->blkbuf, static_cast<uint64_t>(f->buf_size + f->bom_len));
  if (f->record_ends) pool_free(f->pool, f->record_ends, record_ends_size(f));
  f->inrec = f->outrec = f->blkbuf = nullptr;
  f->record_ends = nullptr;
  vx_free_cc(f);
  // Only a list the FCB got for itself, by wildcard matching, is freed; the logical name's own
  // list outlives the file. The name is needed for the comparison, so without one nothing is
  // freed.
  if (wildcard_list && f->pfi && f->lname && f->pfi != f->lname->pfi) vx_free_pfi(f->pfi);
  f->pfi = nullptr;
  fcb_free(f);
}

// Puts the file at the head of the anchor's list. The links are host handles, and the casts rely
// on the handle being at the start of the FCB. A null prev marks the head, which wxclose depends
// on when it unlinks.
void link_file(XioAnchor *a, FCB *f) {
  auto *head = reinterpret_cast<HostFileHandle *>(a->files);
  f->host.next = head;
  f->host.prev = nullptr;
  if (head) head->prev = &f->host;
  a->files = f;
}

// Chooses between one block buffer and separate record buffers. It needs the final omode from
// hxiovec and the byte length from vx_fcb_lrecl, so both must come first. On RC_NOMEM, whatever
// was already obtained stays in the FCB for release to free.
int32_t buffers(FCB *f) {
  const uint32_t access = f->omode & kModeAccess;
  const bool input = access == kModeInput, out = access == kModeOutput || access == kModeAppend;
  if ((f->omode & kModeBuffered) && f->blksize > 0 && (input || out)) {
    // Input gets room for a record and its line end beyond the block: blksize 8192, lrecl 256 and
    // term_len 1 give 8449 bytes. Output holds just the block.
    const int64_t size = input ? f->blksize + f->lrecl + f->term_len : f->blksize;
    f->blkbuf = static_cast<char *>(pool_alloc(f->pool, static_cast<uint64_t>(size + f->bom_len), false));
    if (!f->blkbuf) return RC_NOMEM;
    f->buf_size = size;
    if (input) {
      // An input buffer starts empty, with the position at its end and nothing available; an
      // output buffer starts at 0 with its whole size free.
      f->buf_avail = 0;
      f->buf_pos = size;
    } else {
      f->buf_pos = 0;
      f->buf_avail = size;
      // Where records end in the block: a block the disk refuses is cut
      // back to the last one it took whole.
      f->record_ends = static_cast<uint8_t *>(pool_alloc(f->pool, record_ends_size(f), true));
      if (!f->record_ends) return RC_NOMEM;
    }
    return 0;
  }
  // Update mode passes both this test and the next one, so it gets an output and an input record
  // buffer.
  if (access == kModeOutput || access == kModeAppend || access == kModeUpdate) {
    f->outrec = static_cast<char *>(pool_alloc(f->pool, outrec_size(f), false));
    if (!f->outrec) return RC_NOMEM;
  }
  if (access == kModeInput || access == kModeUpdate) {
    f->inrec = static_cast<char *>(pool_alloc(f->pool, inrec_size(f), false));
    if (!f->inrec) return RC_NOMEM;
  }
  return 0;
}

}  // namespace

namespace zyn::extio {

// The eye is not set here; the caller must write it before the wx routines will accept the block.
FCB *vx_fcb_new() { return fcb_alloc(); }
// Passes false, so a path list of the FCB's own is not freed here.
void vx_fcb_release(FCB *f) { release(f, false); }
int32_t vx_fcb_buffers(FCB *f) { return buffers(f); }
void vx_fcb_link(XioAnchor *a, FCB *f) { link_file(a, f); }

// Copies the merged attributes. lrecl is still the declared length at this point and vx_fcb_lrecl
// turns it into bytes later. fflags is assigned, not added to, so earlier flags are lost; the
// shared mark keeps vx_fcb_drop_statement from freeing the bag.
void vx_fcb_fill(FCB *f, const XioAttributes &attr, HostBag *statement) {
  f->omode = attr.omode;
  f->recfm = attr.recfm;
  f->lrecl = attr.lrecl;
  f->blksize = attr.blksize;
  f->stmt_bag = statement;
  f->aux = attr.aux;
  f->fflags = attr.flags & kAttrBom ? kFcbBomPending : 0;
  if (statement && (statement->kind & kBagKindShared)) f->fflags |= kFcbSharedBag;
  f->line_end = attr.line_end;
  f->term_len = attr.term_len;
  f->encoding = attr.encoding;
}

// The second call is skipped when the first fails. A -1 from either becomes RC_XIO_BAD_FORMAT, and
// other codes pass through.
int32_t vx_fcb_encode_cc(FCB *f) {
  int32_t rc = vx_encode_cc(f, 1, f->line_end, 3);
  if (rc == 0) rc = vx_encode_cc(f, 2, f->line_end, 9);
  return rc == -1 ? RC_XIO_BAD_FORMAT : rc;
}

// Turns the declared length into bytes and keeps the character count in lrecl_chars, which wxopen
// reports to its caller. A negative length counts by its size, so -256 is 256.
void vx_fcb_lrecl(FCB *f, const XioOpenRequest *request) {
  const int64_t chars = f->lrecl < 0 ? -f->lrecl : f->lrecl;
  f->lrecl_chars = chars;
  // Only a text file is transcoded: in any other a character is a byte, and
  // fixed records keep their length whatever the session's encoding.
  if (!(f->recfm & kRecfmText)) {
    f->lrecl = chars;
    return;
  }
  const int32_t encoding = request->encoding ? request->encoding : session_encoding();
  const GCB *g = v_global_gcb_anchor;
  // Without a transcoding block a character counts as one byte. The next line keeps the result
  // from falling below the character count.
  f->lrecl = g && g->transcoding_block ? wztxc2b(chars, encoding) : chars;
  if (f->lrecl < chars) f->lrecl = chars;
}

// Must run before am_close, while the file can still take data. A pending carriage control in a P
// file is sent out with an empty record, then the file is flushed. The result is the flush's; an
// input file returns 0 untouched.
int32_t vx_fcb_finish_output(FCB *f) {
  const uint32_t access = f->omode & kModeAccess;
  if (access != kModeOutput && access != kModeAppend && access != kModeUpdate) return 0;
  if (f->cc_pending && (f->recfm & kRecfmP)) {
    wxwrite(f, "", 0, 0);
    f->cc_pending = 0;
  }
  return wxflush(f);
}

// Frees the statement's bag into the pool it names, unless it is marked shared or is the very bag
// of the logical name, which must survive for later opens. It reads the FCB, so it has to come
// before release.
void vx_fcb_drop_statement(FCB *f) {
  HostBag *bag = f->stmt_bag;
  const LogicalName *e = f->lname;
  if (bag && !(f->fflags & kFcbSharedBag) && (!e || bag != e->hostbag)) pool_free(bag->pool, bag, sizeof *bag);
  f->stmt_bag = nullptr;
  vx_free_info_cache(f);
}

}  // namespace zyn::extio

extern "C" {

int32_t vxnosup(void) { return RC_NOT_AVAILABLE; }

void vx_disk_host_slots(FCB *f) {
  f->host_read = disk_read;
  f->host_write = disk_write;
  f->host_lseek = disk_lseek;
  f->host_flush = disk_flush;
  f->host_close = disk_close;
}

// Works in layers: unsupported defaults, then the device's slots, then the S370 routines over
// them. It can also switch omode to unbuffered, which decides what buffers allocates, so wxopen
// calls it first.
int32_t hxiovec(FCB *f) {
  if ((f->recfm & kRecfmP) && (f->recfm & (kRecfmN | kRecfmF))) return RC_XIO_BAD_FORMAT;
  all_unsupported(f);
  switch (f->device) {
    case kXioDeviceDisk:
      vx_disk_host_slots(f);
      f->am_open = vx_disk_open;
      // A block size of 0 leads here even when buffering was asked for, and buffers applies the
      // same test on blksize.
      if ((f->omode & kModeUnbuffered) || f->blksize == 0) {
        f->am_read = vx_disk_read;
        f->am_write = vx_disk_write;
        if (f->omode & kModeNotePoint) f->am_note = vx_disk_note;
        // Point is set without regard to kModeNotePoint, because wxpoint lets a position of kind 0
        // through in any mode.
        f->am_point = vx_disk_point;
        f->am_flush = vx_disk_flush;
        f->am_close = vx_disk_close;
        break;
      }
      // The vector holds the checking wx routines, not the am_ slots, so callers that use it still
      // get the mode and length checks.
      f->fast = FastPathVector{f, wxread, wxwrite, wxnote, wxpoint, wxb2pos, wxr2pos};
      // V together with P must be tested before V alone, which would otherwise take it. The last
      // branch takes whatever has neither V nor N.
      if ((f->recfm & kRecfmV) && (f->recfm & kRecfmP)) {
        f->am_read = vx_read_prmod;
        f->am_write = vx_write_prmod;
      } else if (f->recfm & kRecfmV) {
        f->am_read = vx_read_var;
        f->am_write = vx_write_var;
      } else if (f->recfm & kRecfmN) {
        f->am_read = vx_read_bin;
        f->am_write = vx_write_bin;
      } else {
        f->am_read = vx_read_fixed;
        f->am_write = vx_write_fixed;
      }
      if (f->omode & kModeNotePoint) f->am_note = vx_note;
      f->am_point = vx_point;
      f->am_flush = vx_flush;
      f->am_close = vx_close;
      break;
    case kXioDeviceTape:
      f->omode = (f->omode & ~kModeBuffered) | kModeUnbuffered;
      vx_tape_slots(f);
      break;
    case kXioDevicePipe:
      f->omode = (f->omode & ~kModeBuffered) | kModeUnbuffered;
      vx_pipe_slots(f);
      break;
    // No slot is set, so the open itself ends with RC_NOT_AVAILABLE.
    case kXioDevicePrinter: break;
    case kXioDeviceTerminal:
      if (!(f->recfm & kRecfmV)) return RC_XIO_BAD_FORMAT;
      f->omode = (f->omode & ~kModeBuffered) | kModeUnbuffered;
      f->am_open = hx_terminal_open;
      break;
    case kXioDeviceDummy:
      f->am_open = vx_dummy_open;
      f->am_read = vx_dummy_read;
      f->am_write = vx_dummy_write;
      f->am_flush = vx_dummy_flush;
      f->am_close = vx_dummy_close;
      break;
    default: return RC_XIO_BAD_DEVICE;
  }
  if (f->recfm & kRecfmS370) {
    if (f->device != kXioDeviceDisk && f->device != kXioDevicePipe) return RC_NOT_AVAILABLE;
    f->omode = (f->omode & ~kModeBuffered) | kModeUnbuffered;
    // A buffered disk file has filled the vector above; it is emptied so that wxamvec refuses it.
    f->fast = FastPathVector{};
    f->am_open = vx_s370_open;
    f->am_read = vx_s370_read;
    f->am_write = vx_s370_write;
    f->am_flush = vx_s370_flush;
    f->am_close = vx_s370_close;
    // Note and point are withdrawn even if the disk branch set them.
    f->am_note = nosup_note;
    f->am_point = nosup_point;
  }
  return 0;
}

// Finds the name, merges the host bags, builds the FCB, fills the slots, opens the first path and
// then gets the buffers. *out stays null unless all of it succeeds.
int32_t wxopen(FCB **out, const char *name, REB *reb, XioOpenRequest *request) {
  if (!out || !request) return RC_XIO_NULL_ARGUMENT;
  *out = nullptr;
  if (!name) return RC_XIO_NULL_ARGUMENT;
  char upper[8];
  upper8(upper, name);
  LogicalName *e = vx_find_lname(upper, reb, kFindClimb);
  if (!e) return name_not_assigned(upper, RC_XIO_NOT_ASSIGNED);
  // A name that stands for a member opens its directory first. If the member then fails, the
  // directory is closed here; if it opens, wxclose closes the directory along with the member.
  if (e->member) {
    DirectoryBlock *dcb = nullptr;
    if (const int32_t rc = wxdopen(&dcb, upper, reb)) return rc;
    const int32_t rc = wxmopen(out, dcb, e->member, e->member_len, "        ", request);
    if (rc != 0) wxdclos(dcb);
    return rc;
  }
  auto *statement = static_cast<HostBag *>(request->hostbag);
  XioAttributes attr{};
  if (const int32_t rc = vx_handle_hostbags(statement, static_cast<const HostBag *>(e->hostbag), request, e->device,
                                            &attr))
    return rc;
  // The anchor is obtained before the FCB, so the early returns up to here have no cell to give
  // back.
  XioAnchor *a = anchor_of(reb, true);
  if (!a) return RC_NOMEM;
  FCB *f = fcb_alloc();
  if (!f) return RC_NOMEM;
  memcpy(f->eye, kFcbEye, sizeof kFcbEye);
  vx_fcb_fill(f, attr, statement);
  f->device = e->device;
  f->lname = e;
  f->reb = reb;
  f->path_index = 0;
  f->cc_state = 0;
  f->pool = reb_pool(reb);

  int32_t rc = vx_fcb_encode_cc(f);
  if (rc == 0 && (f->fflags & kFcbBomPending)) {
    f->bom_len = vx_bom_of(f->encoding, f->bom);
    // An encoding with no byte order mark cannot honour a request for one, so the open fails.
    if (f->bom_len == 0) rc = RC_XIO_HOST_FAILURE;
  }
  f->cc_pending = 0;
  if (rc == 0) {
    // A pipe's physical name is not searched for wildcards; its list is taken from the name as it
    // stands.
    if (f->device == kXioDevicePipe) {
      if (f->omode & kModeNotePoint) rc = RC_XIO_NOTE_ON_PIPE;
      f->pfi = e->pfi;
    } else if (e->phys && has_unescaped_wildcard(e->phys, e->phys_len)) {
      // The matches go to a list of the FCB's own, which release(f, true) frees.
      rc = vx_match_wildpaths(f);
    } else {
      f->pfi = e->pfi;
    }
  }
  bool opened = false;
  if (rc == 0) rc = hxiovec(f);
  if (rc == 0) {
    const bool any = f->pfi && f->pfi->count > 0;
    // Only the first path is opened here. With an empty list the routine gets a null path and
    // length 0.
    rc = f->am_open(f, any ? f->pfi->paths[0] : nullptr, any ? f->pfi->lengths[0] : 0);
    opened = rc == 0;
  }
  if (rc == 0) {
    vx_fcb_lrecl(f, request);
    rc = buffers(f);
    // The host file is already open when buffers fail, so it is closed before the FCB goes.
    if (rc != 0 && opened) f->am_close(f);
  }
  if (rc != 0) {
    release(f, true);
    return rc;
  }
  // Linking and counting come last, so a failed open has neither to undo.
  link_file(a, f);
  ++e->open_count;
  request->lrecl = f->lrecl_chars;
  *out = f;
  return 0;
}

int32_t wxclose(FCB *f) {
  if (!is_file(f)) return RC_XIO_NULL_ARGUMENT;
  LogicalName *e = f->lname;
  if (f->eye[3] == 'M') {
    // A member: through a relative name its directory was opened for it.
    DirectoryBlock *dir = f->member ? static_cast<MemberLink *>(f->member)->dir : nullptr;
    // The directory was read from the FCB beforehand, since the FCB is not to be used after this
    // call. It is closed only if the logical name itself led to the member; otherwise it stays
    // open for whoever opened it.
    const int32_t rc = wxmclos(f);
    if (dir && e && e->member) wxdclos(dir);
    return rc;
  }
  // The close runs even when the flush failed, and the flush's code is then the one returned,
  // because it came first.
  const int32_t flushed = vx_fcb_finish_output(f);
  const int32_t closed = f->am_close(f);
  if (e) --e->open_count;
  if (XioAnchor *a = anchor_of(f->reb, false)) {
    HostFileHandle *h = &f->host;
    if (h->prev)
      h->prev->next = h->next;
    else if (a->files == f)
      a->files = reinterpret_cast<FCB *>(h->next);
    if (h->next) h->next->prev = h->prev;
    h->next = h->prev = nullptr;
  }
  // The bag goes before release, which frees the cell that points to it.
  vx_fcb_drop_statement(f);
  release(f, true);
  return flushed ? flushed : closed;
}

int32_t wxread(FCB *f, char **record, int64_t *length, char *cc) {
  if (!is_file(f) || !record || !length) return RC_XIO_NULL_ARGUMENT;
  if (!(f->omode & (kModeInput | kModeUpdate))) return RC_XIO_NOT_INPUT;
  // For an N file *length is also input, the number of bytes wanted: 300 with lrecl 256 gives
  // RC_XIO_TOO_LARGE. Other formats ignore the caller's value and start from lrecl.
  if ((f->recfm & (kRecfmN | kRecfmF)) == kRecfmN) {
    if (*length > f->lrecl) return RC_XIO_TOO_LARGE;
  } else {
    *length = f->lrecl;
  }
  // A buffered V file (the usual input) is read without the carriage
  // control byte it never sets: a direct jump, no frame here.
  if (f->am_read == vx_read_var) return vx_read_var(f, record, length, cc);
  // Gives the slot a place to store the control byte when the caller wants none.
  char local = 0;
  return f->am_read(f, record, length, cc ? cc : &local);
}

// An action outside 0 to 6 is written as 0 and reported afterwards. A write failure outranks a cut
// record, which outranks the changed action.
int32_t wxwrite(FCB *f, const char *data, int64_t length, int32_t action) {
  if (!is_file(f)) return RC_XIO_NULL_ARGUMENT;
  bool taken_as_0 = false;
  if (action < 0 || action > 6) {
    action = 0;
    taken_as_0 = true;
  }
  if (!(f->omode & (kModeOutput | kModeAppend | kModeUpdate))) return RC_XIO_NOT_OUTPUT;
  // A null data pointer is accepted only with length 0, an empty record.
  if (length < 0 || (length > 0 && !data)) return RC_XIO_NULL_ARGUMENT;
  // A long record is written up to lrecl and then reported: 300 bytes with lrecl 256 writes 256
  // and returns RC_XIO_RECORD_CUT.
  const bool cut = length > f->lrecl;
  const int32_t rc = f->am_write(f, data, cut ? f->lrecl : length, action);
  if (rc != 0) return rc;
  if (cut) return RC_XIO_RECORD_CUT;
  return taken_as_0 ? RC_XIO_END_OF_HOST_FILE : 0;
}

int32_t wxnote(FCB *f, XioPosition *out) {
  if (!is_file(f)) return RC_XIO_NULL_ARGUMENT;
  if (!(f->omode & kModeNotePoint)) return RC_NOT_AVAILABLE;
  return f->am_note(f, out);
}

int32_t wxpoint(FCB *f, const XioPosition *position) {
  if (!is_file(f) || !position) return RC_XIO_NULL_ARGUMENT;
  // Positions of kind 0 are allowed without note and point mode.
  if (!(f->omode & kModeNotePoint) && position->kind != 0) return RC_NOT_AVAILABLE;
  return f->am_point(f, position);
}

int32_t wxflush(FCB *f) {
  if (!is_file(f)) return RC_XIO_NULL_ARGUMENT;
  return f->am_flush(f);
}

int32_t wxb2pos(FCB *f, double byte, XioPosition *out) {
  if (!is_file(f) || !out) return RC_XIO_NULL_ARGUMENT;
  if (!(f->recfm & kRecfmBytes)) return RC_NOT_AVAILABLE;
  // Written as a negated range so that NaN fails too. The upper bound lies below INT64_MAX, which
  // keeps the cast defined. Bytes count from 1 and fractions are dropped: 10.7 gives offset 9.
  if (!(byte >= 1 && byte < 9.2e18)) return RC_XIO_BAD_RECORD;
  memset(out, 0, sizeof *out);
  out->kind = kXioPositionOffset;
  out->value = static_cast<int64_t>(byte) - 1;
  return 0;
}

// The reverse of wxb2pos: offset 9 gives byte 10. A double holds whole numbers exactly only up to
// 2 to the 53rd.
int32_t wxpos2b(FCB *f, double *byte, const XioPosition *position) {
  if (!is_file(f) || !byte || !position) return RC_XIO_NULL_ARGUMENT;
  if (!(f->recfm & kRecfmBytes)) return RC_NOT_AVAILABLE;
  *byte = static_cast<double>(position->value) + 1.0;
  return 0;
}

// For N the record number is itself the offset. For F records count from 1 and lie lrecl apart:
// record 3 with lrecl 80 gives 160. With both flags or neither there is no such mapping.
int32_t wxr2pos(FCB *f, uint64_t record, XioPosition *out) {
  if (!is_file(f) || !out) return RC_XIO_NULL_ARGUMENT;
  const uint32_t kind = f->recfm & (kRecfmN | kRecfmF);
  int64_t value;
  if (kind == kRecfmN) {
    if (record > static_cast<uint64_t>(INT64_MAX)) return RC_XIO_BAD_RECORD;
    value = static_cast<int64_t>(record);
  } else if (kind == kRecfmF) {
    if (record == 0) return RC_XIO_BAD_RECORD;
    // Divides instead of multiplying, so the product below is known to fit before it is formed.
    if (f->lrecl <= 0 || record - 1 > static_cast<uint64_t>(INT64_MAX) / static_cast<uint64_t>(f->lrecl))
      return RC_XIO_BAD_RECORD;
    value = static_cast<int64_t>((record - 1) * static_cast<uint64_t>(f->lrecl));
  } else {
    return RC_NOT_AVAILABLE;
  }
  memset(out, 0, sizeof *out);
  out->kind = kXioPositionOffset;
  out->value = value;
  return 0;
}

int32_t wxpos2r(FCB *f, uint64_t *record, const XioPosition *position) {
  if (!is_file(f) || !record || !position) return RC_XIO_NULL_ARGUMENT;
  const uint32_t kind = f->recfm & (kRecfmN | kRecfmF);
  if (kind == kRecfmN) {
    *record = static_cast<uint64_t>(position->value);
    return 0;
  }
  if (kind != kRecfmF) return RC_NOT_AVAILABLE;
  // Only the start of a record has a number: with lrecl 80, offset 160 is record 3, while 165 is
  // off the boundary.
  if (f->lrecl <= 0 || position->value < 0 || position->value % f->lrecl != 0) return RC_XIO_OFF_BOUNDARY;
  *record = static_cast<uint64_t>(position->value / f->lrecl) + 1;
  return 0;
}

// The result points into the FCB, so it is good only until the file is closed.
int32_t wxamvec(FCB *f, FastPathVector **out) {
  if (!is_file(f) || !out) return RC_XIO_NULL_ARGUMENT;
  if (!f->fast.self) return RC_NOT_AVAILABLE;
  *out = &f->fast;
  return 0;
}

int32_t wxaminq(void) { return RC_NOT_AVAILABLE; }

// Leaves the pools alone. It clears all flags, so it has to come before vxinit, which sets
// kXioPrtopens.
int32_t vxinitbc(void) {
  ExtioBlock *s = xio_state();
  s->reserved32 = 0;
  s->flags = 0;
  s->line_end = 0;
  return 0;
}

int32_t vxinit(void) {
  ExtioBlock *s = xio_state();
  const GCB *g = v_global_gcb_anchor;
  TCB *main = g && g->task_block ? g->task_block->main_task : nullptr;
  // A pool that already exists is kept, so a repeated call does not replace one that live FCBs
  // came from.
  if (!s->fcb_pool && wmtpcf(&s->fcb_pool, sizeof(FCB), 15, 15, 2, main) != 0) {
    s->fcb_pool = nullptr;
    wynever(RC_NOMEM, "VXINIT", "NO MEMORY FOR FCB POOL");
  }
  if (!s->dcb_pool && wmtpcf(&s->dcb_pool, sizeof(DirectoryBlock), 15, 15, 2, main) != 0) {
    s->dcb_pool = nullptr;
    wynever(RC_NOMEM, "VXINIT", "NO MEMORY FOR DCB POOL");
  }
  double value = 0;
  s->wrtmember = wyrnget("WRTMEMBER", 9, 0, 0, 0, &value, nullptr) >= 0 && value == 1.0 ? 1 : 0;
  s->terminal_device = vx_devid("TERMINAL");
  // Reset so that the value of WRTMEMBER cannot be taken for that of PRTOPENS.
  value = 0;
  if (wyrnget("PRTOPENS", 8, 0, 0, 0, &value, nullptr) >= 0 && value != 0) s->flags |= kXioPrtopens;
  char *text = nullptr;
  int32_t length = 0;
  if (wyrcget("FILEENCODING", 12, 0, 0, 0, &text, &length, nullptr) >= 0 && text && length > 0 && length <= 32) {
    const int32_t id = vx_encoding_by_name(text, length);
    // An unknown name leaves the encoding as it was.
    if (id > 0) s->file_encoding = id;
  }
  return 0;
}

int32_t vxterm(void) {
  hxterm();
  // The state stays where it is: files closed later (REBs released after
  // this) give their cells back to the pool that made them.
  const GCB *g = v_global_gcb_anchor;
  if (g && g->task_block && g->task_block->main_task) vxtterm(g->task_block->main_task);
  return 0;
}

}  // extern "C"

// The pages of a tape member, one block each and strictly in order: a
// page that does not fit ends the volume and goes on the next one behind
// a on_continuation_volume header; reading follows the member onto that volume when
// the on_continuation_volume header names it with the pages read so far.
#include <cerrno>
#include <cstring>

#include "disk_internal.h"
#include "libio_debug.h"
#include "member_files.h"
#include "tape_block.h"

namespace zyn::libio {

namespace {


bool on_continuation_volume(const HC_TPCB *t) { return thdr_kind_is(t->thdr, "COM"); }

// One block read whole into the page, and counted; *n the read's answer.
bool read_whole_page(HC_TPCB *t, void *buffer, uint64_t size, int64_t *n) {
  errno = 0;
  *n = tape_device_read(t->fd, buffer, size);
  if (*n < 0 || static_cast<uint64_t>(*n) != size) return false;
  t->position = kPosData;
  ++t->block_no;
  return true;
}

// The member goes on past the end of this volume when the next volume
// begins with its on_continuation_volume header counting the pages read so far.
int32_t next_volume(HC_TPCB *t, void *buffer, uint64_t size) {
  const int64_t read_so_far = pages_done(t);
  hc_rewind(t, false, false);
  close_tape_device(t);
  const int32_t rc = mountread(t, t->volume + 1, false);
  if (rc != 0) {
    t->volume = 0;
    return rc;
  }
  const uint8_t *h = t->hdr_block;
  if (!thdr_kind_is(h, "COM") || !thdr_same_member(h, t->thdr) || thdr_get64(h, kThdrPages) != read_so_far) {
    t->last_mark = 2;
    return kTapeEnd;
  }
  t->block_no = 1;
  memcpy(t->thdr, h, kThdrBytes);
  int64_t n = 0;
  if (read_whole_page(t, buffer, size, &n)) return 0;
  t->position = n == 0 ? kPosMark : kPosError;
  return kTapeEnd;
}

int32_t read_forward(HC_TPCB *t, int64_t page, void *buffer, uint64_t size) {
  while (pages_done(t) + 1 < page) {
    const int32_t rc = readpage(t, buffer, size);
    if (rc != 0) return rc;
  }
  return 0;
}

// After the header block of a version-7 member comes its member header.
int32_t past_member_header(HC_TPCB *t) {
  if (tape_is_v6(t) || on_continuation_volume(t) || t->block_no != 1) return 0;
  const int32_t rc = readpage(t, t->member_hdr, t->member_hdr_size);
  const int64_t unknown = -1;
  if (rc == 0) memcpy(t->member_hdr + kV7HeaderPageCount, &unknown, 8);
  return rc;
}

bool holds_enciphered_pages(const WCPF *w) {
  if (!w || !w->header) return false;
  const char *m = w->header->enc_marker;
  for (int i = 0; i < 8; ++i)
    if (m[i] != ' ' && m[i] != '\0') return true;
  return false;
}

}  // namespace

int64_t pages_done(const HC_TPCB *t) {
  const int64_t here = static_cast<int64_t>(t->block_no) - (on_continuation_volume(t) ? 1 : 2);
  return thdr_get64(t->thdr, kThdrPages) + (here > 0 ? here : 0);
}

int32_t readpage(HC_TPCB *t, void *buffer, uint64_t size) {
  int64_t n = 0;
  if (read_whole_page(t, buffer, size, &n)) return 0;
  if (n != 0) return next_volume(t, buffer, size);
  t->position = kPosMark;
  ++t->file_no;
  const int32_t rc = readhdr(t);
  if (rc == 0) {
    t->last_mark = 1;
    return kTapeEnd;
  }
  // Two marks end a volume, and the member may go on on the next one; a
  // header that cannot be read is an error, never another page.
  if (rc == kTapeEnd) return next_volume(t, buffer, size);
  return kTapeFailed;
}

int32_t findpage(HC_TPCB *t, int64_t page, void *buffer, uint64_t size) {
  int32_t rc = past_member_header(t);
  if (rc != 0) return rc;
  const int64_t next = pages_done(t) + 1;
  if (page == next) return 0;
  if (page > next) return read_forward(t, page, buffer, size);
  const int64_t back = next - page;
  const bool on_this_volume = thdr_get64(t->thdr, kThdrPages) < page;
  if (on_this_volume && !(t->tape_flags & kTapeStreaming)) {
    if (back_space_record(t, static_cast<int32_t>(back)) != 0) {
      t->position = kPosError;
      t->last_errno = static_cast<uint32_t>(errno);
      return kTapeFailed;
    }
    t->block_no -= static_cast<uint64_t>(back);
    return 0;
  }
  // An earlier volume, or a tape that spaces only by files: the member is
  // found again from the start of the library and read forward.
  if (!t->member_fcb) return kTapeFailed;
  rc = findmem(t, &t->member_fcb->member_ref);
  if (rc != 0) return rc == kTapeEnd ? kTapeFailed : rc;
  memcpy(t->thdr, t->hdr_block, kThdrBytes);
  t->block_no = 1;
  t->last_mark = 0;
  rc = past_member_header(t);
  if (rc == 0) rc = read_forward(t, page, buffer, size);
  return rc;
}

}  // namespace zyn::libio

using namespace zyn::libio;

extern "C" {

int32_t hc_tape_write(HC_FCB *fcb, WCBC *first, const char *data, int64_t page, int64_t count) {
  auto *t = reinterpret_cast<HC_TPCB *>(fcb);
  WCPF *w = t ? t->member_fcb : nullptr;
  if (!w || !data || page < 1 || count < 1 || w->page_size <= 0) return kTapeFailed;
  // After the operator stopped a volume request nothing more reaches the
  // tape, and no page may answer as if it had: every write answers the stop.
  if (t->lib_flags & kLibStopped) return kTapeWriteStopped;
  const int64_t pages = thdr_get64(t->thdr, kThdrPages);
  const int64_t expected =
      on_continuation_volume(t) ? pages + static_cast<int64_t>(t->block_no) : static_cast<int64_t>(t->block_no) - 1;
  if (page != expected) {
    MemberRef edited{};
    edit_member(w, &edited);
    tape_log(103, member_text(edited).c_str(), page, expected);
    page_member_values(w, page);
    return RC_LIB_PAST_END;
  }
  const uint64_t size = static_cast<uint64_t>(w->page_size);
  WCBC *b = first;
  for (int64_t i = 0; i < count; ++i) {
    const char *p = data + static_cast<uint64_t>(i) * size;
    int32_t rc = writeblk(t, p, size);
    if (rc == kTapeEnd) {
      const int64_t here = static_cast<int64_t>(t->block_no) - (on_continuation_volume(t) ? 1 : 2);
      end_volume(t);
      thdr_put64(t->thdr, kThdrPages, thdr_get64(t->thdr, kThdrPages) + (here > 0 ? here : 0));
      thdr_put64(t->thdr, kThdrVolume, t->volume + 1);
      thdr_put64(t->thdr, kThdrFile, 0);
      memcpy(t->thdr + kThdrKind, "COM ", 4);
      rc = mountwrite(t);
      if (rc != 0) return rc;
      t->block_no = 1;
      rc = writeblk(t, p, size);
      if (rc == kTapeEnd) rc = kTapeFailed;  // a fresh volume that takes no page
    }
    if (rc != 0) return rc;
    ++t->block_no;
    w->file_position = page + i + 1;
    if (b) {
      b->flags &= ~WCBC_DIRTY;
      b = b->chain;
    }
  }
  if (w->highest_page < w->file_position - 1) w->highest_page = w->file_position - 1;
  return 0;
}

int32_t hc_tape_read_page(HC_FCB *fcb, WCLF *wclf, WCBC *first, char **data, int64_t page, int64_t count,
                          uint32_t flags) {
  auto *t = reinterpret_cast<HC_TPCB *>(fcb);
  WCPF *w = t ? t->member_fcb : nullptr;
  if (!w || !data || !*data || page < 1 || count < 1 || w->page_size <= 0) return kTapeFailed;
  const uint64_t size = static_cast<uint64_t>(w->page_size);
  auto clear_from = [](WCBC *b) {
    for (; b; b = b->chain) {
      b->flags &= ~WCBC_BUSY;
      b->page = 0;
      b->spare1 = b->spare2 = 0;
    }
  };
  if (page != w->file_position) {
    const int32_t rc = findpage(t, page, *data, size);
    if (rc != 0) {
      clear_from(first);
      return rc;
    }
  }
  vc_wcio_trace(wclf, w, first, page, (flags & 0x20) ? '1' : 'R');
  const bool secret = holds_enciphered_pages(w);
  WCBC *b = first;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t p = page + i;
    const int32_t rc = readpage(t, *data + static_cast<uint64_t>(i) * size, size);
    if (rc != 0) {
      clear_from(b);
      // The operator's stop is no tape error.
      return rc == kTapeEnd ? RC_LIB_END_OF_DATA : rc == kTapeDeviceRefused ? rc : kTapeFailed;
    }
    w->file_position = p + 1;
    if (w->page_count < p) w->page_count = w->highest_page = p;
    if (b) {
      b->flags &= ~WCBC_BUSY;
      if (secret) b->enciphered = 1;
      b = b->chain;
    }
  }
  return 0;
}

}  // extern "C"

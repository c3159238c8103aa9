// A member of a tape library: its open (the tape positioned at its header,
// or a new header built for output), its header blocks, and its close by
// the disposition the caller gives.
#include <cerrno>
#include <cstring>

#include "disk_internal.h"
#include "libio_host.h"
#include "libio_libraries.h"
#include "tape_block.h"

namespace zyn::libio {

namespace {

constexpr uint32_t kKeepAfter = 8, kBackToStart = 2, kCheckWritten = 1, kRewindAfter = 4, kUnloadAfter = 0x20;

void failed_open_reset(HC_TPCB *t, int32_t previous) {
  t->block_no = 0;
  t->hdr_written = 0;
  t->last_errno = 0;
  t->state = previous == kStateInputInListing ? kStateListing : kStateIdle;
}

void member_reset(HC_TPCB *t) {
  const bool in_listing = t->state == kStateInputInListing;
  if (!in_listing) t->volume = t->file_no = 0;
  t->state = in_listing ? kStateListing : kStateIdle;
  t->lib_flags &= ~kLibStopped;
}

// To the start of the tape file the head is in, from just after a header.
void to_file_start(HC_TPCB *t) {
  const int32_t rc = t->file_no < 1 ? hc_rewind(t, false, false)
                                    : (fwd_or_back_space_file(t, -1) == 0 ? fwd_or_back_space_file(t, 1) : -1);
  if (rc == 0) {
    if (t->file_no >= 1) t->position = kPosMark;
    return;
  }
  t->position = kPosError;
  t->last_errno = static_cast<uint32_t>(errno);
}

void build_member_thdr(HC_TPCB *t, const WCPF *w) {
  uint8_t *h = t->thdr;
  memset(h, 0, kThdrBytes);
  const bool continuing = t->volume != 0 || t->file_no != 0;
  if (!continuing) t->volume = 1;
  memcpy(h, "THDR", 4);
  memcpy(h + kThdrKind, continuing ? "SOM " : "SOL ", 4);
  thdr_put32(h, kThdrOrder, 1);
  thdr_put32(h, kThdrFlags, t->tape_flags);
  thdr_put64(h, kThdrVolume, t->volume);
  thdr_put64(h, kThdrFile, t->file_no);
  const MemberRef &m = w->member_ref;
  const uint16_t name_len = m.name_len > 0 && m.name_len <= 32 ? static_cast<uint16_t>(m.name_len) : 0;
  memcpy(h + kThdrNameLen, &name_len, 2);
  thdr_put_text(h, kThdrName, kThdrNameBytes, m.name, name_len);
  memcpy(h + kThdrType, m.type, 8);
  thdr_put_text(h, kThdrExt, 8, nullptr, 0);
  const int32_t type = vc_memtype_to_idx(m.type);
  const int32_t engine = t->pdi ? t->pdi->engine : -1;
  if (type >= 0 && engine >= 0 && engine < kLibEngines)
    memcpy(h + kThdrExt, hc_extensions[engine][type], static_cast<size_t>(hc_ext_length[engine]));
  thdr_put_text(h, kThdrHost, kThdrHostBytes, kThdrHostText, sizeof kThdrHostText - 1);
  thdr_put64(h, kThdrPages, 0);
}

// The header block met the end of the volume: the member begins again on
// the next one, with that volume's number and tape file 0.
int32_t hdl_wrt_uhb_eof(HC_TPCB *t) {
  movemark(t, -1);
  t->block_no = 0;
  end_volume(t);
  thdr_put64(t->thdr, kThdrVolume, t->volume + 1);
  thdr_put64(t->thdr, kThdrFile, 0);
  return mountwrite(t);
}

// From just after the member's closing mark back to its header, which is
// read and compared with the one written; the head then returns to where
// the end-of-library header belongs.
int32_t check_written(HC_TPCB *t) {
  uint8_t written[kThdrBytes];
  memcpy(written, t->thdr, kThdrBytes);
  if (t->lib_flags & kLibEolOwed) writeend(t);
  if (movemark(t, -2) != 0) return kTapeCloseFailed;
  if (!(t->tape_flags & kTapeUnreadable)) {
    if (readhdr(t) != 0 || t->position != kPosHeader || !thdr_same_member(t->hdr_block, written)) return kTapeCloseFailed;
  }
  if (movemark(t, 1) != 0) return kTapeCloseFailed;
  t->lib_flags = (t->lib_flags | kLibEolOwed) & ~kLibStopped;
  return 0;
}

// Writes the owed end-of-library header now, after the closing mark of an
// output, and steps back over it: the next member writes over it, and the
// tape's release writes it again in its place. A volume without room for
// it is ended there and the header goes on the next volume the operator
// mounts, so no library is left without its end. 0, or the code of what
// could not be written (the operator's stop among them).
int32_t end_written(HC_TPCB *t) {
  // The image keeps the member's header, which a check of the member reads
  // back against.
  uint8_t member[kThdrBytes];
  memcpy(member, t->thdr, kThdrBytes);
  int32_t rc = writeend(t);
  if (rc == kTapeEnd) {
    end_volume(t);
    thdr_put64(t->thdr, kThdrVolume, t->volume + 1);
    thdr_put64(t->thdr, kThdrFile, 0);
    rc = mountwrite(t);
  }
  memcpy(t->thdr, member, kThdrBytes);
  if (rc != 0) return rc;
  t->lib_flags |= kLibEolOwed;
  if (back_space_record(t, 1) != 0) return kTapeCloseFailed;
  t->position = t->file_no == 0 ? kPosRewound : kPosMark;
  return 0;
}

}  // namespace

}  // namespace zyn::libio

using namespace zyn::libio;

extern "C" {

int32_t hc_tape_open_member(HC_FCB **out, WCPF *wcpf, void *, const char *, int32_t, uint32_t flags, void *) {
  if (out) *out = nullptr;
  VC_PDI *pdi = wcpf ? wcpf->pdi : nullptr;
  auto *t = pdi ? static_cast<HC_TPCB *>(pdi->device_data) : nullptr;
  if (!t || !out) return kTapeFailed;
  const bool output = (flags & HC_OPEN_MODE_MASK) == HC_OPEN_OUTPUT;
  if (!member_open_allowed(t, output)) return RC_LIB_FILE_BUSY;
  // An open after a stopped volume request (one that failed with it, or
  // an output closed after it) starts again from the first volume, as the
  // open check resets a library whose state refuses the open: the head and
  // the device are not where the numbers say, and a stop of an earlier
  // request is no stop of this member's.
  if (t->lib_flags & kLibStopped) {
    t->volume = t->file_no = 0;
    t->lib_flags &= ~kLibStopped;
  }
  const int32_t previous = t->state;
  t->state = kStatePositioning;
  int32_t rc = hhc_tape_open_library(pdi, previous, output ? 1 : 0, !output);
  if (rc != 0) {
    failed_open_reset(t, previous);
    return rc;
  }
  if (!output) {
    rc = findmem(t, &wcpf->member_ref);
    if (rc != 0) {
      // A library left mid-search is useless to the next open.
      member_reset(t);
      return rc;
    }
    if (memcmp(t->hdr_block + kThdrType, "DATA    ", 8) != 0) {
      member_reset(t);
      MemberRef edited{};
      edit_member(wcpf, &edited);
      tape_substitution(98, member_text(edited).c_str());
      return kTapeDeviceRefused;
    }
    t->last_mark = 0;
    memcpy(t->thdr, t->hdr_block, kThdrBytes);
    t->block_no = 1;
  } else {
    t->lib_flags &= ~kLibEolOwed;
    if (t->position == kPosHeader || t->position == kPosEnd) to_file_start(t);
    build_member_thdr(t, wcpf);
  }
  t->last_errno = 0;
  t->member_fcb = wcpf;
  *out = reinterpret_cast<HC_FCB *>(t);
  return 0;
}

int32_t hc_tape_write_uhb(HC_FCB *fcb, const void *header, int32_t length) {
  auto *t = reinterpret_cast<HC_TPCB *>(fcb);
  if (!t || !header || length <= 0) return kTapeFailed;
  int32_t rc = alloc_uhb_buf(t, static_cast<uint64_t>(length));
  if (rc != 0) return rc;
  memcpy(t->member_hdr, header, static_cast<size_t>(length));
  if (t->hdr_written) return 0;
  rc = writehdr(t, t->thdr);
  if (rc == kTapeEnd) rc = hdl_wrt_uhb_eof(t);
  if (rc != 0) return rc;
  t->block_no = 1;
  if (!tape_is_v6(t)) {
    rc = writeblk(t, t->member_hdr, t->member_hdr_size);
    if (rc == kTapeEnd) {
      rc = hdl_wrt_uhb_eof(t);
      t->block_no = 1;
      if (rc == 0) rc = writeblk(t, t->member_hdr, t->member_hdr_size);
    }
    if (rc != 0) return rc;
  }
  if (WCPF *w = t->member_fcb) {
    w->file_position = 1;
    w->flags &= ~WCPF_HEADER_DIRTY;
  }
  ++t->block_no;
  t->hdr_written = 1;
  return 0;
}

int32_t hc_tape_read_uhb(HC_FCB *fcb, void *buffer, int32_t length) {
  auto *t = reinterpret_cast<HC_TPCB *>(fcb);
  if (!t || !buffer || length <= 0) return kTapeFailed;
  // The header on tape was written before its pages: its count is unknown.
  const int64_t unknown = -1;
  if (tape_is_v6(t)) {
    const uint32_t minus_one = 0xFFFFFFFFu;
    memcpy(t->member_hdr + kV6HeaderPageCount, &minus_one, 4);
    ++t->block_no;
  } else {
    int32_t rc = alloc_uhb_buf(t, static_cast<uint64_t>(length));
    if (rc == 0) rc = readpage(t, t->member_hdr, t->member_hdr_size);
    if (rc != 0) return rc == kTapeEnd ? RC_LIB_HEADER_SHORT : kTapeFailed;
    memcpy(t->member_hdr + kV7HeaderPageCount, &unknown, 8);
  }
  const uint64_t n = static_cast<uint64_t>(length) < t->member_hdr_size ? static_cast<uint64_t>(length)
                                                                         : t->member_hdr_size;
  memcpy(buffer, t->member_hdr, n);
  if (t->member_fcb) t->member_fcb->file_position = 1;
  return 0;
}

int32_t hc_tape_close_member(HC_FCB *fcb, uint32_t flags) {
  auto *t = reinterpret_cast<HC_TPCB *>(fcb);
  if (!t) return kTapeFailed;
  uint32_t how = flags & 0xff;
  if (how == 0) how = kKeepAfter;
  int32_t result = 0;
  const bool streaming = (t->tape_flags & kTapeStreaming) != 0;
  if (streaming && (how & (kCheckWritten | kBackToStart))) {
    tape_log(82, t->device_path);
    if (how & kBackToStart) how = (how & ~kBackToStart) | kKeepAfter;
    if (t->state == kStateOutput && t->block_no > 0 && (how & kCheckWritten)) result = kTapeCloseFailed;
  }
  if (t->state == kStateInput || t->state == kStateInputInListing) {
    if (how & kKeepAfter) {
      if (t->last_mark == 0) movemark(t, 1);
      else if (t->last_mark == 2) movemark(t, -1);
    } else if (how & kBackToStart) {
      movemark(t, -static_cast<int64_t>(t->last_mark + 1));
    }
  } else if (t->state == kStateOutput && (t->lib_flags & kLibStopped)) {
    // The member lost its pages from the stop on, and the volume was ended
    // with no next one to write on: the close says so, and the next open
    // starts from the first volume again, as after a stopped open.
    result = kTapeWriteStopped;
    reset_library_state(t, false);
  } else if (t->state == kStateOutput && result == 0) {
    // The closing mark is written before any check, so that the member
    // stays whole whatever the check finds.
    const int32_t marks = writeeof(t, 1);
    if (marks > 0) t->lib_flags |= kLibEolOwed;
    // The end-of-library header is written now, where it is owed, so that a
    // volume without room for it fails this close rather than leave a
    // library no reader can find the end of; the head then stands before
    // it again, for the next member to write over it.
    if (marks == 0) {
      result = kTapeCloseFailed;
      t->position = kPosError;
    } else if (const int32_t ended = end_written(t)) {
      result = ended == kTapeEnd ? kTapeCloseFailed : ended;
    } else if ((how & kCheckWritten) && t->block_no > 0 && marks > 0) {
      result = check_written(t);
      if (result != 0) {
        t->position = kPosError;
        t->last_errno = static_cast<uint32_t>(errno);
      }
    } else if (how & kBackToStart) {
      if (t->lib_flags & kLibEolOwed) writeend(t);
      if (movemark(t, -(marks + 1)) != 0) tape_log(82, t->device_path);
    }
  }
  if (how & (kRewindAfter | kUnloadAfter)) hc_rewind(t, (how & kUnloadAfter) != 0, false);
  t->block_no = 0;
  t->hdr_written = 0;
  t->last_errno = 0;
  t->state = t->state == kStateInputInListing ? kStateListing : kStateIdle;
  return result;
}

}  // extern "C"

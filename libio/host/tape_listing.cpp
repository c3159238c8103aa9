// Walking the headers of a tape library: the search for a member by name
// and type, and member listings, both over every volume of the library.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "tape_block.h"

namespace zyn::libio {

namespace {

// The end-of-library header counts as a header here; callers that need a member must test for
// kPosHeader.
bool at_header(const HC_TPCB *t) { return t->position == kPosHeader || t->position == kPosEnd; }

// Only a header that starts a member, with page count 0, can match. The lengths are compared
// first, so the byte comparison never reads past the shorter name.
bool names_member(const uint8_t *h, const MemberRef *m) {
  const int32_t n = thdr_name_len(h);
  return thdr_starts_member(h) && thdr_get64(h, kThdrPages) == 0 && n == m->name_len &&
         memcmp(h + kThdrName, m->name, static_cast<size_t>(n)) == 0 && memcmp(h + kThdrType, m->type, 8) == 0;
}

// To the first header of the library: on volume 1 by rewinding, else by
// asking for volume 1.
int32_t to_first_header(HC_TPCB *t) {
  if (t->volume == 1 && t->fd >= 0) {
    if (hc_rewind(t, false, false) == 0 && readhdr(t) == 0 && at_header(t)) return 0;
    return mountread(t, 1, true);
  }
  return mountread(t, 1, false);
}

// The next header: one tape file forward, or the next volume after two
// marks or anything that is no header.
int32_t next_header(HC_TPCB *t) {
  // From the end-of-library header, or any place that is not a header, there is nothing to step
  // over and the next volume is asked for.
  if (t->position == kPosHeader) {
    const int32_t rc = movemark(t, 1);
    if (rc != 0) return rc;
    if (readhdr(t) == 0 && at_header(t)) return 0;
  }
  return mountread(t, t->volume + 1, false);
}

// Gives the name in lower case, a dot and the extension without trailing blanks: SALES with
// extension "dat" gives "sales.dat", length 9, and the other 5 of its 14 bytes are zeroed. The
// caller's buffer needs the name length plus 9 bytes, and an extension of 8 characters leaves no
// zero at the end.
void listed_name(const uint8_t *h, char *name, int32_t *length) {
  int32_t at = 0;
  const int32_t n = thdr_name_len(h);
  for (int32_t i = 0; i < n; ++i) name[at++] = static_cast<char>(tolower(h[kThdrName + i]));
  name[at++] = '.';
  for (int32_t i = 0; i < 8; ++i) name[at++] = static_cast<char>(h[kThdrExt + i]);
  while (at > 0 && name[at - 1] == ' ') --at;
  memset(name + at, 0, static_cast<size_t>(n + 9 - at));
  *length = at;
}

}  // namespace

// Searches in a circle from the header at the head, so a member further on is found without
// rewinding. At the end of the library it goes on from the first header, and kTapeEnd means it
// came back to where it started. On success the head is just after the member's header, which is
// in hdr_block.
int32_t findmem(HC_TPCB *t, const MemberRef *member) {
  // The head is before a header that has not been read yet.
  if (t->position == kPosRewound || t->position == kPosMark) readhdr(t);
  int32_t rc = at_header(t) ? 0 : to_first_header(t);
  if (rc != 0) return rc;
  // Taken after the positioning above, since these numbers are what ends the loop.
  const int32_t start_volume = t->volume, start_file = t->file_no;
  for (;;) {
    if (t->position == kPosHeader && names_member(t->hdr_block, member)) return 0;
    rc = t->position == kPosEnd ? to_first_header(t) : next_header(t);
    if (rc != 0) return rc;
    if (t->volume == start_volume && t->file_no == start_file) return kTapeEnd;
  }
}

}  // namespace zyn::libio

using namespace zyn::libio;

extern "C" {

int32_t hc_tape_open_library(LibraryNameEntry *entry, void **handle) {
  VC_PDI *pdi = entry ? entry->pdi : nullptr;
  auto *t = pdi ? static_cast<HC_TPCB *>(pdi->device_data) : nullptr;
  if (!t || !handle) return kTapeFailed;
  if (!library_open_allowed(t)) return RC_LIB_FILE_BUSY;
  const int32_t previous = t->state;
  // Refuses other opens while the tape moves. The state before is kept for the call below and put
  // back if it fails.
  t->state = kStatePositioning;
  const int32_t rc = hhc_tape_open_library(pdi, previous, 2, true);
  clear_directory_control(t);
  if (rc != 0) {
    t->state = previous;
    return rc;
  }
  *handle = t;
  return 0;
}

// Gives one member per call and keeps its place in the dir_ fields between calls. Errors also come
// back as kTapeEnd, after a reset that sends the next open to the first volume.
int32_t hc_tape_read_library(void *handle, char *name, int32_t *length) {
  auto *t = static_cast<HC_TPCB *>(handle);
  if (!t || !name || !length) return kTapeEnd;
  if (t->lib_flags & kLibStopped) {
    reset_library_state(t, false);
    return kTapeEnd;
  }
  t->state = kStateListing;
  // First call since the listing was opened.
  if (!t->dir_kept) {
    if (to_first_header(t) != 0) {
      reset_library_state(t, false);
      return kTapeEnd;
    }
  } else if (static_cast<uint32_t>(t->volume) == t->dir_volume && static_cast<uint32_t>(t->file_no) == t->dir_file_no &&
             t->position == t->dir_position) {
    // The head is still at the header listed last, so step past it or the same name would come
    // again. If a member read moved it to another header, that header is taken as it stands.
    if (next_header(t) != 0) {
      reset_library_state(t, false);
      return kTapeEnd;
    }
  } else if (!at_header(t)) {
    // A member read since has left the head inside the library.
    if (t->position == kPosRewound || t->position == kPosMark) readhdr(t);
    if (!at_header(t) && next_header(t) != 0) {
      reset_library_state(t, false);
      return kTapeEnd;
    }
  }
  for (;;) {
    if (t->position == kPosEnd) {
      // dir_kept stays set and the head stays here, so further calls return kTapeEnd again.
      t->state = kStateListingOpen;
      return kTapeEnd;
    }
    // A COM header does not start a member, so it adds no name to the listing.
    if (t->position == kPosHeader && !thdr_kind_is(t->hdr_block, "COM")) {
      listed_name(t->hdr_block, name, length);
      t->dir_volume = static_cast<uint32_t>(t->volume);
      t->dir_file_no = static_cast<uint32_t>(t->file_no);
      t->dir_position = t->position;
      t->dir_kept = 1;
      return 0;
    }
    if (next_header(t) != 0) {
      reset_library_state(t, false);
      return kTapeEnd;
    }
  }
}

// Volume and file number are kept, so the next open can go on from the head's place without a
// rewind.
int32_t hc_tape_close_library(void *handle, uint32_t) {
  auto *t = static_cast<HC_TPCB *>(handle);
  if (!t) return 0;
  clear_directory_control(t);
  t->state = t->state == kStateInputInListing ? kStateListing : kStateIdle;
  t->block_no = 0;
  t->hdr_written = 0;
  t->last_errno = 0;
  return 0;
}

}  // extern "C"

// A tape library as a whole: its control block from assignment to
// release, the states that say which open may come next, positioning the
// tape for an open (with the device test of a new library), and the slots
// of the device vector a tape has nothing to do for.
#include <cerrno>
#include <cstring>
#include <sys/mtio.h>

#include "extio_services.h"
#include "libio_host.h"
#include "libio_libraries.h"
#include "system_storage.h"
#include "tape_block.h"

using zyn::extio::system_alloc;
using zyn::extio::system_free;

namespace zyn::libio {

namespace {

// A blksize option of 0 gives header blocks of 1024 bytes, and a smaller request is raised to 176:
// an option of 100 becomes 176.
constexpr uint64_t kDefaultHeaderBlock = 1024, kSmallestHeaderBlock = 176;
constexpr uint64_t kV7MemberHeader = 512, kV6MemberHeader = 176;
constexpr int32_t kDefaultOptimalPage = 10240;
constexpr int32_t kKindInput = 0, kKindOutput = 1;
// Access flags of a member open request.
constexpr uint32_t kOpenSequential = 0x10, kOpenRandom = 0x20;

// Row 0 input, row 1 output, by state.
constexpr bool kAllowMemberOpen[2][8] = {{true, true, false, true, false, false, false, false},
                                         {true, true, false, false, false, false, false, false}};
// Indexed by state, as the rows above are. A new state needs a place in all three rows and in the
// range checks against 8.
constexpr bool kAllowLibraryOpen[8] = {true, true, false, false, false, false, false, false};

void release_tape_resources(HC_TPCB *t) {
  if (!t) return;
  if (t->device_path) system_free(t->device_path, static_cast<size_t>(t->device_path_len) + 1);
  if (t->hdr_block) system_free(t->hdr_block, t->hdr_block_size);
  if (t->member_hdr) system_free(t->member_hdr, t->member_hdr_size);
  memset(t->tag, 0, sizeof t->tag);
  system_free(t, sizeof *t);
}

int64_t blksize_option(const VC_PDI *pdi) { return pdi->libopts_list ? pdi->libopts_list->blksize : 0; }

// Any kind but input and output means a listing. A member opened from within a listing ends as
// kStateInputInListing whatever the kind, and keeps its block number.
void update_member_state(HC_TPCB *t, int32_t previous, int32_t kind) {
  t->state = kind == kKindInput ? kStateInput : kind == kKindOutput ? kStateOutput : kStateListingOpen;
  if (previous == kStateListing) t->state = kStateInputInListing;
  if (t->state != kStateInputInListing) t->block_no = 0;
  t->hdr_written = 0;
  t->last_errno = 0;
}

// The reopen of a device whose first test block could not be read back:
// such a drive is opened again for each change of direction.
int32_t handle_reopen(HC_TPCB *t, bool read) {
  // The owed end-of-library header has to go out while the device is still open.
  if (t->lib_flags & kLibEolOwed) writeend(t);
  close_tape_device(t);
  int32_t fd = -1;
  const int32_t rc = open_tape_device(t->pdi, &fd, read);
  // Stored even when the open failed, so that the closed descriptor is not kept.
  t->fd = fd;
  return rc;
}

int32_t streaming_refusal(HC_TPCB *t) {
  tape_substitution(108, t->device_path);
  return kTapeDeviceRefused;
}

// Writes a test block at the start of the tape, a mark and the block
// again, and spaces over them by records: a drive that cannot is a
// streaming one, usable only from end to end.
int32_t device_test(HC_TPCB *t) {
  // The outcome is left in tape_flags: kTapeStreaming refuses this and each later open of the
  // library, while kTapeUnreadable makes later opens reopen the device on a change of direction.
  // The test overwrites the start of the tape, so it may run only where no library was found.
  tape_log(107, t->device_path);
  memcpy(t->member_hdr, "ZYN ", 4);
  const bool v6 = tape_is_v6(t);
  if (!v6) memset(t->hdr_block, 0, t->hdr_block_size);
  const uint8_t *block = v6 ? t->member_hdr : t->hdr_block;
  const uint64_t size = v6 ? t->member_hdr_size : t->hdr_block_size;
  if (v6) convert_v6_thdr_out(t, t->hdr_block);
  int32_t rc = writeblk(t, block, size);
  // Only write protection is reported as an error. After any other failure the test proves
  // nothing, and the open goes on without a flag set.
  if (rc != 0) {
    hc_rewind(t, false, true);
    if (rc == kTapeProtected) return rc;
    tape_log(109, t->device_path);
    return 0;
  }
  writeeof(t, 1);
  if (writeblk(t, block, size) == 0) {
    // Cleared so that last_errno, set below, holds an error of the spacing calls and not an older
    // one.
    errno = 0;
    // The head is after the second block: one record back and forward again, then back over the
    // mark between the two blocks. The first call that fails ends the chain.
    const bool spaced = back_space_record(t, 1) == 0 && fwd_space_record(t, 1) == 0 &&
                        fwd_or_back_space_file(t, -1) == 0;
    if (!spaced) {
      tape_log(109, t->device_path);
      t->tape_flags |= kTapeStreaming;
      t->last_errno = static_cast<uint32_t>(errno);
      return streaming_refusal(t);
    }
  }
  hc_rewind(t, false, true);
  // What counts is whether the block can be read at all, not whether it is a header.
  if (readhdr(t) != 0) t->tape_flags |= kTapeUnreadable;
  // The read moved the head, and the first member header must go over the test block at the start
  // of the tape.
  hc_rewind(t, false, true);
  tape_log(109, t->device_path);
  return 0;
}

// Moves from the header just read to the end-of-library header, over
// every member and volume, so that new members follow the old ones.
int32_t find_library_end(HC_TPCB *t) {
  // Each turn passes one tape file and reads the header after it. A volume that runs out gives
  // kTapeEnd, and the walk goes on with the next volume's first header. A position that is neither
  // a header nor the end fails, so the loop cannot turn in place.
  for (;;) {
    if (t->position == kPosEnd) return 0;
    if (t->position != kPosHeader) return kTapeFailed;
    int32_t rc = movemark(t, 1);
    if (rc == 0) rc = readhdr(t);
    if (rc == kTapeEnd) rc = mountread(t, t->volume + 1, false);
    if (rc != 0) return rc;
  }
}

}  // namespace

bool member_open_allowed(const HC_TPCB *t, bool output) {
  return t->state >= 0 && t->state < 8 && kAllowMemberOpen[output ? 1 : 0][t->state];
}

bool library_open_allowed(const HC_TPCB *t) { return t->state >= 0 && t->state < 8 && kAllowLibraryOpen[t->state]; }

// With keep_volume false the volume becomes 0, which makes the next hhc_tape_open_library rewind
// and read the first header again instead of trusting the head's place. A member read inside a
// listing falls back to the listing; any other state becomes idle.
void reset_library_state(HC_TPCB *t, bool keep_volume) {
  if (!keep_volume) t->volume = t->file_no = 0;
  t->state = t->state == kStateInputInListing ? kStateListing : kStateIdle;
  t->block_no = 0;
  t->hdr_written = 0;
  t->last_errno = 0;
  t->lib_flags &= ~kLibStopped;
}

// With dir_kept at 0 the next hc_tape_read_library starts from the first header.
void clear_directory_control(HC_TPCB *t) { t->dir_volume = t->dir_file_no = t->dir_position = t->dir_kept = 0; }

// Makes member_hdr hold at least length bytes; what it held before is lost. The first allocation
// takes the larger of length and the header block size: 512 asked with blocks of 1024 gives 1024.
int32_t alloc_uhb_buf(HC_TPCB *t, uint64_t length) {
  if (!t->member_hdr) {
    const uint64_t size = length > t->hdr_block_size ? length : t->hdr_block_size;
    t->member_hdr = static_cast<uint8_t *>(system_alloc(size));
    if (!t->member_hdr) return RC_NOMEM;
    t->member_hdr_size = size;
  } else if (t->member_hdr_size < length) {
    // The new buffer is obtained before the old one goes, so a failure leaves the control block
    // with a valid pointer and size.
    auto *bigger = static_cast<uint8_t *>(system_alloc(length));
    if (!bigger) return RC_NOMEM;
    system_free(t->member_hdr, t->member_hdr_size);
    t->member_hdr = bigger;
    t->member_hdr_size = length;
  } else {
    // hc_tape_write_uhb copies only length bytes but writes the whole buffer, so the rest must not
    // carry an earlier member's header to the tape.
    memset(t->member_hdr, 0, t->member_hdr_size);
  }
  return 0;
}

// Brings the tape to where a member or listing open can begin. The callers have already set
// t->state to positioning, so the state before that comes in as previous. A volume number other
// than 0 means the library is already positioned, and the rewind and header search are skipped.
int32_t hhc_tape_open_library(VC_PDI *pdi, int32_t previous, int32_t kind, bool read) {
  auto *t = static_cast<HC_TPCB *>(pdi->device_data);
  if (t->tape_flags & kTapeStreaming) return streaming_refusal(t);
  if (t->volume != 0) {
    // open_mode is 1 after an open for reading and 2 after one for writing.
    const bool other_mode = (read && t->open_mode == 2) || (!read && t->open_mode == 1);
    if ((t->tape_flags & kTapeUnreadable) && other_mode) {
      const int32_t rc = handle_reopen(t, read);
      if (rc != 0) return rc;
    } else if (!(t->tape_flags & kTapeUnreadable) && read && (t->lib_flags & kLibEolOwed)) {
      // A reader finds the end of the library by this header, so it must be on the tape before
      // reading starts.
      writeend(t);
    }
    t->open_mode = read ? 1 : 2;
    update_member_state(t, previous, kind);
    return 0;
  }
  update_member_state(t, previous, kind);
  // An idle library may still have its device open; only one without a descriptor is opened again.
  const bool opening = previous == kStateAssigned || (previous == kStateIdle && t->fd < 0);
  if (opening) {
    int32_t fd = -1;
    const int32_t rc = open_tape_device(pdi, &fd, read);
    if (rc != 0) return rc;
    t->fd = fd;
  }
  int32_t rc = hc_rewind(t, false, false);
  if (rc != 0) return rc;
  if (read) {
    if (readhdr(t) != 0) {
      rc = mountread(t, 1, false);
      if (rc != 0) return rc;
    }
    t->open_mode = 1;
  } else {
    // A tape that holds a library gets its new members after the old ones;
    // only a tape without one is tested and begun as a new library.
    if (readhdr(t) == 0 && (t->position == kPosHeader || t->position == kPosEnd)) {
      rc = find_library_end(t);
      if (rc != 0) return rc;
    } else {
      // readhdr may have set a volume number. build_member_thdr starts a new library with SOL only
      // when volume and file number are both 0.
      t->volume = 0;
      rc = hc_rewind(t, false, true);
      // A device that was already open is not tested again.
      if (rc == 0 && opening) rc = device_test(t);
      if (rc != 0) return rc;
    }
    t->open_mode = 2;
  }
  if (t->tape_flags & kTapeUnreadable) {
    tape_log(80, t->device_path);
    tape_log(81, t->device_path);
  }
  return 0;
}

}  // namespace zyn::libio

using namespace zyn::libio;

extern "C" {

// Builds the control block without touching the device: fd stays -1 until the first open.
// device_data is null from the start and set only when everything is allocated, so a failed
// assignment leaves nothing to release.
int32_t hc_tape_assign_library(VC_PDI *pdi) {
  if (!pdi) return kTapeFailed;
  pdi->device_data = nullptr;
  auto *t = static_cast<HC_TPCB *>(system_alloc(sizeof(HC_TPCB)));
  if (!t) return RC_NOMEM;
  t->state = kStateAssigned;
  t->fd = -1;
  const int64_t blksize = blksize_option(pdi);
  t->hdr_block_size = blksize == 0 ? kDefaultHeaderBlock : static_cast<uint64_t>(blksize);
  if (t->hdr_block_size < kSmallestHeaderBlock) t->hdr_block_size = kSmallestHeaderBlock;
  // Must come before tape_is_v6 below, which takes the engine from t->pdi.
  t->pdi = pdi;
  t->hdr_block = static_cast<uint8_t *>(system_alloc(t->hdr_block_size));
  const int32_t path_len = pdi->path && pdi->path_len > 0 ? pdi->path_len : 0;
  t->device_path = static_cast<char *>(system_alloc(static_cast<size_t>(path_len) + 1));
  const bool made = t->hdr_block && t->device_path &&
                    alloc_uhb_buf(t, tape_is_v6(t) ? kV6MemberHeader : kV7MemberHeader) == 0;
  if (!made) {
    if (!t->hdr_block) t->hdr_block_size = 0;
    release_tape_resources(t);
    return RC_NOMEM;
  }
  if (path_len) memcpy(t->device_path, pdi->path, static_cast<size_t>(path_len));
  t->device_path_len = path_len;
  memcpy(t->tag, "HC_TPCB ", 8);
  thdr_put32(t->thdr, kThdrOrder, 1);
  pdi->device_data = t;
  return 0;
}

// Does nothing while the library is still referenced. Clearing device_data makes a second call
// harmless.
int32_t hc_tape_deassign_library(VC_PDI *pdi) {
  if (!pdi || pdi->refcount >= 1 || !pdi->device_data) return 0;
  auto *t = static_cast<HC_TPCB *>(pdi->device_data);
  // Order matters: the end-of-library header needs the open device, and closing needs the control
  // block.
  if (t->fd >= 0 && (t->lib_flags & kLibEolOwed)) writeend(t);
  close_tape_device(t);
  release_tape_resources(t);
  pdi->device_data = nullptr;
  return 0;
}

// Checks an open before it is tried. Tape members are sequential, with one reader or writer at a
// time and no update mode.
int32_t hc_tape_validate_open(VC_PDI *pdi, WCPF *reader, WCPF *writer, WCPF **block, void *request) {
  if (block) *block = nullptr;
  auto *r = static_cast<MemberOpenRequest *>(request);
  if (!pdi || !r) return kTapeFailed;
  if (r->open_flags & kOpenRandom) {
    wrmksub(2, r->member ? r->member->entry.lib_name : "        ", uint64_t{8}, "RANDOM  ", uint64_t{8});
    return RC_LIB_NOT_A_DIRECTORY;
  }
  r->open_flags |= kOpenSequential;
  if (reader || writer) return RC_LIB_FILE_BUSY;
  const uint32_t mode = r->open_flags & HC_OPEN_MODE_MASK;
  if (mode == HC_OPEN_UPDATE) return RC_LIB_OPEN_REFUSED;
  auto *t = static_cast<HC_TPCB *>(pdi->device_data);
  if ((mode != HC_OPEN_INPUT && mode != HC_OPEN_OUTPUT) || !t) return 0;
  // A state outside the table is replaced so that the index below stays in range.
  const int32_t state = t->state >= 0 && t->state < 8 ? t->state : kStatePositioning;
  if (kAllowMemberOpen[mode == HC_OPEN_OUTPUT ? 1 : 0][state]) return 0;
  // A refusing state means busy only while nothing went wrong. After a stopped volume request or a
  // recorded error the library is reset instead, and the open may start from the first volume.
  if (!(t->lib_flags & kLibStopped) && t->last_errno == 0) return RC_LIB_FILE_BUSY;
  reset_library_state(t, false);
  return 0;
}

int32_t hc_tape_change_omode(HC_FCB **, void *, int32_t, int32_t) { return RC_LIB_NO_MODE_CHANGE; }
int32_t hc_tape_flush(HC_FCB *) { return 0; }
int32_t hc_tape_truncate(HC_FCB *, int64_t) { return RC_LIB_NO_MODE_CHANGE; }
// Delete and rename return 0 but leave the tape as it is.
int32_t hc_tape_delete_member(const char *, int32_t, MemberRef *, VC_PDI *) { return 0; }
int32_t hc_tape_rename_member(const char *, int32_t, const char *, int32_t, VC_PDI *) { return 0; }

int32_t hc_tape_member_titles(VC_DIR *, void **columns) {
  if (columns) *columns = nullptr;
  return 0;
}

int32_t hc_tape_member_data(VC_DIR *, const char *, int32_t, void **columns) {
  if (columns) *columns = nullptr;
  return 0;
}

int32_t hc_tape_vfparms(VC_PDI *pdi, int32_t *bounds, MemberRef **) {
  if (!bounds) return 0;
  const int64_t blksize = pdi ? blksize_option(pdi) : 0;
  // A blksize of 32768 is given back as the optimal size. 0, a negative value or one too large for
  // the 32-bit bounds gives 10240.
  const int32_t optimal = blksize > 0 && blksize <= INT32_MAX ? static_cast<int32_t>(blksize) : kDefaultOptimalPage;
  bounds[0] = 1024;
  bounds[1] = 0x7FFFE000;
  bounds[2] = optimal;
  bounds[3] = optimal;
  bounds[4] = 8192;
  return 0;
}

}  // extern "C"

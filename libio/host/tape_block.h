// The tape library control block and the routines of the tape back end:
// the header-block layouts (tape_header.cpp), block transfers, marks and
// spacing (tape_blocks.cpp), the device and the operator's volume dialogs
// (tape_mounts.cpp), and the library itself (tape_library.cpp,
// tape_members.cpp, tape_pages.cpp, tape_listing.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "libio_records.h"
#include "rc_libio.h"

namespace zyn::libio {

// Header block layout (current form); numbers in the writer's byte order,
// which the byte-order word (1) tells.
constexpr size_t kThdrBytes = 136;
constexpr size_t kThdrTag = 0, kThdrKind = 4, kThdrOrder = 8, kThdrFlags = 12, kThdrVolume = 16, kThdrFile = 24,
                 kThdrNameLen = 32, kThdrName = 34, kThdrType = 66, kThdrExt = 74, kThdrHost = 82, kThdrPages = 128;
constexpr size_t kThdrNameBytes = 32, kThdrHostBytes = 40;
constexpr char kThdrHostText[] = "Sun Sparc 64bit";

// The tape fields of a version-6 header block, big-endian like the header.
constexpr size_t kV6TapeVolume = 144, kV6TapeFile = 152, kV6TapePages = 160, kV6TapeFlags = 168;
constexpr size_t kV6TapeBytes = 176;
constexpr size_t kV6OldVolume = 132, kV6OldFile = 136, kV6OldPages = 140;
// The page count of a member header as it lies in the member-header buffer.
constexpr size_t kV6HeaderPageCount = 116, kV7HeaderPageCount = 208;

// Position of the head after the last operation.
constexpr uint32_t kPosData = 0, kPosRewound = 1, kPosHeader = 2, kPosEnd = 4, kPosMark = 8, kPosError = 16,
                   kPosNoHeader = 32;
// tape_flags and lib_flags bits.
constexpr uint32_t kTapeStreaming = 1, kTapeUnreadable = 2;
constexpr uint32_t kLibEolOwed = 1, kLibStopped = 2;

// Library states.
constexpr int32_t kStateAssigned = 0, kStateIdle = 1, kStateListingOpen = 2, kStateListing = 3,
                  kStateInputInListing = 4, kStateInput = 5, kStateOutput = 6, kStatePositioning = 7;

// Codes of the tape back end.
constexpr rc_t kTapeEnd = RC_NO_SUBSTITUTION;             // tape mark, end of volume, end of listing (0x801)
constexpr rc_t kTapeFailed = RC_LIB_HOST_FAILURE;         // read, write or positioning error
constexpr rc_t kTapeProtected = RC_LIB_WRITE_PROTECTED;   // write-protected volume
constexpr rc_t kTapeWriteStopped = RC_LIB_DISK_FULL;      // the operator stopped an output volume request
constexpr rc_t kTapeDeviceRefused = RC_INTERNAL;          // cannot open, streaming, not DATA, read request stopped
constexpr rc_t kTapeCloseFailed = RC_LIB_DELETE_FAILED;   // close could not position or verify

// One per assigned tape library, hung off the library record.
struct HC_TPCB {
  char tag[8];                // "HC_TPCB "
  VC_PDI *pdi;
  WCPF *member_fcb;
  char *device_path;          // NUL-terminated copy
  int32_t device_path_len;
  int32_t state;
  MemoryPool *pool;           // null: the system pool
  int32_t fd;                 // -1 closed
  uint32_t tape_flags;
  int32_t file_no;
  int32_t volume;             // 0: not positioned yet
  uint8_t *hdr_block;
  uint64_t hdr_block_size;
  uint8_t *member_hdr;
  uint64_t member_hdr_size;
  uint8_t thdr[kThdrBytes];   // this host's byte order
  uint32_t hdr_written;
  uint32_t last_mark;
  uint64_t block_no;
  uint32_t position;
  uint32_t last_errno;
  uint32_t dir_volume, dir_file_no, dir_position;
  uint32_t lib_flags;
  uint32_t open_mode;         // 1 reading, 2 writing
  uint32_t dir_kept;          // a listing position is kept
};

// ---- THDR fields (this host's order) -------------------------------------
int64_t thdr_get64(const uint8_t *thdr, size_t offset);
void thdr_put64(uint8_t *thdr, size_t offset, int64_t value);
uint32_t thdr_get32(const uint8_t *thdr, size_t offset);
void thdr_put32(uint8_t *thdr, size_t offset, uint32_t value);
int32_t thdr_name_len(const uint8_t *thdr);
void thdr_put_text(uint8_t *thdr, size_t offset, size_t room, const char *text, size_t length);
bool thdr_kind_is(const uint8_t *thdr, const char *kind3);
// A member header begins here: SOL or SOM (COM continues one).
bool thdr_starts_member(const uint8_t *thdr);
// Same member name, name length and type.
bool thdr_same_member(const uint8_t *a, const uint8_t *b);
// Index of one of the 15 member types, or -1.
int32_t member_type_index(const uint8_t *eight);

// Turns a block that begins "THDR" into the current layout in this host's
// order (older layouts, other byte order); false for fields out of range.
bool normalise_thdr(uint8_t *block, size_t size);
// 1 for a version-6 header of the older tape layout.
int32_t hc_606_test(const uint8_t *v6_header);
bool tape_is_v6(const HC_TPCB *t);

// ---- Header blocks, block I/O, marks and spacing -------------------------
int32_t writeblk(HC_TPCB *t, const void *data, uint64_t length);
int32_t readblk(HC_TPCB *t, void *buffer, uint64_t length);
int32_t readhdr(HC_TPCB *t);
int32_t convert_v6_thdr_in(HC_TPCB *t);
void convert_v6_thdr_out(HC_TPCB *t, const uint8_t *thdr);
int32_t writehdr(HC_TPCB *t, const uint8_t *thdr);
// Writes the end-of-library header at the head: the code of its write
// (the routines that owe it before they move the tape pass it over; an
// output's close does not).
int32_t writeend(HC_TPCB *t);
int32_t writeeof(HC_TPCB *t, int32_t count);
int32_t movemark(HC_TPCB *t, int64_t count);
int32_t fwd_or_back_space_file(HC_TPCB *t, int64_t count);
int32_t fwd_space_record(HC_TPCB *t, int32_t count);
int32_t back_space_record(HC_TPCB *t, int32_t count);
int32_t hc_rewind(HC_TPCB *t, bool unload, bool quiet);
// Ends a full volume: two tape marks, rewind and unload, close.
void end_volume(HC_TPCB *t);

// ---- The device and the operator ------------------------------------------
int32_t open_tape_device(VC_PDI *pdi, int32_t *fd, bool read);
void close_tape_device(HC_TPCB *t);
int32_t mountwrite(HC_TPCB *t);
int32_t mountread(HC_TPCB *t, int32_t wanted, bool no_prompt);
// Message (17, number) with the values as its format takes them, into a
// NUL-terminated text of at most `room` - 1 characters.
void tape_message(char *out, size_t room, int32_t number, ...);
void tape_log(int32_t number, ...);
// Formats the message and makes it the substitution value.
void tape_substitution(int32_t number, ...);

// ---- Device calls (split around the scheduler unless synchronous) --------
int32_t tape_device_open(const char *path, int flags);
int64_t tape_device_read(int32_t fd, void *buffer, uint64_t length);
int64_t tape_device_write(int32_t fd, const void *data, uint64_t length);
int32_t tape_device_op(int32_t fd, short op, int32_t count);
int32_t tape_device_fsync(int32_t fd);
void tape_device_close(int32_t fd);

// ---- Library helpers shared by the row's files -----------------------------
bool member_open_allowed(const HC_TPCB *t, bool output);
bool library_open_allowed(const HC_TPCB *t);
void reset_library_state(HC_TPCB *t, bool keep_volume);
void clear_directory_control(HC_TPCB *t);
int32_t hhc_tape_open_library(VC_PDI *pdi, int32_t previous, int32_t kind, bool read);
int32_t findmem(HC_TPCB *t, const MemberRef *member);
int32_t readpage(HC_TPCB *t, void *buffer, uint64_t size);
int32_t findpage(HC_TPCB *t, int64_t page, void *buffer, uint64_t size);
int32_t alloc_uhb_buf(HC_TPCB *t, uint64_t length);
// Pages of the member counted so far: those on earlier volumes and those
// read or written on this one.
int64_t pages_done(const HC_TPCB *t);

}  // namespace zyn::libio

extern "C" {
// Row 1 of the device vector.
int32_t hc_tape_open_member(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length,
                            uint32_t flags, void *extra);
int32_t hc_tape_change_omode(HC_FCB **fcb, void *context, int32_t current, int32_t wanted);
int32_t hc_tape_close_member(HC_FCB *fcb, uint32_t flags);
int32_t hc_tape_read_page(HC_FCB *fcb, WCLF *wclf, WCBC *first, char **data, int64_t page, int64_t count,
                          uint32_t flags);
int32_t hc_tape_write(HC_FCB *fcb, WCBC *first, const char *data, int64_t page, int64_t count);
int32_t hc_tape_flush(HC_FCB *fcb);
int32_t hc_tape_truncate(HC_FCB *fcb, int64_t pages);
int32_t hc_tape_delete_member(const char *path, int32_t length, MemberRef *member, VC_PDI *pdi);
int32_t hc_tape_rename_member(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length,
                              VC_PDI *pdi);
int32_t hc_tape_write_uhb(HC_FCB *fcb, const void *header, int32_t length);
int32_t hc_tape_read_uhb(HC_FCB *fcb, void *buffer, int32_t length);
int32_t hc_tape_open_library(LibraryNameEntry *entry, void **handle);
int32_t hc_tape_read_library(void *handle, char *name, int32_t *length);
int32_t hc_tape_close_library(void *handle, uint32_t flags);
int32_t hc_tape_assign_library(VC_PDI *pdi);
int32_t hc_tape_deassign_library(VC_PDI *pdi);
int32_t hc_tape_member_titles(VC_DIR *dir, void **columns);
int32_t hc_tape_member_data(VC_DIR *dir, const char *name, int32_t length, void **columns);
int32_t hc_tape_vfparms(VC_PDI *pdi, int32_t *bounds, MemberRef **member);
}

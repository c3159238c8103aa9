// Open external files: the file control block (FCB) that an open builds
// from a logical name, its host bags and the caller's open request, its
// access-method slots and the fast-path vector that modules take with
// wxamvec and call directly. The offsets are a binary interface: modules
// read the vector and the slots at fixed places.
#pragma once
#include <cstddef>
#include <cstdint>

#include "extio_host.h"
#include "extio_names.h"
#include "memory_pool.h"
#include "tasks_reb.h"

extern "C" {

struct FCB;
struct HostBag;
struct XioPosition;
struct XioOpenRequest;

// Open request: what the caller of an open fills.
struct XioOpenRequest {
  uint32_t omode;         // open-mode bits; 0 is refused
  uint32_t recfm;         // record-format bits
  int64_t lrecl;          // record length in characters (negative: a weaker default); on return the length
  void *hostbag;          // statement bag, or null
  int32_t aux;                 // copied to the FCB
  int32_t alternate_encoding;  // with mode 0x800000 when the encoding is 0
  int32_t encoding;            // on return the encoding chosen
  int32_t reserved;
};
static_assert(sizeof(XioOpenRequest) == 40 && offsetof(XioOpenRequest, hostbag) == 16);

constexpr uint32_t kXioModeInput = 0x1;
constexpr uint32_t kXioModeNotePoint = 0x20;
constexpr uint32_t kXioRecfmFixed = 0x8;

// Position record, 16 bytes: kind 'x' and a byte offset; kind 0 is the
// start of the file.
struct XioPosition {
  uint8_t kind;
  uint8_t reserved[7];
  int64_t value;
};
static_assert(sizeof(XioPosition) == 16);
constexpr uint8_t kXioPositionOffset = 'x';

// Access-method slots.
using AmOpenFn = int32_t (*)(FCB *fcb, const char *path, int32_t length);
using AmReadFn = int32_t (*)(FCB *fcb, char **record, int64_t *length, char *carriage_control);
using AmWriteFn = int32_t (*)(FCB *fcb, const char *data, int64_t length, int32_t action);
using AmNoteFn = int32_t (*)(FCB *fcb, XioPosition *out);
using AmPointFn = int32_t (*)(FCB *fcb, const XioPosition *position);
using AmFileFn = int32_t (*)(FCB *fcb);
// Host slots, called by the buffered record formats.
using HostReadFn = int32_t (*)(FCB *fcb, void *buffer, int64_t size, int64_t *count);
using HostWriteFn = int32_t (*)(FCB *fcb, const void *data, int64_t length, int64_t *count);
using HostSeekFn = int32_t (*)(FCB *fcb, int64_t offset, int32_t whence, int64_t *position);
using HostFileFn = int32_t (*)(FCB *fcb);

// Fast-path vector: the six routines take the FCB first, as through wtbl.
using FastB2posFn = int32_t (*)(FCB *fcb, double byte, XioPosition *out);
using FastR2posFn = int32_t (*)(FCB *fcb, uint64_t record, XioPosition *out);
struct FastPathVector {
  FCB *self;  // the FCB itself when the file has a fast path, else null
  AmReadFn read;
  AmWriteFn write;
  AmNoteFn note;
  AmPointFn point;
  FastB2posFn b2pos;
  FastR2posFn r2pos;
};
static_assert(sizeof(FastPathVector) == 56);

struct XioString {
  char *text;
  int32_t length;
  int32_t reserved;
};
static_assert(sizeof(XioString) == 16);

// The file control block, a 760-byte zero-filled cell of the FCB pool.
struct FCB {
  HostFileHandle host;   // its first two words link the FCB into its REB's open files
  char eye[8];           // "VX_FCB\0"; "VX_MCB" for a member opened through a directory
  LogicalName *lname;
  PhysicalFiles *pfi;    // the name's, or the list a wildcard expansion built
  HostBag *stmt_bag;
  int32_t path_index;
  int32_t encoding;
  REB *reb;
  MemoryPool *pool;      // the REB's pool: buffers and strings
  int32_t device;
  uint32_t recfm;
  uint32_t omode;
  int32_t aux;
  int64_t lrecl;         // in bytes of the file encoding
  int64_t lrecl_chars;   // in characters, as requested
  int64_t blksize;
  int64_t buf_avail;     // input: bytes not consumed; output: room left
  int64_t buf_pos;       // input: offset of the next byte; output: bytes pending
  int64_t buf_size;
  char *blkbuf;
  char *outrec;
  char *inrec;
  int64_t record_end;    // tape output: where the last record written ends
  uint8_t bom[4];
  int32_t bom_len;
  uint32_t fflags;       // kFcb*
  int32_t cc_pending;
  int32_t cc_state;
  int32_t line_end;
  int32_t term_len;
  int32_t lost_output;   // errno of a block write that lost buffered records, 0 none
  void *am_data;
  void *member;          // member link of a member opened through a directory
  int64_t position;
  int64_t whole_end;     // output: where the last record wholly written out ends (blocks not yet written aside)
  void *info;
  XioString cc_out[9];
  XioString cc_in[3];
  FastPathVector fast;
  uint8_t *record_ends;  // buffered disk output: a bit per byte of the block, set where a record ends
  void *reserved640[3];
  AmOpenFn am_open;
  AmFileFn am_flush;
  AmFileFn am_close;
  AmReadFn am_read;
  AmWriteFn am_write;
  AmNoteFn am_note;
  AmPointFn am_point;
  HostReadFn host_read;
  HostWriteFn host_write;
  HostSeekFn host_lseek;
  HostFileFn host_flush;
  HostFileFn host_close;
};
static_assert(offsetof(FCB, eye) == 160 && offsetof(FCB, lname) == 168 && offsetof(FCB, stmt_bag) == 184 &&
              offsetof(FCB, reb) == 200 && offsetof(FCB, device) == 216 && offsetof(FCB, omode) == 224 &&
              offsetof(FCB, lrecl) == 232 && offsetof(FCB, blkbuf) == 280 && offsetof(FCB, record_end) == 304 &&
              offsetof(FCB, bom) == 312 && offsetof(FCB, fflags) == 320 && offsetof(FCB, term_len) == 336 &&
              offsetof(FCB, am_data) == 344 && offsetof(FCB, position) == 360 && offsetof(FCB, whole_end) == 368 &&
              offsetof(FCB, info) == 376 && offsetof(FCB, cc_out) == 384 && offsetof(FCB, cc_in) == 528 &&
              offsetof(FCB, fast) == 576 && offsetof(FCB, record_ends) == 632 && offsetof(FCB, am_open) == 664 &&
              offsetof(FCB, am_read) == 688 && offsetof(FCB, host_read) == 720 && offsetof(FCB, host_close) == 752 &&
              sizeof(FCB) == 760);

// fflags.
constexpr uint32_t kFcbEndOfHostFile = 0x1;
constexpr uint32_t kFcbSkipLine = 0x2;      // the rest of an over-long line is still to be skipped
constexpr uint32_t kFcbSharedBag = 0x4;     // the statement bag is shared, not owned
constexpr uint32_t kFcbAppendPrint = 0x8;   // appending to a non-empty print file
constexpr uint32_t kFcbBomPending = 0x10;   // a byte-order mark is still to be written or checked

// Record-format bits.
constexpr uint32_t kRecfmD = 0x1;
constexpr uint32_t kRecfmN = 0x2;
constexpr uint32_t kRecfmF = 0x8;
constexpr uint32_t kRecfmP = 0x10;
constexpr uint32_t kRecfmV = 0x20;
constexpr uint32_t kRecfmBytes = 0x40;
constexpr uint32_t kRecfmDropP = 0x200;
constexpr uint32_t kRecfm400 = 0x400;
constexpr uint32_t kRecfmText = 0x800;
constexpr uint32_t kRecfmBase = 0x2B;
constexpr uint32_t kRecfmModifiers = 0xFD0;
constexpr uint32_t kRecfmS370V = 1u << 31;
constexpr uint32_t kRecfmS370VB = 1u << 30;
constexpr uint32_t kRecfmS370VBS = 1u << 29;
constexpr uint32_t kRecfmS370 = kRecfmS370V | kRecfmS370VB | kRecfmS370VBS;

// Open-mode bits.
constexpr uint32_t kModeInput = 0x1;
constexpr uint32_t kModeOutput = 0x2;
constexpr uint32_t kModeAppend = 0x4;
constexpr uint32_t kModeUpdate = 0x8;
constexpr uint32_t kModeFifth = 0x40;
constexpr uint32_t kModeAccess = 0x4F;
constexpr uint32_t kModeNotePoint = 0x20;
constexpr uint32_t kModeBuffered = 0x80;
constexpr uint32_t kModeUnbuffered = 0x100;
constexpr uint32_t kModeDefault1000 = 0x1000;
constexpr uint32_t kModeTranscode = 0x4000;
constexpr uint32_t kModeNoTranscode = 0x8000;
constexpr uint32_t kModeKeepOutput = 0x10000;
constexpr uint32_t kModeShare = 0x20000;
constexpr uint32_t kModeRequestEncoding = 0x800000;
constexpr uint32_t kModeNoBom = 0x1000000;
constexpr uint32_t kModeCarried = 0xF000000;
constexpr uint32_t kModePrivate = 0x40000000;  // the caller's own file: made 0600, no link followed (kHxModePrivate)

// Service routines (wtbl 250, 227, 257, 259, 249, 253, 237, 226, 254, 256,
// 255, 223, 222).
int32_t wxopen(FCB **out, const char *name, REB *reb, XioOpenRequest *request);
int32_t wxclose(FCB *fcb);
int32_t wxread(FCB *fcb, char **record, int64_t *length, char *carriage_control);
int32_t wxwrite(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t wxnote(FCB *fcb, XioPosition *out);
int32_t wxpoint(FCB *fcb, const XioPosition *position);
int32_t wxflush(FCB *fcb);
int32_t wxb2pos(FCB *fcb, double byte, XioPosition *out);
int32_t wxpos2b(FCB *fcb, double *byte, const XioPosition *position);
int32_t wxr2pos(FCB *fcb, uint64_t record, XioPosition *out);
int32_t wxpos2r(FCB *fcb, uint64_t *record, const XioPosition *position);
int32_t wxamvec(FCB *fcb, FastPathVector **out);
int32_t wxaminq(void);

// Host slots over the host disk routines (the FCB's head is its handle).
void vx_disk_host_slots(FCB *fcb);

}  // extern "C"

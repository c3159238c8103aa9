// Host files opened through the file extension: the caller's open options,
// the open-file object `FxfilFile` with its public part (read by clients at
// fixed positions, pinned below) and its private state, the host block, and
// the open, host and record-layer routines behind the object's slots.
//
// Lengths and positions here are bytes; record data travels in the caller's
// (session) encoding and is kept in the file's encoding.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fileext_fxfil.h"
#include "fileext_lkmgr.h"
#include "nls.h"
#include "qkrn.h"

// FxfilOpenOptions::mode.
#define FXFIL_MODE_APPEND 0u
#define FXFIL_MODE_INPUT 1u
#define FXFIL_MODE_OUTPUT 2u
#define FXFIL_MODE_UPDATE 3u
// FxfilOpenOptions::record_format.
#define FXFIL_RECFM_VARIABLE 0u
#define FXFIL_RECFM_BINARY 1u
#define FXFIL_RECFM_VARIABLE2 3u
#define FXFIL_RECFM_STREAM 4u
// FxfilOpenOptions::disposition.
#define FXFIL_DISP_DEFAULT 0u
#define FXFIL_DISP_NONE 1u
#define FXFIL_DISP_SHARED 2u
#define FXFIL_DISP_EXCLUSIVE 3u
#define FXFIL_DISP_COOPERATIVE 4u
// FxfilOpenOptions::flags.
#define FXFIL_OPEN_CALLER_BUFFERS 1u
#define FXFIL_OPEN_EXPANDED 2u
#define FXFIL_OPEN_NO_BOM 4u
// Point flags.
#define FXFIL_POINT_START 1u
#define FXFIL_POINT_END 2u
#define FXFIL_POINT_RELATIVE 4u

#define FXFIL_TERMINATOR_CHARS 32
#define FXFIL_IO_BUFFER 8192
#define FXFIL_OUT_CC 9
#define FXFIL_IN_CC 3

struct FxfilFile;

// The caller's record, read only during the open.
struct FxfilOpenOptions {
  uint8_t unread[32];
  uint32_t mode;           // FXFIL_MODE_*
  uint32_t buffered;       // 0 or 1
  int64_t record_length;   // bytes: the longest record or read request
  uint32_t record_format;  // FXFIL_RECFM_*; 2 passes the range check, has no routines
  uint32_t keep;           // 0 or 1
  uint32_t disposition;    // FXFIL_DISP_*
  char32_t terminator[FXFIL_TERMINATOR_CHARS];
  int32_t terminator_length;  // characters; more than 32 counts as 32
  uint32_t file_encoding;     // 0: Latin-1
  uint32_t session_encoding;  // 0: Latin-1 for streams, kernel text otherwise
  uint32_t flags;             // FXFIL_OPEN_*
  uint32_t reserved188;
  TKJournal *journal;
};
static_assert(offsetof(FxfilOpenOptions, mode) == 32);
static_assert(offsetof(FxfilOpenOptions, record_length) == 40);
static_assert(offsetof(FxfilOpenOptions, record_format) == 48);
static_assert(offsetof(FxfilOpenOptions, disposition) == 56);
static_assert(offsetof(FxfilOpenOptions, terminator) == 60);
static_assert(offsetof(FxfilOpenOptions, terminator_length) == 188);
static_assert(offsetof(FxfilOpenOptions, flags) == 200);
static_assert(offsetof(FxfilOpenOptions, journal) == 208);
static_assert(sizeof(FxfilOpenOptions) == 216);

typedef TKStatus (*FxfilFileOp)(FxfilFile *f);
// Readers: on entry *length is the bytes wanted (binary, stream) and, with
// the caller's buffers, *data the caller's buffer; on return *data is the
// delivered bytes (valid until the next call on the file) and *length their
// count. The offset, when given, is where an unbuffered binary or stream
// transfer happens.
typedef TKStatus (*FxfilReadOp)(FxfilFile *f, void **data, int64_t *length, void *ignored, int64_t *offset);
typedef TKStatus (*FxfilWriteOp)(FxfilFile *f, const void *data, int64_t length, void *ignored, int64_t *offset);
typedef TKStatus (*FxfilNoteOp)(FxfilFile *f, int64_t *position);
typedef TKStatus (*FxfilPointOp)(FxfilFile *f, int64_t *position, uint32_t flags);
typedef TKStatus (*FxfilConvertOp)(FxfilFile *f, const int64_t *from, int64_t *to);
typedef TKStatus (*FxfilTruncateOp)(FxfilFile *f, const int64_t *offset);
typedef TKStatus (*FxfilAttachJournalOp)(FxfilFile *f, TKJournal *jnl);
typedef TKStatus (*FxfilHostReadOp)(FxfilFile *f, void *buffer, int64_t size, int64_t *got, int64_t *offset);
typedef TKStatus (*FxfilHostWriteOp)(FxfilFile *f, const void *data, int64_t length, int64_t *written,
                                     int64_t *offset);

// The host block, from the file's pool.
struct FxfilHostBlock {
  int32_t descriptor;
  uint32_t reserved4;
  LockHandle *lock;
};

// One carriage-control string in the file's encoding.
struct FxfilCCString {
  uint8_t *bytes;
  uint64_t length;
};

// The open file, zero-filled from a pool of its own ("fxfil<n>"). Words
// 0-46 are the public part clients read; the rest is private.
struct FxfilFile {
  uint32_t tag;                   // TK_TAG
  uint32_t reserved4;
  char32_t *tag_text;             // copy of the caller's zero-ended tag, or null
  FxfilFileOp close;              // fxfilclose
  FxfilFileOp flush;
  void *empty4[9];
  FxfilReadOp read;               // word 13
  FxfilWriteOp write;
  void *empty15;
  FxfilNoteOp note;               // bkfxf_note
  FxfilPointOp point;             // bkfxf_point
  FxfilConvertOp position2record; // fxfilposition2record
  FxfilConvertOp record2position; // fxfilrecord2position
  FxfilConvertOp position2byte;   // bkfxfposition2byte
  FxfilConvertOp byte2position;   // bkfxfbyte2position
  FxfilTruncateOp truncate;       // bkfxftruncate
  FxfilAttachJournalOp attachjnl; // fxfilattachjnl, word 23
  const char32_t *path;           // the path copy (not expanded)
  int64_t path_length;            // characters
  uint32_t mode;
  uint32_t buffered;              // 0 for update
  int64_t record_length;
  uint32_t record_format;
  uint32_t keep;
  uint32_t disposition;
  uint32_t reserved236;
  char32_t terminator[FXFIL_TERMINATOR_CHARS];
  int32_t terminator_length;
  uint32_t reserved372;

  // ---- private ----
  FxfilExtension *owner;
  FxfilHostBlock *host;
  TKPool *pool;
  TKPool *pool2;                  // the same pool
  TKJournal *journal;
  TKMutex *open_mutex;            // "FXFIL Open lock"
  char32_t *path_copy;
  uint32_t file_encoding;
  uint32_t session_encoding;
  uint32_t flags;
  uint32_t cc_style;              // always 1
  // The I/O buffer. Reading: `held` bytes not yet delivered start at `at`.
  // Writing: `at` bytes are held and `held` is the free space.
  uint8_t *buffer;
  uint64_t buffer_size;           // nominal: FXFIL_IO_BUFFER
  uint64_t held;
  uint64_t at;
  uint64_t allocated;             // bytes of the allocation
  uint32_t end_of_file;
  uint32_t line_end_max;          // largest line-end byte length
  uint8_t *transcode_buffer;
  uint64_t transcode_size;
  TranscodePipeline *inbound;     // file -> session encoding
  TranscodePipeline *outbound;    // session -> file encoding
  TranscodeStreamState inbound_state;   // streams: a character split between reads
  TranscodeStreamState outbound_state;  // and between writes
  NLSExtension *nls;
  TranscodePipeline *to_latin1;   // the extension's
  TranscodePipeline *from_latin1;
  int64_t note_counter;           // file offset of the next transfer
  FxfilCCString out_cc[FXFIL_OUT_CC];
  FxfilCCString in_cc[FXFIL_IN_CC];
  uint8_t bom[4];
  uint32_t bom_length;
  uint32_t bom_pending;
  uint32_t unit;                  // code-unit bytes of the file encoding (UTF-16 2, UTF-32 4, else 1)
  FxfilFileOp layer_open;
  FxfilFileOp layer_close;
  FxfilFileOp layer_flush;
  FxfilReadOp layer_read;
  FxfilWriteOp layer_write;
  FxfilFileOp host_open;
  FxfilFileOp host_close;
  FxfilHostReadOp host_read;
  FxfilHostWriteOp host_write;
  FxfilFileOp host_flush;
  FxfilPointOp host_point;
  FxfilNoteOp host_note;
};

#define FXFIL_FILE_WORD(f, n) static_assert(offsetof(FxfilFile, f) == (n) * 8, "FxfilFile." #f " is word " #n)
FXFIL_FILE_WORD(tag_text, 1);
FXFIL_FILE_WORD(close, 2);
FXFIL_FILE_WORD(flush, 3);
FXFIL_FILE_WORD(empty4, 4);
FXFIL_FILE_WORD(read, 13);
FXFIL_FILE_WORD(write, 14);
FXFIL_FILE_WORD(note, 16);
FXFIL_FILE_WORD(point, 17);
FXFIL_FILE_WORD(position2record, 18);
FXFIL_FILE_WORD(byte2position, 21);
FXFIL_FILE_WORD(truncate, 22);
FXFIL_FILE_WORD(attachjnl, 23);
FXFIL_FILE_WORD(path, 24);
FXFIL_FILE_WORD(path_length, 25);
FXFIL_FILE_WORD(mode, 26);
FXFIL_FILE_WORD(record_length, 27);
FXFIL_FILE_WORD(record_format, 28);
FXFIL_FILE_WORD(disposition, 29);
FXFIL_FILE_WORD(terminator, 30);
FXFIL_FILE_WORD(terminator_length, 46);
FXFIL_FILE_WORD(owner, 47);
static_assert(offsetof(FxfilFile, buffered) == 26 * 8 + 4);
static_assert(offsetof(FxfilFile, keep) == 28 * 8 + 4);

extern "C" {

// Opens a host file; the file, or null with the code in *status (0 when
// there is no path or no options).
FxfilFile *fxfilopen(FxfilExtension *fx, const char32_t *path, int64_t length, const void *options, void *ignored,
                     TKJournal *jnl, const char32_t *tag, TKStatus *status);
// Flushes (writers), closes, releases the lock and frees the file.
TKStatus fxfilclose(FxfilFile *f);
TKStatus fxfilattachjnl(FxfilFile *f, TKJournal *jnl);
TKStatus fxfilposition2record(FxfilFile *f, const int64_t *position, int64_t *record);
TKStatus fxfilrecord2position(FxfilFile *f, const int64_t *record, int64_t *position);
TKStatus bkfxfposition2byte(FxfilFile *f, const int64_t *position, int64_t *byte);
TKStatus bkfxfbyte2position(FxfilFile *f, const int64_t *byte, int64_t *position);

// Host routines.
TKStatus bkfxf_open(FxfilFile *f);
TKStatus bkfxf_close(FxfilFile *f);
TKStatus bkfxf_read(FxfilFile *f, void *buffer, int64_t size, int64_t *got, int64_t *offset);
TKStatus bkfxf_write(FxfilFile *f, const void *data, int64_t length, int64_t *written, int64_t *offset);
TKStatus bkfxf_flush(FxfilFile *f);
TKStatus bkfxf_note(FxfilFile *f, int64_t *position);
TKStatus bkfxf_point(FxfilFile *f, int64_t *position, uint32_t flags);
TKStatus bkfxftruncate(FxfilFile *f, const int64_t *offset);
// Writes the host text of an error number to the journal as FXFIL_E_OS at
// level 4; nothing without a journal.
void bkfxferror(FxfilFile *f, TKJournal *jnl, int error_number);

// The record layer.
TKStatus bkfxfvec(FxfilFile *f);
TKStatus skfxf_open(FxfilFile *f);
TKStatus skfxf_close(FxfilFile *f);
TKStatus skfxf_flush(FxfilFile *f);
TKStatus setupCCTable(FxfilFile *f, uint32_t direction, uint32_t style);
TKStatus skfxf_read_var(FxfilFile *f, void **data, int64_t *length, void *ignored, int64_t *offset);
TKStatus skfxf_read_bin(FxfilFile *f, void **data, int64_t *length, void *ignored, int64_t *offset);
TKStatus skfxf_read_stream(FxfilFile *f, void **data, int64_t *length, void *ignored, int64_t *offset);
TKStatus skfxf_read_rvar(FxfilFile *f, void **data, int64_t *length, void *ignored, int64_t *offset);
TKStatus skfxf_read_rbin(FxfilFile *f, void **data, int64_t *length, void *ignored, int64_t *offset);
TKStatus skfxf_read_rstream(FxfilFile *f, void **data, int64_t *length, void *ignored, int64_t *offset);
TKStatus skfxf_write_var(FxfilFile *f, const void *data, int64_t length, void *ignored, int64_t *offset);
TKStatus skfxf_write_bin(FxfilFile *f, const void *data, int64_t length, void *ignored, int64_t *offset);
TKStatus skfxf_write_stream(FxfilFile *f, const void *data, int64_t length, void *ignored, int64_t *offset);
TKStatus skfxf_write_rvar(FxfilFile *f, const void *data, int64_t length, void *ignored, int64_t *offset);
TKStatus skfxf_write_rbin(FxfilFile *f, const void *data, int64_t length, void *ignored, int64_t *offset);
TKStatus skfxf_write_rstream(FxfilFile *f, const void *data, int64_t length, void *ignored, int64_t *offset);
TKStatus sk_buf_write(FxfilFile *f, const void *data, uint64_t length);

}  // extern "C"

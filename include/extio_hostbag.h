// The host bag: the 360-byte record of file attributes that a file
// statement's host options fill and that a logical name or an open keeps.
// Its keyword tables and parser belong to external I/O's file options; the
// host layer and the logical names read the fields below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_pool.h"
#include "options_message_vector.h"

extern "C" {

struct REB;
struct XioOpenRequest;
struct BagOptionRow;
struct BagChoice;

struct HostBag {
  int32_t descriptor;       // a predefined name's host descriptor
  char dest[21];            // DEST, NUL-terminated
  int32_t dest_len;
  char opt[241];            // OPT, NUL-terminated
  int32_t opt_len;
  int32_t mail;             // MAIL
  int32_t copies;           // COPIES
  MemoryPool *pool;         // the pool the bag came from
  int64_t blksize;          // BLK, BLKSIZE
  int64_t lrecl;            // LRECL
  uint32_t recfm;           // RECFM bits
  uint32_t bflags;          // buffering and access flags (kBag*)
  uint32_t line_end;        // 1 LF, 2 CR, 4 CRLF
  uint32_t disp;            // disposition bits (kBagDisp*)
  uint32_t kind;            // the bag's kind (kBagKind*)
  int32_t encoding;         // ENCODING
  REB *owner;               // owning REB of a bag from a REB pool, else null
  int32_t reserved344;
  int32_t buf_pipe;         // BUF_PIPE
  int32_t trace;            // ZYNTRACE
  int32_t reserved356;
};
static_assert(offsetof(HostBag, dest_len) == 28 && offsetof(HostBag, opt) == 32 &&
              offsetof(HostBag, opt_len) == 276 && offsetof(HostBag, pool) == 288 &&
              offsetof(HostBag, recfm) == 312 && offsetof(HostBag, bflags) == 316 &&
              offsetof(HostBag, disp) == 324 && offsetof(HostBag, kind) == 328 && offsetof(HostBag, owner) == 336 &&
              sizeof(HostBag) == 360);

// bflags.
constexpr uint32_t kBagUnbuffered = 0x100;
constexpr uint32_t kBagShare = 0x20000;
constexpr uint32_t kBagPredefined = 0x8000000;  // a predefined descriptor: used as it is, never closed
constexpr uint32_t kBagStreamInput = 0x1;       // with kBagPredefined: standard input
constexpr uint32_t kBagStreamOutput = 0x2;      // with kBagPredefined: standard output or error
constexpr uint32_t kBagOtherDevice = 0x10;      // with kBagPredefined: a pipe, socket or device

// disp.
constexpr uint32_t kBagDispMod = 0x1;
constexpr uint32_t kBagDispOld = 0x2;
constexpr uint32_t kBagDispNew = 0x4;
constexpr uint32_t kBagDispTempfile = 0x20;
constexpr uint32_t kBagDispTraprc = 0x40;
constexpr uint32_t kBagDispNobom = 0x80;

// kind: 1 and 2 from a REB's pool, 4 and 8 from the system pool; the bit
// marks a bag that no name or file owns (never freed with one).
constexpr uint32_t kBagKindShared = 0x10;
constexpr uint32_t kBagBinary = 0x20;  // bflags: set by RECFM N

// The file statement `wxparse` reads: the main image's token source and
// the keyword token to parse.
struct XioTokenStream {
  void *source;
  StatementToken *current;
};

// The keyword tables and their value lists.
extern const BagOptionRow hxbagoptions[11];
extern const BagOptionRow vxbagoptions[14];
extern const BagChoice recfm_choice[];
extern const BagChoice encoding_choice[];

// One keyword of a file statement into the bag (made by kind on the first
// keyword): 0, 0x80001017, 0x80001018, 0x8000101A, 0x8000080B, 0x80000803.
// `end_word` (8 bytes) ends the options with a count of 1.
int32_t wxparse(int32_t unused, REB *reb, const char *end_word, uint32_t kind, XioTokenStream *stream,
                int32_t *count, HostBag **bag);
// Stored bags: a copy in the system pool (length 360), back into a working
// bag, and a bag freed after the name that holds it lets go of it.
int32_t wxhb2pb(int32_t unused, REB *reb, const HostBag *bag, HostBag **stored, int32_t *length);
int32_t wxpb2hb(int32_t unused, REB *reb, HostBag *stored, int32_t length, HostBag **out, const char *release);
int32_t wxhbfr(const char *name, REB *reb, HostBag *bag);
// A new zeroed unbuffered bag from the system pool, or null.
HostBag *vx_unbuflog_hbag(void);
// The SYSIN bag the LRECL and RECFM options keep, or null.
const HostBag *vx_sysin_bag(void);

// The attributes of a file as the statement bag, the name's bag and the
// open request decide them.
struct XioAttributes {
  int64_t lrecl;
  int64_t blksize;
  uint32_t omode;
  uint32_t recfm;
  int32_t aux;
  int32_t line_end;
  int32_t term_len;
  int32_t encoding;
  uint32_t flags;  // kAttrBom: use a byte-order mark
  int32_t reserved;
};
constexpr uint32_t kAttrBom = 0x10;
int32_t vx_handle_hostbags(const HostBag *statement, const HostBag *name, XioOpenRequest *request, int32_t device,
                           XioAttributes *out);

}  // extern "C"

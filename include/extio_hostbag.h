// The host bag: the 360-byte record of file attributes that a file
// statement's host options fill and that a logical name or an open keeps.
// Its keyword tables and parser belong to external I/O's file options; the
// host layer and the logical names read the fields below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_pool.h"

extern "C" {

struct REB;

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

}  // extern "C"

// Directories of logical names and their members: the part of external file
// I/O that reads members of a directory as fixed-length records with note
// and point (the message files are read so). The records here are the
// layouts other services hold pointers to; the names are extio_names.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "extio_host.h"
#include "extio_names.h"
#include "memory_pool.h"
#include "tasks_reb.h"

extern "C" {

struct DirectoryBlock;
struct MemberFile;

// An open directory (DCB), 64 bytes.
struct DirectoryBlock {
  char eye[8];            // "VX_DCB  "
  DirectoryBlock *next;   // the REB's open directories
  LogicalName *lname;
  REB *reb;
  MemberFile *members;    // members open in it, newest first
  MemoryPool *pool;
  int64_t reserved[2];
};
static_assert(sizeof(DirectoryBlock) == 64);

// Open request of a member open.
struct XioOpenRequest {
  uint32_t omode;         // access kind 1 input; 0x20 note and point allowed
  uint32_t recfm;         // record format bits: 8 fixed
  int64_t lrecl;          // record length; on return the length in bytes
  void *hostbag;          // statement bag, or null
  int32_t aux;
  int32_t alternate_encoding;
  int32_t encoding;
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

// An open member: the host file handle at its head, then its attributes
// and its record buffer.
struct MemberFile {
  HostFileHandle host;
  char eye[8];            // "VX_MCB  "
  MemberFile *next_in_dir;
  MemberFile *next_in_reb;
  DirectoryBlock *dir;
  LogicalName *lname;
  uint32_t omode;
  uint32_t recfm;
  int64_t lrecl;
  int64_t position;       // byte offset of the next record
  char *record;           // lrecl bytes
  MemoryPool *pool;
  int32_t encoding;
  int32_t path_index;     // which directory of the name it was found in
};
static_assert(offsetof(MemberFile, eye) == 160);

// File information record filled by wxinfo.
struct XioInfo {
  const char *phys;
  int32_t phys_len;
  uint32_t recfm;
  int64_t lrecl;
  char dtype[8];
  double size;
  int64_t host_code;      // the size of a position record
  uint64_t kind;
  uint32_t omode;
  int32_t encoding;
  double mdate;
};
static_assert(offsetof(XioInfo, dtype) == 24 && offsetof(XioInfo, host_code) == 40 && sizeof(XioInfo) == 72);

// wxinfo flags.
constexpr int32_t kXinfoPhys = 0x1;
constexpr int32_t kXinfoRecfm = 0x2;
constexpr int32_t kXinfoLrecl = 0x4;
constexpr int32_t kXinfoDtype = 0x8;
constexpr int32_t kXinfoHostCode = 0x20;
constexpr int32_t kXinfoKind = 0x40;
constexpr int32_t kXinfoOmode = 0x80;
constexpr int32_t kXinfoEncoding = 0x100;

int32_t wxdopen(DirectoryBlock **out, const char *name, REB *reb);
int32_t wxdclos(DirectoryBlock *dcb);
int32_t wxmopen(MemberFile **out, DirectoryBlock *dcb, const char *member, int32_t member_len, const char *type,
                XioOpenRequest *request);
int32_t wxmclos(MemberFile *member);
int32_t wxinfo(MemberFile *member, const char *name, void *task, int32_t flags, void *bag, XioInfo *out);
int32_t wxr2pos(MemberFile *member, uint64_t record, XioPosition *out);
int32_t wxpoint(MemberFile *member, const XioPosition *position);
int32_t wxread(MemberFile *member, char **record, int64_t *length, char *carriage_control);

}  // extern "C"

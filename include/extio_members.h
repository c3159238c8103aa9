// Directories of logical names and their members: the part of external file
// I/O that reads members of a directory as fixed-length records with note
// and point (the message files are read so). The records here are the
// layouts other services hold pointers to; the names are extio_names.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "extio_files.h"
#include "extio_host.h"
#include "extio_names.h"
#include "memory_pool.h"
#include "tasks_reb.h"

extern "C" {

struct DirectoryBlock;

// An open directory (DCB), 64 bytes.
struct DirectoryBlock {
  char eye[8];            // "VX_DCB  "
  DirectoryBlock *next;   // the REB's open directories
  LogicalName *lname;
  REB *reb;
  FCB *members;           // members open in it, newest first
  MemoryPool *pool;
  int64_t reserved[2];
};
static_assert(sizeof(DirectoryBlock) == 64);

// An open member is an FCB ("VX_MCB") read as fixed records; its member
// link names the directory it was found through.
using MemberFile = FCB;
struct MemberLink {
  FCB *next_in_dir;       // the directory's open members, newest first
  DirectoryBlock *dir;
  int64_t reserved[3];
};
static_assert(sizeof(MemberLink) == 40);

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

}  // extern "C"

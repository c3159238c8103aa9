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
  void *dir_stream;       // the directory being read, or null
  int32_t path_index;     // which path of the name it reads
  int32_t reserved60;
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
constexpr int32_t kXinfoSize = 0x10;
constexpr int32_t kXinfoHostCode = 0x20;
constexpr int32_t kXinfoKind = 0x40;
constexpr int32_t kXinfoOmode = 0x80;
constexpr int32_t kXinfoEncoding = 0x100;
constexpr int32_t kXinfoDate = 0x200;

// Host directory streams: opened into the DCB or the caller's pointer
// (0 or errno), read one name at a time into a buffer of `capacity` bytes
// (names that do not fit, and unless flag 0x10 names beginning with a dot,
// are passed over; 4097 at the end), closed; and a directory made.
constexpr int32_t kHxReadDotNames = 0x10;
int32_t hhx_disk_opendir(DirectoryBlock *dcb, const char *path, int32_t length);
int32_t hx_disk_opendir(void **stream, const char *path, int32_t length);
int32_t hx_disk_readdir(void *stream, char *name, int32_t capacity, int32_t *length, int32_t flags);
int32_t hx_disk_closedir(void *stream);
int32_t hx_disk_create_dir(const char *path, int32_t length);
// The next file of the directory's paths whose name ends with "." and the
// extension: 0, 4097 after the last path, -1 on a read error.
int32_t vx_next_file(DirectoryBlock *dcb, const char *extension, int32_t length, char *name, int32_t *name_length);

int32_t wxdopen(DirectoryBlock **out, const char *name, REB *reb);
int32_t wxdclos(DirectoryBlock *dcb);
int32_t wxmopen(MemberFile **out, DirectoryBlock *dcb, const char *member, int32_t member_len, const char *type,
                XioOpenRequest *request);
int32_t wxmclos(MemberFile *member);
int32_t wxinfo(MemberFile *member, const char *name, void *task, int32_t flags, void *bag, XioInfo *out);
// The host's facts of an open file (its descriptor) or of a path (escapes
// removed; the standard streams' names need no file): size (kXinfoSize),
// modification date in seconds since 1960 (kXinfoDate) and kind 10 for a
// directory, 12 for anything else (kXinfoKind); nothing else is touched.
// 0, or -1 when the file cannot be examined.
int32_t hxfinfo(FCB *fcb, const char *path, int32_t length, XioInfo *record, int32_t flags);

}  // extern "C"

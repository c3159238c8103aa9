// Directories of logical names and their members: the part of external file
// I/O that reads members of a directory as fixed-length records with note
// and point (the message files are read so). The records here are the
// layouts other services hold pointers to; the names are extio_names.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "extio_files.h"
#include "extio_host.h"
#include "extio_hostbag.h"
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

// An open member is an FCB ("VX_MCB") with a temporary logical name of its
// own; its member link names the directory it was opened in.
using MemberFile = FCB;
struct MemberLink {
  FCB *next_in_dir;       // the directory's open members, newest first
  DirectoryBlock *dir;
  char *mname;            // the member name as used, NUL-terminated copy
  int32_t mname_len;
  char ext[8];            // the file type's extension; zeros when the name had its own
  int32_t ext_len;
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
using xinfo_rec = XioInfo;

// Information list (a binary interface with the modules): a 40-byte header
// and `count` items of 32 bytes, zero-filled. Texts are not NUL-terminated;
// each item's name and value share one block at its name pointer (the name
// in its first 64 bytes), the title has a block of 64 bytes.
struct xinfo_item {
  char *name;
  int32_t name_len;
  int32_t block;          // bytes of the item's block (internal: its reuse)
  char *value;
  int32_t value_len;
  int32_t reserved28;
};
static_assert(sizeof(xinfo_item) == 32 && offsetof(xinfo_item, value) == 16);
struct xinfo_list {
  int64_t reserved0;
  char *title;
  int32_t title_len;
  int32_t reserved20;
  int64_t count;
  int64_t reserved32;
  xinfo_item items[1];    // `count` of them
};
static_assert(offsetof(xinfo_list, title) == 8 && offsetof(xinfo_list, count) == 24 &&
              offsetof(xinfo_list, items) == 40);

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
// Whether the path (as hx_disk_create_dir takes it) names a folder the
// caller may take for its own: a folder, not a link to one, that the caller
// or root owns. 0, 20 (ENOTDIR) for anything else that is there, or the
// errno of lstat.
int32_t hx_disk_own_dir(const char *path, int32_t length);

// One name of a browsing listing (wxdlist), 64 bytes from the task's pool,
// chained in the order the host gave the names.
struct dir_entry {
  dir_entry *next;
  char *name;             // NUL-terminated copy, its own block of the task's pool
  int32_t name_len;
  int32_t reserved20;
  double size;            // bytes, or -1.0 when not asked for or not known
  double mdate;           // seconds since 1960, or the ordinary missing value
  char type[8];           // member type or file type of the extension; blanks
  char engine[8];         // the library engine of that member type; blanks
  uint8_t kind;           // kDirEntry*
  uint8_t reserved57[7];
};
static_assert(offsetof(dir_entry, size) == 24 && offsetof(dir_entry, type) == 40 && offsetof(dir_entry, kind) == 56 &&
              sizeof(dir_entry) == 64);
constexpr uint8_t kDirEntryDirectory = 0;
constexpr uint8_t kDirEntryPlain = 1;     // no extension, or one nothing knows
constexpr uint8_t kDirEntryTyped = 2;     // the extension names a member type or a file type

// wxdlist flags.
constexpr int32_t kDirListRoot = 0x1;
constexpr int32_t kDirListHome = 0x2;
constexpr int32_t kDirListParent = 0x8;
constexpr int32_t kDirListSizes = 0x1000;
constexpr int32_t kDirListPathOnly = 0x4000;
// wxdnext flags.
constexpr int32_t kDirNextType = 0x2;       // the extension's file type, cut off the name
constexpr int32_t kDirNextInfo = 0x8;       // fill the information record
constexpr int32_t kDirNextDotNames = 0x10;
constexpr int32_t kDirNextTypeWhole = 0x20; // the file type, the name kept whole

// Host notes of hx_get_parent.
constexpr int32_t kHxParentIsRoot = 4116;
constexpr int32_t kHxPathIsRoot = 4118;

// The current directory into `buffer` (capacity in *length, its length
// out; 0 when it cannot be had); answers the buffer.
char *hx_disk_getcwd(char *buffer, int32_t *length);
// "/" and length 1.
int32_t hx_get_root(char *buffer, int32_t *length);
// Lists a directory (path expanded) into a chain of entries from the
// task's pool, names beginning with a dot left out, sizes and dates with
// kDirListSizes: 0, the errno of the open, 12 (the chain so far handed
// out), or the expansion's error.
int32_t hx_get_list(const char *path, int32_t length, void *task, int32_t flags, dir_entry **first, int32_t *count);
int32_t hx_list_root(char *buffer, int32_t *length, void *task, int32_t flags, dir_entry **first, int32_t *count);
// The user's home (kHxPathMax + 1 bytes): 0, -1 when the security
// extension cannot name the user, or the expansion's error.
int32_t hx_get_userdir(char *buffer, int32_t *length, void *task);
// The parent of a path (kHxPathMax + 1 bytes): 0; kHxParentIsRoot (the
// root written); kHxPathIsRoot; -1; or the error of the path's test.
int32_t hx_get_parent(const char *path, int32_t length, char *out, int32_t *out_length, void *task);
// Member types of library extensions for listings: the library layer's
// lookup, installed by the supervisor (without it no extension names a
// member type). Answers the lookup it replaced.
using XioTypeEngineFn = int32_t (*)(const char *extension, int32_t length, char *type, char *engine);
XioTypeEngineFn vx_set_type_engine_lookup(XioTypeEngineFn lookup);
// The next file of the directory's paths whose name ends with "." and the
// extension: 0, 4097 after the last path, -1 on a read error.
int32_t vx_next_file(DirectoryBlock *dcb, const char *extension, int32_t length, char *name, int32_t *name_length);

int32_t wxdopen(DirectoryBlock **out, const char *name, REB *reb);
int32_t wxdclos(DirectoryBlock *dcb);
int32_t wxmopen(MemberFile **out, DirectoryBlock *dcb, const char *member, int32_t member_len, const char *type,
                XioOpenRequest *request);
int32_t wxmclos(MemberFile *member);
// 0 a file, 4098 a directory, 4102 missing; 0x80001025, 0x80001015,
// 0x8000101A, 0x80000803.
int32_t wxmexst(DirectoryBlock *dcb, const char *member, int32_t member_len, const char *type);
int32_t wxdnext(char **entry, DirectoryBlock *dcb, char *name, int32_t *name_length, char *file_type,
                int32_t flags, xinfo_rec *info);
int32_t wxdlist(char *path, int32_t *path_length, void *task, int32_t flags, dir_entry **first, int32_t *count);
int32_t wxdlstr(dir_entry *first, void *task);
int32_t wxmkdir(char *path, int32_t *path_length, const char *parent, int32_t parent_length, const char *name,
                int32_t name_length, const char *device, void *task);
int32_t wxdinfs(DirectoryBlock *dcb, xinfo_list **out);
int32_t wxdinfr(void *unused, xinfo_list *list);
int32_t wxinfsy(FCB *fcb, xinfo_list **out);
int32_t wxinfsr(FCB *fcb, xinfo_list *list);
// Same file: 0, 0x8000102C, 0x80001004, 0x80000803. The tasks are task
// handles (null or 1: the running task).
int32_t wxlsam(const char *name1, void *task1, const char *name2, void *task2);
void hxlsam(LogicalName *first, LogicalName *second, int32_t *result);
// The host items of an open file's information list (owner, group,
// permissions and, `with_size`, the size) from `first` on: 0, 0x8000101A,
// 0x80000803.
int32_t hxinfsy(FCB *fcb, xinfo_item *first, bool with_size);
// The nine characters rwxrwxrwx of the permission bits ('-' for each bit
// not set) into `out`; answers the position after them.
char *hxperms(uint32_t mode, char *out);
// A host bag stored by an earlier release (tag of 8 characters) into the
// current form (360 bytes at `out`): 0, or -1 for a tag not known or a
// bag whose stored fields do not lie within `length` bytes.
int32_t hxpb2hb(int32_t unused, void *owner, const void *stored, int32_t length, HostBag *out, const char *release);
// Frees the information list cached in the FCB.
void vx_free_info_cache(FCB *fcb);
// wxinfo: one declaration for both call forms. The third argument is a
// task handle or, as the message reader passes it, the REB to look names up
// in.
int32_t wxinfo(MemberFile *member, const char *name, void *task, int32_t flags, void *bag, XioInfo *out);
// The host's facts of an open file (its descriptor) or of a path (escapes
// removed; the standard streams' names need no file): size (kXinfoSize),
// modification date in seconds since 1960 (kXinfoDate) and kind 10 for a
// directory, 12 for anything else (kXinfoKind); nothing else is touched.
// 0, or -1 when the file cannot be examined.
int32_t hxfinfo(FCB *fcb, const char *path, int32_t length, XioInfo *record, int32_t flags);

}  // extern "C"

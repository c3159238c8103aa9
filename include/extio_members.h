// Logical names, directories and members of directories: the part of
// external file I/O that reads members of a directory as fixed-length
// records with note and point (the message files are read so). Names belong
// to a resource environment block (REB) and are seen from every REB below
// it; the records here are the layouts other services hold pointers to.
#pragma once
#include <cstddef>
#include <cstdint>

#include "extio_host.h"
#include "memory_pool.h"
#include "tasks_reb.h"

extern "C" {

struct LogicalName;
struct DirectoryBlock;
struct MemberFile;

// Per-REB block (resource slot 6): heads of the REB's names, open members
// and open directories.
struct XioAnchor {
  LogicalName *names;
  MemberFile *files;
  DirectoryBlock *dirs;
};
static_assert(sizeof(XioAnchor) == 24);

// Physical-file list: the paths a name stands for, NUL-terminated copies.
struct PhysicalFiles {
  int32_t count;
  int32_t reserved;
  char **paths;
  int32_t *lengths;
  MemoryPool *pool;
};
static_assert(sizeof(PhysicalFiles) == 32);

// Device ids.
constexpr int32_t kXioDeviceDisk = 1;
constexpr int32_t kXioDeviceDummy = 2;

// lflags bits.
constexpr uint32_t kNameTemporary = 1;
constexpr uint32_t kNameImplicit = 4;

// One assigned logical name, 112 bytes from the REB's pool, newest first on
// the REB's list.
struct LogicalName {
  LogicalName *next;
  LogicalName *prev;
  char name[8];           // upper case, blank padded
  char *phys;             // the physical name as given, NUL-terminated copy
  int32_t phys_len;
  int32_t dev_given;      // device id of the device name used in the assignment
  int32_t device;         // effective device id
  uint32_t lflags;
  REB *reb;
  MemoryPool *pool;
  int32_t open_count;     // open directories and members; deassignment waits for 0
  int32_t reserved76;
  char *member;
  int32_t member_len;
  int32_t reserved92;
  void *hostbag;
  PhysicalFiles *pfi;
  int64_t reserved104;
};
static_assert(sizeof(LogicalName) == 112);
static_assert(offsetof(LogicalName, name) == 16 && offsetof(LogicalName, reb) == 48 &&
              offsetof(LogicalName, open_count) == 64 && offsetof(LogicalName, pfi) == 96);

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

int32_t wxasgn(char *name, REB *reb, const char *device, const char *phys, int32_t phys_len, void *hostbag);
int32_t wxdasgn(const char *name, REB *reb);
int32_t wxexstl(char *name, REB *reb);
int32_t wxvalid(const char *name);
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

namespace zyn::extio {
// The name's entry in the REB or its ancestors (climb), or in the REB only.
LogicalName *find_name(const char name[8], REB *reb, bool climb);
}  // namespace zyn::extio

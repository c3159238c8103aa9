// Logical names: an 8-character name bound, in a resource environment
// block (REB), to a device and one or more physical names. Names belong to
// the REB, not to a task, and are seen from every REB below it. The records
// here are the ones other services hold pointers to; the routines are the
// service routines of `wtbl` and the lookups external I/O shares.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_pool.h"
#include "tasks_reb.h"

extern "C" {

struct LogicalName;
struct DirectoryBlock;
struct FCB;
struct NameIndex;

// Per-REB block (resource slot 6), made by the first assignment or open in
// the REB: heads of the REB's names (newest first, cursor nodes among them),
// open files and open directories, and the hash index of its names.
struct XioAnchor {
  LogicalName *names;
  FCB *files;            // open files, linked through the host handle's first words
  DirectoryBlock *dirs;
  NameIndex *index;       // null while it cannot be had: lookups walk the list
};
static_assert(sizeof(XioAnchor) == 32 && offsetof(XioAnchor, dirs) == 16);

// Physical-file list (pfi): the paths a name stands for, NUL-terminated
// copies from `pool`, arrays of exactly `count` entries.
struct PhysicalFiles {
  int32_t count;
  int32_t reserved;
  char **paths;
  int32_t *lengths;
  MemoryPool *pool;
};
static_assert(sizeof(PhysicalFiles) == 32);

// Device ids (vx_devid). MESSAGE names id 1; id 6 exists only as a name of
// vx_dtype; 6 to 9 have no access method.
constexpr int32_t kXioDeviceDisk = 1;
constexpr int32_t kXioDeviceTape = 2;
constexpr int32_t kXioDevicePipe = 3;
constexpr int32_t kXioDevicePrinter = 4;
constexpr int32_t kXioDeviceTerminal = 5;
constexpr int32_t kXioDeviceMessage = 6;
constexpr int32_t kXioDevicePlotter = 7;
constexpr int32_t kXioDeviceTemp = 8;
constexpr int32_t kXioDeviceDummy = 10;
constexpr int32_t kXioDeviceGterm = 11;
constexpr int32_t kXioDeviceReader = 12;
constexpr int32_t kXioDevicePunch = 13;

// lflags bits.
constexpr uint32_t kNameTemporary = 0x1;      // its files are deleted at deassignment
constexpr uint32_t kNamePredefined = 0x2;     // bound to a host descriptor (hxpasgn)
constexpr uint32_t kNameImplicit = 0x4;       // assigned from an environment variable (wxexstl)
constexpr uint32_t kNameSharedBag = 0x8;      // the bag is shared and never freed with the name
constexpr uint32_t kNameHostTerminal = 0x10;  // the terminal name came from the host
constexpr uint32_t kNameExitStatus = 0x20;    // the command's exit status is returned at close

// One assigned logical name, 112 bytes from the REB's pool.
struct LogicalName {
  LogicalName *next;
  LogicalName *prev;
  char name[8];           // upper case, blank padded
  char *phys;             // the physical name, NUL-terminated copy in the REB's pool
  int32_t phys_len;
  int32_t dev_given;      // device id of the device name used in the assignment
  int32_t device;         // effective device id
  uint32_t lflags;
  REB *reb;
  MemoryPool *pool;
  int32_t open_count;     // open files and directories; deassignment waits for 0
  int32_t reserved76;
  char *member;           // a relative name over a concatenation: the member path (not terminated)
  int32_t member_len;
  int32_t reserved92;
  void *hostbag;          // the caller's HostBag, kept, not copied; or null
  PhysicalFiles *pfi;
  int64_t reserved104;
};
static_assert(sizeof(LogicalName) == 112);
static_assert(offsetof(LogicalName, name) == 16 && offsetof(LogicalName, reb) == 48 &&
              offsetof(LogicalName, open_count) == 64 && offsetof(LogicalName, pfi) == 96);

// A cursor of an enumeration (wxnext), 40 bytes from the system pool,
// linked into a REB's list of names like a name: it stands after the name it
// returned last, `index` being the path of that name returned last.
struct CursorNode {
  LogicalName *next;
  LogicalName *prev;
  char name[8];           // "-CURSOR-"
  REB *reb;               // whose list holds it; null once no list does
  int32_t index;
  int32_t reserved36;
};
static_assert(sizeof(CursorNode) == 40 && offsetof(CursorNode, name) == offsetof(LogicalName, name));

// vx_find_lname modes.
constexpr int32_t kFindClimb = 1;    // the REB, then its parents' governing REBs
constexpr int32_t kFindOwnReb = 2;   // the REB only

// Service routines (wtbl slots 224, 225, 228, 260, 235, 236, 248, 262, 258).
int32_t wxasgn(char *name, REB *reb, const char *device, const char *phys, int32_t phys_len, void *hostbag);
int32_t wxasgnl(char *name, REB *reb, const char *device, const char *base, int32_t base_len, const char *member,
                int32_t member_len, int32_t unused, void *hostbag, const char *file_type);
int32_t wxdasgn(const char *name, REB *reb);
int32_t wxexst2(const char *name, REB *reb);
int32_t wxexstl(char *name, REB *reb);
int32_t wxexstp(const char *name, REB *reb);
int32_t wxnext(void **cursor, char *name, REB **reb, char **path, int32_t *path_len);
int32_t wxnextr(void *cursor);
int32_t wxvalid(const char *name);
// Member file names (wtbl 247, 261): the path of a member in a directory
// with the extension of its file type (a negative member length asks for
// the type's lower-casing), and a physical name's directory and last
// component (1,024-byte buffers).
int32_t wxname(char *out, int32_t *out_length, const char *member, int32_t member_length, const char *type,
               const char *directory, int32_t directory_length);
int32_t wxname2(char *name, int32_t *name_length, const char *physical, int32_t length, char *directory,
                int32_t *directory_length);

// Lookups and helpers of external I/O.
LogicalName *vx_find_lname(const char *name, REB *reb, int32_t mode);
int32_t vx_devid(const char *device);
const char *vx_dtype(int32_t id);
void vx_new_lname(char *name);
int32_t vx_new_tname(char *name, int32_t *length);
int32_t vxpname(const char *name, REB *reb, char *buffer, int32_t *length);
void vx_free_pfi(PhysicalFiles *pfi);

}  // extern "C"

// The records library I/O shares between its layers: the library record
// `VC_PDI` and its options record, the member reference, the member-file
// block `WCPF`, the open block `WCLF`, the buffer control block `WCBC`, the
// 512-byte member header as it lies in memory, the host file control block
// `HC_FCB`, and the device vector whose rows serve each kind of library.
// Fields are in their fixed order; the reserved tails keep the cell sizes
// of the pools that hold them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "libio_services.h"
#include "tasks_tcb.h"

struct MemoryPool;
struct VC_PDI;
struct WCPF;
struct WCLF;
struct WCBC;

// The library options record of one library name.
struct vc_libopts {
  vc_libopts *next;
  int32_t filelocks;             // 0 not given, 1 NONE, 2 FAIL, 4 CONTINUE
  int32_t mvsdatalib;
  uint32_t mvs_flags;
  uint32_t reserved20;
  vc_libopts *copy;
  int64_t blksize;
  char lib_name[8];
  void *owner;
  int32_t minpagesize, maxpagesize, minoptpagesize, maxoptpagesize, optincrement;
  int32_t offset;
  int32_t webdav;
  int32_t webdavtimeout;         // seconds a WebDAV exchange may take; 0: the client's default
  char *proxy;                   // texts of the record's own (system pool, length + 1 bytes)
  int32_t proxy_len;
  uint32_t reserved100;
  char *user;
  int32_t user_len;
  uint32_t reserved116;
  char *password;                // wiped before it is freed
  int32_t password_len;
  uint32_t reserved132;
  char *localcache;
  int32_t localcache_len;
  uint32_t reserved148;
  int64_t lockduration;
};
static_assert(sizeof(vc_libopts) == 160 && offsetof(vc_libopts, proxy) == 88 &&
              offsetof(vc_libopts, lockduration) == 152);

struct HcDeviceRow;

// The library record (192-byte cell).
struct VC_PDI {
  WCPF *wcpf_list;
  TaskSemaphore pdi_sem;
  void *dev_block;
  char eye_catcher[8];           // "VC_PDI" and a NUL
  VC_PDI *next;
  VC_PDI *prev;
  char *path;                    // NUL-terminated (system pool)
  int32_t path_len;
  int32_t reserved84;
  uint64_t identity[2];          // device and inode of the path
  int32_t device_type;           // row of the device vector
  uint32_t access;               // 0x10 sequential, 0x20 random
  int32_t engine;                // 0-3, -1 none
  int32_t refcount;
  uint32_t flags;                // PDI_*
  uint32_t reserved124;
  vc_libopts *libopts_list;
  HcDeviceRow *device_vector;
  void *device_data;
  uint8_t reserved152[40];
};
static_assert(sizeof(VC_PDI) == 192 && offsetof(VC_PDI, device_type) == 104);
constexpr uint32_t PDI_WORK = 1, PDI_DELETE_AT_END = 2, PDI_TYPE_EXTENSION = 8, PDI_WEBDAV = 0x10;

// A step of the page tree's insertion path.
struct WcTreeStep {
  void *link;
  int32_t direction;
  int32_t reserved;
};

// The member-file block (1368-byte cell).
struct WCPF {
  char eye_catcher[8];           // "WCPF"
  WCPF *next, *prev;
  WCLF *wclf_list;
  MemberRef member_ref;
  int32_t page_size;
  int32_t open_count;
  uint32_t omode;                // 1 input, 2 output, 8 update
  uint32_t reserved124;
  int64_t page_count;
  WCBC *tree_root;
  WcTreeStep tree_path[32];
  WCBC *age_head, *age_mid, *age_mark, *age_tail;
  int64_t buffer_total;
  void *image;
  TaskSemaphore open_lock;
  uint32_t status;               // WCPF_STATUS_*
  uint32_t reserved740;
  int64_t file_position;         // page at the host offset; -1 unknown
  int64_t highest_page;
  TaskSemaphore page_lock;
  char *path;
  int32_t path_len;
  int32_t reserved804;
  void *file_handle;             // HC_FCB
  void *webdav_file;
  char *temp_path;
  int32_t temp_len;
  int32_t reserved836;
  void *partner_handle;
  uint32_t access;
  uint32_t reserved852;
  TaskSemaphore hdr_sem;
  uint32_t dev_mode;             // 1, 2 or 8
  int32_t input_opens;
  int32_t update_opens;
  uint32_t flags;                // WCPF_*
  WCPF *partner;
  void *v6_header;
  struct wcuhb *header;
  VC_PDI *pdi;
  TaskSemaphore file_lock;
  int64_t blksize;
  void *memopts;
  MemoryPool *page_pool;
  uint32_t check_word;           // page check word; 0 none
  int32_t lib_name_len;          // trace line widths the layer above sets
  int32_t type_len;
  uint32_t reserved1004;
  // The page index beside the page tree (libio/page_index.h), and what the
  // tree was when it last changed through wcbadd or wcbdel: a root that
  // differs means the tree was emptied behind the index's back.
  struct WcPageIndex *page_index;
  WCBC *tree_seen;
  int64_t tree_count;
  uint8_t reserved1032[336];
};
static_assert(sizeof(WCPF) == 1368 && offsetof(WCPF, page_index) == 1008);
constexpr uint32_t WCPF_HEADER_DIRTY = 0x1, WCPF_ENCIPHERED = 0x2, WCPF_DISK_FULL = 0x20, WCPF_WRITE_FAILED = 0x40,
                   WCPF_IN_PLACE = 0x80, WCPF_NEW_MEMBER = 0x20000;
constexpr uint32_t WCPF_STATUS_FAILED = 0x2000, WCPF_STATUS_TRACED = 0x4000, WCPF_STATUS_TRACE_ADDRESS = 0x8000;

using WcSchemeFn = void *;

// The open block (216-byte cell).
struct WCLF {
  char eye_catcher[8];           // "WCLF"
  WCLF *next, *prev;
  WCPF *wcpf;
  uint32_t open_flags;
  uint32_t reserved36;
  void *owner;
  int32_t buffers, extra_buffers, pinned, buffer_limit;
  char trace_name[8];
  int32_t trace_name_len;
  int32_t reserved76;
  int64_t trace_number;
  VC_PDI *pdi;
  uint32_t lflags;
  uint32_t reserved100;
  MemoryPool *page_pool;
  WcSchemeFn scheme[6];          // init, create_bcbs, free_bcbs, read, force, pick_bcbs
  int64_t run_first, run_count;
  uint8_t reserved176[40];
};
static_assert(sizeof(WCLF) == 216);

// The version-7 member header (512 bytes) in memory, numbers in this
// host's order.
struct wcuhb {
  uint8_t reserved0[8];
  uint8_t capability[4];
  uint8_t file_guid[16];
  uint8_t data_rep_old[24];
  uint8_t data_rep[24];
  uint8_t reserved76[8];
  char magic[8];
  char mem_name[32];
  char spare_text[32];
  char mem_type[8];
  uint8_t reserved164[4];
  double create_time, modify_time, create_tz, modify_tz;
  int32_t header_length;
  int32_t page_size;
  int64_t page_count;
  int32_t hdr_flags, hdr_flags2;
  char release[8];
  char host_text[64];
  uint8_t salt[4];
  uint8_t pw_word[12];
  int32_t attr_word1, attr_word2;
  char enc_marker[8];
  int32_t attr_word3, attr_word4;
  uint8_t create_time_raw[8];
  uint8_t reserved344[168];
};
static_assert(sizeof(wcuhb) == 512 && offsetof(wcuhb, header_length) == 200 && offsetof(wcuhb, page_count) == 208 &&
              offsetof(wcuhb, enc_marker) == 320);

// The host file control block of an open member file.
struct HC_FCB {
  char tag[8];                   // "HC_FCB  "; first byte blanked before the free
  char *path;                    // NUL-terminated copy
  int32_t path_len;
  int32_t fd;
  void *lock_handle;             // the lock manager's handle (disk)
  MemoryPool *pool;              // holds the block and the path copy
  WCPF *owner;
  uint32_t header_done;          // pipes
  uint32_t reserved52;
};
static_assert(sizeof(HC_FCB) == 56);

// A library listing in progress (wcdopen to wcdclos), from the current pool.
struct VC_DIR {
  char tag[8];                   // "VC_DIR" and a NUL
  VC_PDI *pdi;
  void *handle;                  // the device's listing handle
  uint32_t lib_name_flags;       // of the entry that opened it (LNE_KEEP_CASE)
  int32_t device_type;
  int32_t engine;
  uint32_t reserved36;
  void *columns;                 // MemberListColumn chain the device made for it; freed with it
  MemoryPool *pool;              // the pool it came from (the current pool may change before the close)
};
static_assert(sizeof(VC_DIR) == 56 && offsetof(VC_DIR, lib_name_flags) == 24 && offsetof(VC_DIR, columns) == 40);

// One column of a member listing (device slots 18 and 19), from the pool of
// the VC_DIR it was made for. `next` links the columns handed to the caller
// for one call; `chain` links every column of the VC_DIR (its `columns`),
// newest first, which wcdclos frees. A title column (kind >= 0, its title's
// length) carries its two texts in the same block, right after the record.
struct MemberListColumn {
  MemberListColumn *next;
  MemberListColumn *chain;
  int16_t kind;                  // >= 0 title length; MEMBER_COLUMN_SIZE or MEMBER_COLUMN_MODIFIED
  uint8_t reserved18[6];
  union {
    const char *title;           // title columns
    double number;               // size in bytes, or the local modification datetime
  } value;
  const char *title2;
  int16_t title2_len;
  uint8_t reserved42[6];
};
static_assert(sizeof(MemberListColumn) == 48 && offsetof(MemberListColumn, kind) == 16 &&
              offsetof(MemberListColumn, value) == 24 && offsetof(MemberListColumn, title2) == 32 &&
              offsetof(MemberListColumn, title2_len) == 40);
constexpr int16_t MEMBER_COLUMN_SIZE = -5, MEMBER_COLUMN_MODIFIED = -4;
// Room of each text of a title column (the message reading buffer).
constexpr int32_t kMemberColumnTextRoom = 64;
// The bytes of a column's block.
inline uint64_t member_column_bytes(const MemberListColumn *c) {
  return sizeof(MemberListColumn) + (c->kind >= 0 ? 2 * kMemberColumnTextRoom : 0);
}

// One member of a listing (wcdread): the name as the listing shows it.
struct MemberListEntry {
  int16_t name_len;
  char name[32];
};
static_assert(sizeof(MemberListEntry) == 34);

// One row of the device vector: 23 routines, null where the device has none.
struct HcDeviceRow {
  int32_t (*open)(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length, uint32_t flags,
                  void *extra);
  int32_t (*change_omode)(HC_FCB **fcb, void *context, int32_t current, int32_t wanted);
  HC_FCB *(*change_owner)(HC_FCB *fcb, WCPF *owner);
  int32_t (*close)(HC_FCB *fcb, uint32_t flags);
  int32_t (*read_page)(HC_FCB *fcb, WCLF *wclf, WCBC *first, char **data, int64_t page, int64_t count,
                       uint32_t flags);
  int32_t (*write)(HC_FCB *fcb, WCBC *first, const char *data, int64_t page, int64_t count);
  int32_t (*flush)(HC_FCB *fcb);
  int32_t (*truncate)(HC_FCB *fcb, int64_t pages);
  int32_t (*remove)(const char *path, int32_t length, MemberRef *member, VC_PDI *pdi);
  int32_t (*rename)(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length, VC_PDI *pdi);
  int32_t (*write_uhb)(HC_FCB *fcb, const void *header, int32_t length);
  int32_t (*read_uhb)(HC_FCB *fcb, void *buffer, int32_t length);
  int32_t (*is_library)(const char *path, int32_t length);
  int32_t (*open_library)(LibraryNameEntry *entry, void **handle);
  int32_t (*read_library)(void *handle, char *name, int32_t *length);
  int32_t (*close_library)(void *handle, uint32_t flags);
  int32_t (*assign_library)(VC_PDI *pdi);
  int32_t (*deassign_library)(VC_PDI *pdi);
  int32_t (*member_titles)(VC_DIR *dir, void **columns);
  int32_t (*member_data)(VC_DIR *dir, const char *name, int32_t length, void **columns);
  int32_t (*vfparms)(VC_PDI *pdi, int32_t *bounds, MemberRef **member);
  int32_t (*validate_member)(WCPF *wcpf, wcuhb *header);
  int32_t (*preopen)(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length, uint32_t flags,
                     void *extra);
};
static_assert(sizeof(HcDeviceRow) == 23 * sizeof(void *));

constexpr int kHcDevices = 5;
constexpr int HC_DEVICE_DISK = 0, HC_DEVICE_TAPE = 1, HC_DEVICE_PIPE = 2, HC_DEVICE_WEBDAV = 3, HC_DEVICE_MVS = 4;
// Open-flags word of open and preopen.
constexpr uint32_t HC_OPEN_INPUT = 0x1, HC_OPEN_OUTPUT = 0x2, HC_OPEN_UPDATE = 0x8, HC_OPEN_MODE_MASK = 0xb,
                   HC_OPEN_CHECK_AUTHORITY = 0x80000000u;

extern "C" {
extern HcDeviceRow hc_vector[kHcDevices];
}

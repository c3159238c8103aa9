// Library and member I/O (subsystem 8): the entry points other subsystems call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_tcb.h"

extern "C" {

struct MemoryPool;
struct TKFileObject;

// The library I/O control block (one per process, in the supervisor area;
// `vcinitbc` fills it). The words after buffer_mem_limit are the ones the
// debugging options keep (read1_flag, lookahead, limit), the counter of
// generated library names and the library-I/O trace switch.
struct VC_GCB {
  char eye_catcher[8];          // "VC_GCB" and a NUL
  void *pdi_list;               // VC_PDI records, newest first
  void *work_pdi;               // the WORK library, or null
  char *work_path;              // expanded WORK directory (system pool)
  int32_t work_path_len;
  int32_t reserved36;
  void *name_edit_routine;      // (owner, area in, area out) or null
  char fail_type[8];            // FAILTYPE, blank padded and upper case
  int32_t sync_io;              // non-zero: no split around host calls
  uint8_t native_rep[24];       // this host's data representation
  uint32_t reserved84;
  uint64_t wcdebug_bits;        // WCDEBUG
  char seq_engine[8];           // default sequential engine, blank padded
  MemoryPool *pdi_pool;         // 192-byte cells
  MemoryPool *wcpf_pool;        // 1368
  MemoryPool *run_pool;         // 40
  MemoryPool *header_pool;      // 512
  MemoryPool *wclf_pool;        // 216
  MemoryPool *bcb_pool;         // 216
  int64_t blksize;              // BLKSIZE (0: unset)
  int64_t rand_tunables[7];     // buffer tunables of the random scheme
  int64_t seq_tunables[7];      // and of the sequential scheme
  void *webdav_client;
  int64_t buffer_mem_limit;     // bytes for page buffers
  uint32_t read1_flag;          // WCDEBUG READ1 sets bit 1
  uint32_t reserved292;
  int64_t lookahead;            // WCDEBUG LOOKAHEAD
  int64_t limit;                // WCDEBUG LIMIT
  uint64_t lname_counter;       // generated library names made so far
  uint8_t wcio_trace;           // non-zero: WCIO lines for traced files
  uint8_t reserved321[39];
};
static_assert(sizeof(VC_GCB) == 360 && offsetof(VC_GCB, native_rep) == 60 &&
              offsetof(VC_GCB, wcdebug_bits) == 88 && offsetof(VC_GCB, pdi_pool) == 104 &&
              offsetof(VC_GCB, rand_tunables) == 160 && offsetof(VC_GCB, buffer_mem_limit) == 280);

// The host library state (one per process, in the supervisor area).
struct hc_state {
  int32_t filelocks_mode;       // system FILELOCKS: 1 NONE, 2 FAIL, 4 CONTINUE; 0 never set
  int32_t mvs_state;
  void *mvs_libs;
  void *work_locks;             // WORK lock records
  MemoryPool *work_lock_pool;   // 1056-byte cells
  void *lkmgr;                  // the lock manager's instance
};
static_assert(sizeof(hc_state) == 40);

// Start-up, shutdown and the resource-end hook.
// The byte limit of page buffers under a memory limit (0: unlimited): a
// quarter of it, at most 0x7fffe000.
int64_t vc_buffer_limit(uint64_t memory_limit);
int32_t vcinitbc(void);
int32_t vcinit(void);
int32_t vcterm(void);
// Installs the main image's member-name edit routine (null removes it); 0.
int32_t vcsxrtn(void *routine);
int32_t hcinitbc(void);
int32_t hcinit(void);  // ends the process with exit code 2 without a lock manager
int32_t hcterm(void);
int32_t hcrterm(void *reb);
// Copies the WORK library's directory path into `buffer` (`capacity`
// bytes; a NUL follows when there is room) and answers its length; -1, with
// nothing copied, when no WORK library is assigned or the path does not
// fit. The context is not used.
int32_t vcgtwrk(char *buffer, int32_t capacity, void *context);


// Members opened, paged and closed.
struct VC_PDI;
struct WCLF;

// The library name entry a member reference starts with.
struct LibraryNameEntry {
  char lib_name[8];
  void *owner;
  VC_PDI *pdi;
  uint32_t flags;                // LNE_*
};
constexpr uint32_t LNE_KEEP_CASE = 0x10000;
constexpr uint32_t LNE_NO_AUTH_CHECK = 0x800 | 0x20000 | 0x40000;

// A member reference (80 bytes), built by the caller. A name length of 0
// asks an output open for a generated temporary name, which the open
// writes back here.
struct MemberRef {
  LibraryNameEntry entry;
  int16_t name_len;
  char name[32];
  char type[8];                  // blank padded: "DATA    "
  uint8_t reserved74[6];
};
static_assert(sizeof(MemberRef) == 80 && offsetof(MemberRef, name_len) == 32 && offsetof(MemberRef, type) == 66);

// A password entry of an open request (12 bytes).
struct PasswordEntry {
  int32_t kind;                  // 0 none, 2 present (1 counts as set when scrambling)
  uint32_t code;
  uint32_t spare;
};
static_assert(sizeof(PasswordEntry) == 12);

// Member open options: the BLKSIZE an open asks for.
struct vc_memopts {
  int64_t blksize;
  int32_t pkt_debug;
  uint32_t reserved12;
};
static_assert(sizeof(vc_memopts) == 16);

// The member open request (120 bytes). In: member, passwords (three
// entries or null), memopts, owner, scheme_req; at creation also the
// attribute words, enc_marker and data_rep, which every open hands back.
struct MemberOpenRequest {
  MemberRef *member;
  PasswordEntry *passwords;
  vc_memopts *memopts;
  int32_t page_size;             // wanted (not positive: 8192); the member's on return
  uint32_t reserved28;
  int64_t page_count;            // out
  uint32_t open_flags;           // MEMBER_OPEN_*; 0x80 cleared on success
  uint32_t attr_word1, attr_word2;
  char enc_marker[8];            // "YZBENC01" or blanks
  uint32_t reserved60;
  void *owner;                   // task or REB: authority and device context
  uint32_t attr_word3;
  uint32_t reserved76;
  int64_t attr_word4;            // the header keeps the low half
  uint8_t data_rep[24];
  uint32_t scheme_req;           // bit 0: the in-memory buffer scheme
  uint32_t reserved116;
};
static_assert(sizeof(MemberOpenRequest) == 120 && offsetof(MemberOpenRequest, page_count) == 32 &&
              offsetof(MemberOpenRequest, enc_marker) == 52 && offsetof(MemberOpenRequest, owner) == 64 &&
              offsetof(MemberOpenRequest, attr_word4) == 80 && offsetof(MemberOpenRequest, scheme_req) == 112);
constexpr uint32_t MEMBER_OPEN_INPUT = 1, MEMBER_OPEN_OUTPUT = 2, MEMBER_OPEN_UPDATE = 8, MEMBER_OPEN_MODES = 0xb;
// Page lengths a library allows (wcvfout), in the order of the bounds
// record: smallest, largest, smallest optimal (lowered to 4096 for a
// catalog), largest optimal (the default length of a memory file's spill
// member) and the optimal increment.
struct MemberPageSizes {
  int32_t smallest;
  int32_t largest;
  int32_t catalog;
  int32_t preferred;
  int32_t step;
};
static_assert(sizeof(MemberPageSizes) == 20);
// The buffer control block (216-byte cell): one page buffer of an open
// member file. A caller that pins a block adds to and takes from `pins`
// and keeps the open's count of pinned blocks; a changed page is marked
// WCBC_DIRTY. The blocks of a file are linked through `age_next`.
struct WCBC {
  char eye_catcher[8];           // "WCBC" ("WMBC" for a memory file's own blocks)
  char *data;
  int64_t page;                  // 1-based; 0 holds none
  int32_t pins;
  int32_t reserved28;
  TaskSemaphore lock;
  uint32_t flags;                // WCBC_*
  uint32_t reserved68;
  int64_t spare1;
  WCBC *age_next, *age_prev;
  int32_t run_refs;
  int32_t balance;
  WCBC *left, *right;
  int64_t spare2;
  WCBC *chain;
  void *run_buffer;
  MemoryPool *data_pool;
  uint32_t enciphered;
  uint32_t reserved156;
  uint8_t reserved160[56];
};
static_assert(sizeof(WCBC) == 216 && offsetof(WCBC, lock) == 32 && offsetof(WCBC, age_next) == 80 &&
              offsetof(WCBC, balance) == 100 && offsetof(WCBC, chain) == 128 && offsetof(WCBC, enciphered) == 152);
constexpr uint32_t WCBC_DIRTY = 1, WCBC_BUSY = 2;
constexpr int32_t MEMBER_REOPEN_UPDATE = 8;
constexpr int32_t MEMBER_READ_FLAGS = 32;
constexpr int32_t MEMBER_CLOSE_DISCARD = 1;  // close flag: drop what this open wrote

// The member information record of wcinfo request 1 (304 bytes); its
// password words (request 2 alone) at 232.
struct MemberInfoRecord {
  MemberRef member;
  char release[8];
  char host_text[64];
  double create_time, modify_time;
  int32_t page_size;
  uint32_t reserved172;
  const char *path;              // the output's temporary path while it is written, else the member path
  int32_t path_len;
  uint32_t reserved188;
  int64_t page_count;
  int32_t attr_word1, attr_word2;
  char enc_marker[8];
  int32_t attr_word3;
  uint32_t reserved220;
  int64_t attr_word4;
  PasswordEntry passwords[3];    // state 2 with a code, else 0; `spare` untouched
  uint32_t reserved268;
  int64_t one;
  uint8_t data_rep[24];
};
static_assert(sizeof(MemberInfoRecord) == 304 && offsetof(MemberInfoRecord, release) == 80 &&
              offsetof(MemberInfoRecord, create_time) == 152 && offsetof(MemberInfoRecord, path) == 176 &&
              offsetof(MemberInfoRecord, page_count) == 192 && offsetof(MemberInfoRecord, enc_marker) == 208 &&
              offsetof(MemberInfoRecord, attr_word4) == 224 && offsetof(MemberInfoRecord, passwords) == 232 &&
              offsetof(MemberInfoRecord, one) == 272 && offsetof(MemberInfoRecord, data_rep) == 280);

int32_t wcvfout(MemberRef *member, MemberPageSizes *out);
int32_t wcopen(WCLF **out, MemberOpenRequest *request);                  // wtbl 34
int32_t wcclose(WCLF *wclf, int32_t flags);                              // 10
int32_t wcreopn(WCLF *wclf, int32_t mode);                               // 40
int32_t wccnob(WCLF *wclf, int64_t delta, int64_t *optional);           // 11
int32_t wcrsrv(WCLF *wclf, WCBC **out, int32_t mode);                    // 41
int32_t wcread(WCLF *wclf, WCBC **block, int64_t page, int32_t flags);   // 38
int32_t wcforce(WCLF *wclf, WCBC *block);                                // 17
int32_t wctrunc(WCLF *wclf, int64_t pages);                              // 42
// Enciphers (direction 0) or deciphers (1) one page of an open member.
int32_t vvcencrypt(WCLF *wclf, int64_t page, const char *source, char *target, int32_t direction);

// Listings, member management and member information.
struct VC_DIR;
struct MemberListEntry;
int32_t wcdopen(VC_DIR **out, LibraryNameEntry *entry, void **columns);        // wtbl 14
int32_t wcdread(VC_DIR *dir, MemberListEntry *entry, char *type, void **columns);  // 15
int32_t wcdclos(VC_DIR *dir, uint32_t flags);                                  // 12
// Splits a member file name: the engine (0-3) and the member name, its
// length and the 8-character type; -1 for no member file name.
int32_t hc_breakup_name(const char *file, int32_t length, char *name, int32_t *name_length, char *type);
int32_t wcexist(MemberRef *member);                                            // 16
int32_t wcdel(MemberRef *member, double datetime);                             // 13
// The new name: a 16-bit length, then its characters.
int32_t wcrenam(MemberRef *member, const char *new_name, double datetime);     // 39
int32_t wcinfo(WCLF *wclf, int32_t request, void *data);                       // 19
int32_t wcpwmod(WCLF *wclf, PasswordEntry *entries);                           // 37
int32_t wcpath(const char *path, int32_t length, char *directory, int32_t *directory_length, char *name,
               char *engine);                                                  // 45
int32_t wcsynch(const int64_t *request);                                       // 46
// The library's path into `buffer` (not terminated) when `*length` (its
// capacity) holds it; *length is the path's length either way.
int32_t wclinfo(LibraryNameEntry *entry, char *buffer, int32_t *length);       // 33

// Information lists of an open member and of an assigned library (the
// list type of external I/O). A list is complete or not given at all; the
// freeing routines take back every block a list holds and answer 0.
struct xinfo_list;
int32_t wcinfsy(WCLF *wclf, xinfo_list **out);                                 // wtbl 21
int32_t wcinfsr(void *unused, xinfo_list *list);                               // 20
int32_t wclinfs(LibraryNameEntry *entry, xinfo_list **out);                    // 26
int32_t wclinfr(xinfo_list *list);                                             // 25

// Per-task start and end of library I/O: nothing to do (the per-task block
// is made on first need and goes with the task's pool); both answer 0.
int32_t vctinit(void *task);
int32_t vctterm(void *task);
int32_t vcrterm(void *reb);

// The running task's library block: two path buffers of kTaskPathBytes
// from the task's pool, hung in its service slot kTaskBlockLibrary. The
// slot's list link comes first (vtalcblk).
struct VcTaskBlock {
  void *next;
  char *path1;
  char *path2;
};
// Makes the running task's block and hangs it in the slot: 0, or
// 0x80000803 with *block cleared and nothing left made.
int32_t vc_allocate_tcb(VcTaskBlock **block);

// A kernel client's file object described as an open member (or, with no
// member, as a new temporary UTILITY member of WORK): its path in kernel
// text, page size, page count and header length.
int32_t wctkopn(WCLF *wclf, TKFileObject *object);                             // 393
// Nothing is kept for such a file: 0.
int32_t wctkcls(TKFileObject *object);                                         // 394

}  // extern "C"

constexpr int kTaskBlockLibrary = 5;
constexpr int32_t kTaskPathBytes = 1024;

namespace zyn::libio {
// The running task's block from its slot, made there when the slot is
// empty: 0, or vc_allocate_tcb's failure.
int32_t running_task_block(VcTaskBlock **block);
}  // namespace zyn::libio

// ---- Engines, member types and their names ---------------------------------
constexpr int kLibEngines = 4;
constexpr int kMemberTypes = 15;

extern "C" {
extern const char hc_engines[kLibEngines][8];            // "ZYNE7   " ...
extern const int32_t hc_header_type[kLibEngines];        // 1: 512-byte header, 2: 144-byte
extern const int32_t hc_ext_length[kLibEngines];         // 8 or 5
extern const char hc_memtypes[kMemberTypes][8];          // "DATA    " ...
extern const char *const hc_extensions[kLibEngines][kMemberTypes];
// The 16-byte file-type identifier of an engine and member type; null for
// engines without one.
const uint8_t *hc_guids(int32_t engine, int32_t type);

int32_t vc_memtype_to_idx(const char *type);
int32_t hc_engine_to_idx(const char *path, int32_t path_length, const char *engine, void *options);
int32_t vc_extension_to_engine(const char *extension, int32_t length);
int32_t vc_ext_to_type_engine(const char *extension, int32_t length, char *type, char *engine);
int32_t vc_is_it_a_wcfile(const char *name, int32_t length);
struct LibraryNameEntry;
LibraryNameEntry *vc_create_lname(LibraryNameEntry *entry);

// Option routines of library I/O.
struct WYR_CALLBACK;
int32_t vc_seqengine(WYR_CALLBACK *record);
int32_t vc_blksize(WYR_CALLBACK *record);
int32_t vc_wcdebug(WYR_CALLBACK *record);
int32_t vc_setbufferpools(WYR_CALLBACK *record);
int32_t vc_failtype(WYR_CALLBACK *record);

// The library I/O control block and host state of the running process
// (null before start-up).
VC_GCB *vc_gcb();
hc_state *hc_host_state();

// Developer trace: the supervisor installs its writer at start-up
// (boot/neighbours.cpp); without it nothing is written. The resource trace
// goes through external I/O's hook table (extio_hooks.h).
using VcDeveloperTraceFn = void (*)(const char *format, ...);
struct VcTraceWriters {
  VcDeveloperTraceFn developer;
};
// Installs the writers and hands back the ones they replace in *writers.
void vc_swap_trace_writers(VcTraceWriters *writers);
}  // extern "C"

// WCDEBUG bits that change what library I/O does.
constexpr uint64_t WCDEBUG_GENERIC = 0x800000, WCDEBUG_SEQ = 0x4000000, WCDEBUG_RAND = 0x8000000,
                   WCDEBUG_CHECK_STRUCTS = 0x10000000, WCDEBUG_ALL = 0x7FFE0F;

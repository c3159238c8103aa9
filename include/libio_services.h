// Library and member I/O (subsystem 8): the entry points other subsystems call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_tcb.h"

extern "C" {

struct MemoryPool;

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


// Members written page by page (the work library's scratch members).
// A member specification names a member: library reference, 32 blanks,
// member name.
struct MemberSpec {
  char library[8];
  char blanks[32];
  char member[8];
};
static_assert(sizeof(MemberSpec) == 48);
// What wcvfout and wcopen are given.
struct MemberOpenParams {
  MemberSpec *spec;
  int32_t mode;          // 2: output
  int32_t pad;
  int64_t page_length;   // wanted
  void *owner;           // the owner REB
};
static_assert(sizeof(MemberOpenParams) == 32 && offsetof(MemberOpenParams, page_length) == 16);
// Page lengths a library allows (wcvfout).
struct MemberPageSizes {
  int32_t smallest;
  int32_t largest;
  int32_t catalog;
  int32_t preferred;  // the default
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
// The fields of an open member that its users read.
struct OpenMember {
  WCBC *first_buffer;             // the blocks, linked through age_next
  int32_t pinned;                 // blocks pinned by users
  int32_t buffers;                // page buffers of the open file
};
static_assert(sizeof(OpenMember) == 16);
constexpr int32_t MEMBER_REOPEN_UPDATE = 8;
constexpr int32_t MEMBER_READ_FLAGS = 32;
constexpr int32_t MEMBER_CLOSE_WRITE = 1;

int32_t wcvfout(MemberOpenParams *params, MemberPageSizes *out);
int32_t wcopen(OpenMember **out, MemberOpenParams *params);
int32_t wcreopn(OpenMember *member, int32_t mode);
int32_t wccnob(OpenMember *member, int64_t count, int64_t *out);
int32_t wcrsrv(OpenMember *member, WCBC **out, int32_t reserved);
int32_t wcread(OpenMember *member, WCBC **block, int64_t page, int32_t flags);
int32_t wcclose(OpenMember *member, int32_t mode);

// Per-task start and end of library I/O.
int32_t vctinit(void *task);
int32_t vctterm(void *task);
int32_t vcrterm(void *reb);

}  // extern "C"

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

// Libraries: the assignment of library names to directories (and the other
// devices of the device vector), the library options an assignment takes
// over, and the session's work library with its lock file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "libio_records.h"

struct StatementToken;
struct BagOptionRow;

extern "C" {

// Assignment flags (the library name entry's flags).
constexpr uint32_t LASGN_SEQ = 0x10, LASGN_RANDOM = 0x20, LASGN_ACCESS = 0x30, LASGN_BOUND = 0x100,
                   LASGN_WORK = 0x800, LASGN_FIND_OR_GENERATE = 0x2000, LASGN_EXISTING_ONLY = 0x4000,
                   LASGN_KEEP_CASE = 0x10000, LASGN_IN_WORK = 0x20000, LASGN_NO_AUTH_CHECK = 0x40000;

// Binds `entry` to the library at `*path` (`*path_length` bytes; a null
// path reads the environment variable named by the library name). On
// success `*path` and `*path_length` refer to the library's stored path and
// `*flags` holds the access bit chosen. 0, or the notes 0x3804 (already
// assigned under another library name) and 0x3808 (the path does not
// exist), else a failure code. `options` (from wclpars) may be null: its
// copy is taken over.
int32_t wclasgn(LibraryNameEntry *entry, const char *engine, const char **path, int32_t *path_length,
                vc_libopts *options, uint32_t *flags);
int32_t wcldasn(LibraryNameEntry *entry);
// The session's work library as its assignment named it ("WORK    ", the
// main image's task, the record of VC_GCB::work_pdi, LASGN_WORK and the
// access bit), for callers that reach WORK without assigning it; 0, or
// RC_LIB_NOT_ASSIGNED (entry zeroed) while no work library is assigned.
int32_t vc_work_entry(LibraryNameEntry *out);
// Steps *cursor through the assigned libraries (null: the newest); 0x801
// past the last.
int32_t wclnext(VC_PDI **cursor);
// The engine of the member files at a library path (`engine` 8 bytes in/out).
int32_t wclbinq(LibraryNameEntry *entry, const char *path, int32_t path_length, char *engine, void *bag,
                uint32_t flags);
int32_t wclxstp(LibraryNameEntry *entry);
// Clears a library: flag 4 also removes the directory, flag 8 replaces a
// plain file at the path by a directory.
int32_t wclrset(LibraryNameEntry *entry, uint32_t flags);

// The device type of a path (in/out: 3 on entry stays).
int32_t hc_device(const char *path, int32_t length, const char *engine, vc_libopts *options, uint32_t flags,
                  int32_t *device_type);
HcDeviceRow *hc_get_vector(int32_t device_type);
// Gives the library its default access from its device: random (0x20) for
// disk, WebDAV and MVS libraries unless an access is set, sequential (0x10)
// for tapes and pipes; -1 for a tape or pipe asked for random access, or
// any other device.
int32_t hc_access(VC_PDI *pdi);
int32_t hclbinq(LibraryNameEntry *entry, const char *path, int32_t length, char *engine, void *bag);
VC_PDI *vc_search_pdi(const char *path, int32_t length, int32_t engine, vc_libopts *options);
int32_t hc_unique(const char *path, int32_t length, VC_PDI **found, int32_t engine, uint64_t identity[2],
                  vc_libopts *options);
int32_t hcStatPath(const char *path, int32_t length, uint64_t identity[2]);
// The expanded physical name of a host path (`length` -1: NUL-terminated)
// into `buffer` (1,025 bytes); 0 or 0x80403814.
int32_t wcname(const char *name, int32_t length, char *buffer, int32_t *out_length);

// ---- Library options --------------------------------------------------------
// An option bag: the main image's token source and its current token (the
// layout external I/O's token streams have).
struct LibraryOptionBag {
  void *source;
  StatementToken *current;
};
// Parses the option at the bag's current token into *options (made on the
// first option, with its copy); *count tokens were used.
int32_t wclpars(LibraryNameEntry *entry, void *bag, int32_t *count, vc_libopts **options);
int32_t wclpfre(vc_libopts *options);
// The member-open option at the bag's current token into *options (made,
// zero-filled, on the first option; system pool); *status tokens were used.
// The first three arguments are not used.
int32_t wcparse(void *, void *, void *, LibraryOptionBag *bag, int32_t *status, vc_memopts **options);  // wtbl 35
int32_t wcpfre(vc_memopts *options);                                                                   // 36
int32_t vcbagopt_blksize(StatementToken *keyword, void *source, const BagOptionRow *row, void *log, MemoryPool *pool,
                         int32_t *count, void *record);
int32_t vcbagopt_filelocks(StatementToken *keyword, void *source, const BagOptionRow *row, void *log,
                           MemoryPool *pool, int32_t *count, void *record);
// The text options' handler: a copy of the library I/O's own (system pool).
int32_t vcbagopt_text(StatementToken *keyword, void *source, const BagOptionRow *row, void *log, MemoryPool *pool,
                      int32_t *count, void *record);
// 0 when a tape takes blocks of that size; else message 17/99 and 0x80003817.
int32_t hc_tape_valid_blksz(int64_t size);
extern const BagOptionRow vclbagoptions[20];
extern const BagOptionRow hclbagoptions[2];
// The copy an assignment takes over, with texts of its own; null without
// storage. Frees with wclpfre.
vc_libopts *vc_copy_libopts(const vc_libopts *from);

// ---- The work library --------------------------------------------------------
// The work lock record (a 1,056-byte cell of the host state's pool).
struct WorkLockRecord {
  WorkLockRecord *next;
  char lock_path[1024];
  int32_t lock_path_len;
  int32_t reserved1036;
  void *lock_file;               // the lock manager's handle; null: nothing to close
  void *owner;
};
static_assert(sizeof(WorkLockRecord) == 1056);

int32_t hc_rename_work_library1(LibraryNameEntry *entry, char *path, int32_t *length, uint32_t flags);
int32_t hhc_rename_work_library1(LibraryNameEntry *entry, char *path, int32_t *length, uint32_t flags);
int32_t hc_rename_work_library2(LibraryNameEntry *entry, char *path, int32_t *length, uint32_t flags);
int32_t lock_work(LibraryNameEntry *entry, const char *directory, int32_t length);
int32_t update_lock_list(LibraryNameEntry *entry, void **lock_file, const char *lock_path, int32_t length);
int32_t split_work(char *path, int32_t *length);
int32_t hc_is_it_a_wrk_lck(const char *path, int32_t length);
int32_t hc_default_work(void *context);
int32_t hc_work_cb(void);
// The last component of a new work directory's name (counter, this
// process, this host) into `out` (277 bytes); its length.
int32_t hc_work_name(uint32_t counter, char *out);
// The host-name call the work names use (tests make it fail or answer
// long names); hands back the one it replaces.
using HcHostNameFn = int (*)(char *name, size_t size);
HcHostNameFn hc_swap_host_name_fn(HcHostNameFn fn);
// Tests choose the first counter of the next new work directory (-1: the
// clock's microseconds again).
void hc_set_work_counter_seed(int32_t seed);

}  // extern "C"

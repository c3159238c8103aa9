// What member open, close and the page operations share: the device row of
// a file, the substitution values their refusals carry, the header write
// back and the release of a file block's storage.
#pragma once
#include <cstdint>

#include "base_gcb.h"
#include "libio_records.h"
#include "libio_services.h"
#include "tasks_tcb.h"

namespace zyn::libio {

// `WCPF::flags` bits of member open and the page operations.
constexpr uint32_t kOutputInProgress = 8, kPagesWritten = 0x10, kForceLetterF = 0x200, kFileScheme0 = 0x800;
// Open-flags words of the device open, and close-flags bits of its close.
constexpr uint32_t kOpenInputWord = 0x20000001, kOpenUpdateWord = 0x10000008, kOpenOutputWord = 0x10000002,
                   kHoldOldWord = 0x18000008, kReopenOldWord = 0x14000008;
constexpr uint32_t kOpenInputBits = 0x20000000, kOpenUpdateBits = 0x10000000;
constexpr uint32_t kCloseDiscard = 1, kCloseInput = 0x10000000, kCloseUpdate = 0x20000000,
                   kCloseOutput = 0x40000000, kCloseOldMember = 0x60000000, kCloseFromOpen = 0x80000000u,
                   kCloseReaderForOutput = 0x8000000;

inline HcDeviceRow *row_of(const WCPF *f) { return f && f->pdi ? f->pdi->device_vector : nullptr; }
// A member of a WebDAV library: its file is a local copy of the server's.
inline bool on_webdav(const WCPF *f) { return f && f->pdi && (f->pdi->flags & PDI_WEBDAV); }
// The REB an open's owner (a task or a REB) stands for in the authority
// check: a task's current one. A task block starts with its own address.
inline REB *owner_reb(void *owner) {
  auto *t = static_cast<TCB *>(owner);
  return t && t->handle == t ? t->current_reb : static_cast<REB *>(owner);
}
// The engine of the file's library (a library of no engine yet writes the
// first one).
int32_t engine_of(const VC_PDI *pdi);
// A name a library's listing gave, when it is a member that listing shows
// (as wcdread reports it): a member file of `engine` with a member name of
// 1 to 32 characters, valid in lower case unless the library name keeps
// case. Fills the name (upper-cased unless kept; room for 41 bytes), its
// length and the 8-byte type. False for any other name.
bool listed_member(const char *file, int32_t length, int32_t engine, bool keep_case, char *name, int32_t *name_len,
                   char type[8]);
// 1: the 512-byte header; 2: the 144-byte one.
int32_t header_type_of(const VC_PDI *pdi);
bool marks_enciphered(const char marker[8]);

// Under WCDEBUG CHECK_STRUCTS the structure check runs when a page
// operation starts and when it ends. The test of the bit is inline: a page
// hit pays two loads and a branch for it, nothing more.
class StructChecks {
 public:
  explicit StructChecks(WCLF *l) : l_(checking() ? l : nullptr) {
    if (l_) check(l_);
  }
  ~StructChecks() {
    if (l_) check(l_);
  }
  StructChecks(const StructChecks &) = delete;
  StructChecks &operator=(const StructChecks &) = delete;

 private:
  static bool checking() {
    const GCB *g = v_global_gcb_anchor;
    return g && g->vc_gcb && (g->vc_gcb->wcdebug_bits & WCDEBUG_CHECK_STRUCTS);
  }
  static void check(WCLF *l);
  WCLF *l_;
};

// Substitution values: the member reference edited for the running task;
// with a zero byte after it (0x8000381E); after the page number (0x80003813).
void member_value(const WCPF *f);
void member_zero_values(const WCPF *f);
void page_member_values(const WCPF *f, int64_t page);
// Sets the values a code of the page operations carries; the code.
int32_t with_values(const WCPF *f, int32_t rc);

// Writes the header back (converted to 144 bytes for the version-6
// engines); the dirty flag is cleared by a good write.
int32_t write_header(WCPF *f);

// All dirty pages of the file written through the open's force routine.
int32_t force_dirty_pages(WCLF *l);

// A member file path built for one call, freed with it.
class MemberPath {
 public:
  MemberPath() = default;
  // A path built into `area` (kTaskPathBytes, a buffer of the task's
  // library block) when it fits there, else held apart as without one.
  explicit MemberPath(char *area) : area_(area) {}
  MemberPath(const MemberPath &) = delete;
  MemberPath &operator=(const MemberPath &) = delete;
  ~MemberPath();
  // The path of `name` (the member's own when null) in the member's
  // library, with the extension of its engine and type, lower-cased unless
  // the reference keeps case: 0, RC_NOMEM, RC_LIB_BAD_NAME or
  // RC_LIB_NAME_TOO_LONG (also for an unknown member type).
  int32_t build(MemberRef *m, const char *name = nullptr, int32_t name_length = 0);
  char *path = nullptr;
  int32_t length = 0;

 private:
  char *area_ = nullptr;
};

// Frees what a block holds: its headers, paths and page pool, and the
// block itself. The caller has unlinked it and closed its files.
void free_file_block(WCPF *f);
// Frees an open block and its page pool when that is not its file's.
void free_open_block(WCLF *l);

}  // namespace zyn::libio

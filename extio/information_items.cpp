// What external I/O knows about a file or a name: the fact record of an
// open file or an assigned name (wxinfo), the information list of an open
// file kept in its FCB so that a second call refreshes it (wxinfsy,
// wxinfsr), and the same-file test of two logical names (wxlsam).
#include <cstring>

#include "extio_hostbag.h"
#include "extio_members.h"
#include "file_options.h"
#include "host/host_internal.h"
#include "information_lists.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "tasks_tcb.h"
#include "xio_internal.h"

using namespace zyn::extio;

namespace {

// Answers questions about files in two forms. For a fact record, an open file is answered from its
// control block, while a bare name is folded to upper case, searched for through the REBs and
// answered from its entry and the merged host bags; the host layer then adds what only it can see.
// For a list, the control block keeps the one built last, so refreshing, releasing and freeing
// must all keep that pointer in step with the storage. The same-file test resolves both names
// first and leaves the comparison to the host layer.
constexpr uint64_t kFactsAlways = 8, kFactsMember = 2, kFactsFile = 4, kFactsConcatenation = 0x10,
                   kFactsGenerated = 0x20, kFactsImplicit = 0x40;

// The fourth character is left open, so "VX_MCB" passes here too; code that must tell members
// apart also asks is_member_file.
bool is_open_file(const FCB *f) { return f && memcmp(f->eye, "VX_", 3) == 0 && memcmp(f->eye + 4, "CB", 2) == 0; }
bool is_member_file(const FCB *f) { return f && memcmp(f->eye, "VX_MCB", 6) == 0; }

// The REB a name is looked up from: the task's, or the argument itself
// when it is no task (the message reader passes its REB).
REB *lookup_reb(void *task) {
  // The pointer value 1 is treated like null: both skip to the last step, which takes the REB of
  // task_of(nullptr).
  if (task && task != reinterpret_cast<void *>(1))
    if (TCB *t = task_of(task)) return static_cast<REB *>(t->current_reb);
  if (task && task != reinterpret_cast<void *>(1)) return static_cast<REB *>(task);
  TCB *t = task_of(nullptr);
  return t ? static_cast<REB *>(t->current_reb) : nullptr;
}

// The path of the file in use: the path list's entry being read; for a
// member, the host file it found.
void path_in_use(const FCB *f, const char **path, int32_t *length) {
  // The index is checked against the list before use. A member that has a host path takes that one
  // even when the list entry is valid.
  const bool listed = f->pfi && f->path_index >= 0 && f->path_index < f->pfi->count;
  if (listed && !(is_member_file(f) && f->host.path)) {
    *path = f->pfi->paths[f->path_index];
    *length = f->pfi->lengths[f->path_index];
  } else {
    *path = f->host.path;
    *length = f->host.path_len;
  }
}

// The bits are independent and add up: a name starting with '#' whose list holds two paths gives
// 0x10 | 0x20 = 0x30. A list of one path is no concatenation.
uint64_t name_bits(const LogicalName *e, const char *given) {
  uint64_t bits = 0;
  if (e && e->pfi && e->pfi->count > 1) bits |= kFactsConcatenation;
  if (given && given[0] == '#') bits |= kFactsGenerated;
  if (e && (e->lflags & kNameImplicit)) bits |= kFactsImplicit;
  return bits;
}

}  // namespace

extern "C" {

// Clearing the field makes the next wxinfsy build a new list instead of refilling freed storage.
void vx_free_info_cache(FCB *f) {
  if (!f || !f->info) return;
  info_list_free(static_cast<xinfo_list *>(f->info));
  f->info = nullptr;
}

// Only fields whose flag is set are asked for; the rest of the record stays as the caller left it.
// With an open file, the task and the bag are not used, and the name serves only the '#' test.
int32_t wxinfo(FCB *f, const char *name, void *task, int32_t flags, void *bag, XioInfo *out) {
  if (!out) return RC_XIO_NULL_ARGUMENT;
  if (f) {
    if (!is_open_file(f)) return RC_XIO_NULL_ARGUMENT;
    const LogicalName *e = f->lname;
    if (flags & kXinfoPhys) {
      const char *path = nullptr;
      int32_t n = 0;
      path_in_use(f, &path, &n);
      out->phys = path;
      out->phys_len = n;
    }
    if (flags & kXinfoRecfm) out->recfm = f->recfm;
    if (flags & kXinfoLrecl) out->lrecl = f->lrecl_chars;
    if (flags & kXinfoDtype)
      memcpy(out->dtype, vx_dtype(e && (e->lflags & kNameTemporary) ? kXioDeviceTemp : f->device), 8);
    if (flags & kXinfoHostCode) out->host_code = 16;
    // A member read from a single path under an ordinary name gives 8 | 2 = 0xA.
    if (flags & kXinfoKind)
      out->kind = kFactsAlways | (is_member_file(f) ? kFactsMember : kFactsFile) |
                  (f->pfi && f->pfi->count > 1 ? kFactsConcatenation : 0) | (name && name[0] == '#' ? kFactsGenerated : 0) |
                  (e && (e->lflags & kNameImplicit) ? kFactsImplicit : 0);
    if (flags & kXinfoOmode) out->omode = f->omode;
    if (flags & kXinfoEncoding) out->encoding = f->encoding;
    // Size and date from the host; the kind it gives replaces ours.
    if (flags & (kXinfoSize | kXinfoDate)) hxfinfo(f, nullptr, 0, out, flags);
    return 0;
  }
  // A blank or empty name is no error: the call succeeds and the record is untouched.
  if (!name || name[0] == ' ' || name[0] == '\0') return 0;
  // Names are fixed at 8 bytes, blank padded and without a terminator, so the caller's name must
  // have 8 readable bytes.
  char upper[8];
  upper8(upper, name);
  LogicalName *e = vx_find_lname(upper, lookup_reb(task), kFindClimb);
  if (!e) return name_not_assigned(upper, RC_XIO_NAMES_EXHAUSTED);
  XioOpenRequest request{};
  request.omode = kModeInput;
  request.recfm = kRecfmD;  // the bags decide
  XioAttributes attr{};
  // The bags are merged before the predefined names are sorted out, so a bag in error fails the
  // call for those names as well.
  if (const int32_t rc = vx_handle_hostbags(static_cast<const HostBag *>(bag), static_cast<const HostBag *>(e->hostbag),
                                            &request, e->device, &attr))
    return rc;
  if (e->lflags & kNamePredefined) {
    if (flags & kXinfoKind) out->kind = kFactsAlways | kFactsFile;
    return 0;
  }
  // The path is lent, not copied: it belongs to the name's entry and is gone once free_name
  // releases that entry.
  if (flags & kXinfoPhys) {
    out->phys = e->phys;
    out->phys_len = e->phys_len;
  }
  if (flags & kXinfoRecfm) out->recfm = attr.recfm;
  if (flags & kXinfoLrecl) out->lrecl = -1;
  if (flags & kXinfoDtype) memcpy(out->dtype, vx_dtype(e->dev_given), 8);
  if (flags & kXinfoHostCode) out->host_code = 16;
  if (flags & kXinfoOmode) out->omode = 0;
  if (flags & kXinfoEncoding) out->encoding = attr.encoding;
  // Only the first path of a concatenation is put to the host. This runs after the assignments
  // above, so whatever hxfinfo writes replaces them.
  if ((flags & (kXinfoRecfm | kXinfoLrecl | kXinfoSize | kXinfoKind | kXinfoDate)) && e->pfi && e->pfi->count > 0)
    hxfinfo(nullptr, e->pfi->paths[0], e->pfi->lengths[0], out, flags);
  // The bits are added to what is already there, to keep the host's kind. With no path list
  // nothing has set it, so the caller should pass a cleared record.
  if (flags & kXinfoKind) out->kind |= name_bits(e, name);
  return 0;
}

int32_t wxinfsy(FCB *f, xinfo_list **out) {
  if (!is_open_file(f) || !out) return RC_XIO_NULL_ARGUMENT;
  *out = nullptr;
  // The host adds four items when the file is open for input, append or update, else three; pipes,
  // terminals and standard streams get none. A concatenated disk file open for input thus has 1 +
  // 1 + 4 = 6 items, a pipe with one command has 1.
  const uint32_t access = f->omode & kModeAccess;
  int32_t host = 0;
  if (f->device != kXioDevicePipe && f->device != kXioDeviceTerminal && !(f->omode & kHxModeStandard))
    host = access & (kModeInput | kModeAppend | kModeUpdate) ? 4 : 3;
  const bool concatenated = f->pfi && f->pfi->count > 1;
  const int64_t count = 1 + (concatenated ? 1 : 0) + host;
  auto *list = static_cast<xinfo_list *>(f->info);
  // The item count is fixed when a list is allocated, so a list of another size cannot be
  // refilled.
  if (list && list->count != count) {
    vx_free_info_cache(f);
    list = nullptr;
  }
  if (!list) list = info_list_new(count);
  if (!list) return RC_NOMEM;
  // Stored before it is filled, so that the failure path below can free it through the FCB.
  f->info = list;
  REB *reb = f->reb;
  int32_t rc = info_title(list, reb) == 0 ? 0 : RC_NOMEM;
  if (rc == 0) {
    const bool pipe = !is_member_file(f) && f->device == kXioDevicePipe;
    if (pipe) {
      // The command, in double quotes.
      const char *command = f->pfi && f->pfi->count > 0 ? f->pfi->paths[0] : "";
      const int32_t n = f->pfi && f->pfi->count > 0 ? f->pfi->lengths[0] : 0;
      // Two bytes more than the command, for the quotes; there is no terminator, and the length n
      // + 2 marks the end.
      char *quoted = static_cast<char *>(pool_alloc(system_pool(), static_cast<uint64_t>(n) + 2, false));
      if (!quoted) {
        rc = RC_NOMEM;
      } else {
        quoted[0] = '"';
        memcpy(quoted + 1, command, static_cast<size_t>(n));
        quoted[n + 1] = '"';
        if (info_item(&list->items[0], reb, kInfoPipeCommand, quoted, n + 2) != 0) rc = RC_NOMEM;
        // info_item has copied the text into its own block, so the scratch copy can go whether or
        // not that worked.
        pool_free(system_pool(), quoted, static_cast<uint64_t>(n) + 2);
      }
    } else {
      const char *path = nullptr;
      int32_t n = 0;
      path_in_use(f, &path, &n);
      if (info_item(&list->items[0], reb, kInfoFilename, path, n) != 0) rc = RC_NOMEM;
    }
  }
  if (rc == 0 && concatenated &&
      info_item(&list->items[1], reb, kInfoFilelist, f->lname->phys, f->lname->phys_len) != 0)
    rc = RC_NOMEM;
  // Host items follow the path and, if present, the file list, so they start at index 2 or 1.
  if (rc == 0 && host > 0) rc = hxinfsy(f, &list->items[concatenated ? 2 : 1], host == 4);
  // A failure drops the whole list, also one handed out by an earlier call; pointers to it are
  // then dead.
  if (rc != 0) {
    vx_free_info_cache(f);
    return rc;
  }
  *out = list;
  return 0;
}

int32_t wxinfsr(FCB *f, xinfo_list *list) {
  if (!f || !list) return RC_XIO_NULL_ARGUMENT;
  // Without this the FCB would keep a freed list, and the next wxinfsy would write into it.
  if (f->info == list) f->info = nullptr;
  info_list_free(list);
  return 0;
}

int32_t wxlsam(const char *name1, void *task1, const char *name2, void *task2) {
  if (!name1 || !name2) return RC_XIO_NULL_ARGUMENT;
  char upper1[8], upper2[8];
  upper8(upper1, name1);
  upper8(upper2, name2);
  LogicalName *first = vx_find_lname(upper1, lookup_reb(task1), kFindClimb);
  if (!first) return name_not_assigned(upper1, RC_XIO_NOT_ASSIGNED);
  LogicalName *second = vx_find_lname(upper2, lookup_reb(task2), kFindClimb);
  if (!second) return name_not_assigned(upper2, RC_XIO_NOT_ASSIGNED);
  // Preset, so the answer is "not the same" unless hxlsam stores another one.
  int32_t result = RC_XIO_NOT_SAME;
  hxlsam(first, second, &result);
  return result;
}

}  // extern "C"

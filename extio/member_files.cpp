// Members of directories: a member of an open directory opened as an
// ordinary file by member name and file type (its host name the member
// name with the type's extension, searched for in the directory's paths in
// order, wildcards for input), tested for, and closed. Each open member has
// a temporary logical name of its own and a link back to its directory.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "extio_hostbag.h"
#include "extio_members.h"
#include "extio_services.h"
#include "file_options.h"
#include "host/host_internal.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "tasks_tcb.h"
#include "util_services.h"
#include "xio_internal.h"

using namespace zyn::extio;

namespace {

constexpr char kMemberEye[8] = {'V', 'X', '_', 'M', 'C', 'B', '\0', '\0'};
constexpr int32_t kMemberNameBuffer = 8097;
constexpr int32_t kExtensionRoom = 1024;
constexpr uint32_t kTypeLowerCase = 1, kTypeNotForFiles = 2;

bool is_member(const FCB *m) { return m && memcmp(m->eye, kMemberEye, 6) == 0; }

MemberLink *link_of(const FCB *m) { return static_cast<MemberLink *>(m->member); }

// The host file name of a member: the name (lower-cased when the type asks
// for it) and the extension kept apart; none when the name has its own.
struct MemberName {
  char *name;            // the task's 8,097-byte scratch buffer
  int32_t name_len = 0;
  char ext[kExtensionRoom + 1];
  int32_t ext_len = 0;
};

int32_t make_member_name(const char *member, int32_t length, const char *type, MemberName *out) {
  if (!member || length <= 0) return RC_XIO_PATH_TOO_LONG;
  if (length >= kMemberNameBuffer) return RC_XIO_PATH_TOO_LONG;
  char own[kExtensionRoom + 1];
  int32_t own_len = kExtensionRoom;
  if (hx_split_path(member, length, nullptr, nullptr, nullptr, nullptr, own, &own_len) != 0) return RC_XIO_HOST_FAILURE;
  bool lower = false;
  if (own_len == 0 && type && type[0] != ' ' && type[0] != '\0') {
    int32_t n = kExtensionRoom, flags = 0;
    if (file_type_extension(type, out->ext, &n, &flags) != 0) return RC_XIO_BAD_TYPE;
    if (flags & kTypeNotForFiles) return RC_XIO_BAD_TYPE;
    out->ext_len = n;
    lower = (flags & kTypeLowerCase) != 0;
  }
  memcpy(out->name, member, static_cast<size_t>(length));
  out->name[length] = '\0';
  out->name_len = length;
  if (lower)
    for (int32_t i = 0; i < length; ++i)
      if (vz_byte_class(out->name, i) != kDoubleByteClass)
        out->name[i] = static_cast<char>(tolower(static_cast<unsigned char>(out->name[i])));
  return 0;
}

// The path of the member in directory `i` of the name: 0 or 0x80001011.
int32_t member_path(const PhysicalFiles *pfi, int32_t i, const MemberName &m, char *out, int32_t *length) {
  char *p = out;
  return hx_build_path(pfi->paths[i], pfi->lengths[i], m.name, m.name_len, m.ext_len ? m.ext : nullptr, m.ext_len,
                       &p, length, nullptr) == 0
             ? 0
             : RC_XIO_PATH_TOO_LONG;
}

// Input: the first directory that has the member (a wildcard: the first
// whose pattern matches, every match readable and no directory).
int32_t find_for_input(const PhysicalFiles *pfi, const MemberName &m, char *path, int32_t *length) {
  char last[kHxPathMax + 1];
  int32_t last_n = 0;
  for (int32_t i = 0; i < pfi->count; ++i) {
    if (const int32_t rc = member_path(pfi, i, m, path, length)) return rc;
    const int32_t n = *length;
    if (has_unescaped_wildcard(path, n)) {
      char **paths = nullptr;
      int32_t *lengths = nullptr, count = 0;
      void *record = nullptr;
      const int32_t rc = hx_match_wildpath(path, n, &paths, &lengths, &count, &record);
      if (rc == 2) return with_path(RC_XIO_NOT_FOUND, path, n);
      if (rc != 0) return rc == 12 ? RC_NOMEM : RC_XIO_HOST_FAILURE;
      int32_t failure = 0;
      for (int32_t k = 0; k < count && failure == 0; ++k) {
        if (hx_disk_access(paths[k], lengths[k], kHxAccessRead) == EACCES)
          failure = with_path(RC_XIO_NO_ACCESS, paths[k], lengths[k]);
        else if (hx_disk_is_dir(paths[k], lengths[k]) == 0)
          failure = with_path(RC_XIO_IS_DIRECTORY, paths[k], lengths[k]);
      }
      hx_match_wildpath_free(paths, lengths, count, record);
      return failure;
    }
    const int32_t access = hx_disk_access(path, n, kHxAccessRead);
    if (access == 0) return hx_disk_is_dir(path, n) == 0 ? with_path(RC_XIO_IS_DIRECTORY, path, n) : 0;
    if (access == EACCES) return with_path(RC_XIO_NO_ACCESS, path, n);
    memcpy(last, path, static_cast<size_t>(n));
    last_n = n;
  }
  return with_path(RC_XIO_NOT_FOUND, last, last_n);
}

// Append, update: the first directory where it can be written; else the
// first directory's path.
int32_t find_for_writing(const PhysicalFiles *pfi, const MemberName &m, char *path, int32_t *length) {
  for (int32_t i = 0; i < pfi->count; ++i) {
    if (const int32_t rc = member_path(pfi, i, m, path, length)) return rc;
    const int32_t n = *length;
    if (has_unescaped_wildcard(path, n)) return with_path(RC_XIO_PATH_TOO_LONG, path, n);
    const int32_t access = hx_disk_access(path, n, kHxAccessWrite);
    if (access == 0) return hx_disk_is_dir(path, n) == 0 ? with_path(RC_XIO_IS_DIRECTORY, path, n) : 0;
    if (access == EACCES) return with_path(RC_XIO_NO_ACCESS, path, n);
  }
  return member_path(pfi, 0, m, path, length);
}

// The member's temporary name: the directory name's name, device, bag and
// shared-bag and temporary flags, the path found as its one path.
LogicalName *temporary_name(const LogicalName *dir_name, REB *reb, MemoryPool *pool, const char *path, int32_t n,
                            const MemberName &m) {
  auto *e = static_cast<LogicalName *>(pool_alloc(pool, sizeof(LogicalName), true));
  auto *pfi = e ? static_cast<PhysicalFiles *>(pool_alloc(pool, sizeof(PhysicalFiles), true)) : nullptr;
  auto **paths = pfi ? static_cast<char **>(pool_alloc(pool, sizeof(char *), true)) : nullptr;
  auto *lengths = paths ? static_cast<int32_t *>(pool_alloc(pool, sizeof(int32_t), true)) : nullptr;
  char *phys = lengths ? pool_copy(pool, path, n) : nullptr;
  char *copy = phys ? pool_copy(pool, path, n) : nullptr;
  char *member = copy ? pool_copy(pool, m.name, m.name_len) : nullptr;
  if (!member) {
    if (copy) pool_free(pool, copy, static_cast<uint64_t>(n) + 1);
    if (phys) pool_free(pool, phys, static_cast<uint64_t>(n) + 1);
    if (lengths) pool_free(pool, lengths, sizeof(int32_t));
    if (paths) pool_free(pool, paths, sizeof(char *));
    if (pfi) pool_free(pool, pfi, sizeof *pfi);
    if (e) pool_free(pool, e, sizeof *e);
    return nullptr;
  }
  paths[0] = copy;
  lengths[0] = n;
  *pfi = PhysicalFiles{1, 0, paths, lengths, pool};
  memcpy(e->name, dir_name->name, 8);
  e->phys = phys;
  e->phys_len = n;
  e->member = member;
  e->member_len = m.name_len;
  e->dev_given = dir_name->dev_given;
  e->device = dir_name->device;
  e->hostbag = dir_name->hostbag;
  e->lflags = dir_name->lflags & (kNameSharedBag | kNameTemporary);
  e->reb = reb;
  e->pool = pool;
  e->open_count = 1;
  e->pfi = pfi;
  return e;
}

void free_temporary_name(LogicalName *e) {
  MemoryPool *pool = e->pool;
  vx_free_pfi(e->pfi);
  pool_free(pool, e->phys, static_cast<uint64_t>(e->phys_len) + 1);
  pool_free(pool, e->member, static_cast<uint64_t>(e->member_len) + 1);
  pool_free(pool, e, sizeof *e);
}

MemberLink *new_link(MemoryPool *pool, DirectoryBlock *d, const MemberName &m) {
  auto *link = static_cast<MemberLink *>(pool_alloc(pool, sizeof(MemberLink), true));
  char *name = link ? pool_copy(pool, m.name, m.name_len) : nullptr;
  if (!name) {
    if (link) pool_free(pool, link, sizeof *link);
    return nullptr;
  }
  link->dir = d;
  link->mname = name;
  link->mname_len = m.name_len;
  if (m.ext_len > 0 && m.ext_len <= 8) memcpy(link->ext, m.ext, static_cast<size_t>(m.ext_len));
  link->ext_len = m.ext_len <= 8 ? m.ext_len : 0;
  return link;
}

void free_link(MemoryPool *pool, MemberLink *link) {
  if (!link) return;
  pool_free(pool, link->mname, static_cast<uint64_t>(link->mname_len) + 1);
  pool_free(pool, link, sizeof *link);
}

// Everything an open built after its FCB existed, then the FCB.
void release_member(FCB *m) {
  MemoryPool *pool = m->pool;
  LogicalName *e = m->lname;
  if (m->pfi && e && m->pfi != e->pfi) vx_free_pfi(m->pfi);
  m->pfi = nullptr;
  free_link(pool, link_of(m));
  m->member = nullptr;
  if (e) free_temporary_name(e);
  m->lname = nullptr;
  vx_fcb_release(m);
}

void unlink_from_reb(FCB *m) {
  if (XioAnchor *a = anchor_of(m->reb, false)) {
    HostFileHandle *h = &m->host;
    if (h->prev)
      h->prev->next = h->next;
    else if (a->files == m)
      a->files = reinterpret_cast<FCB *>(h->next);
    if (h->next) h->next->prev = h->prev;
    h->next = h->prev = nullptr;
  }
}

// Takes the member out of its directory's list: false when it is not there.
bool unlink_from_directory(FCB *m) {
  MemberLink *link = link_of(m);
  DirectoryBlock *d = link ? link->dir : nullptr;
  if (!d) return false;
  for (FCB **at = &d->members; *at; at = &link_of(*at)->next_in_dir)
    if (*at == m) {
      *at = link->next_in_dir;
      return true;
    }
  return false;
}

void log_warning(REB *reb, const char *text) {
  if (void *log = message_slot(kMvRebLog)) reinterpret_cast<vy_reb_log_fn>(log)(reb, text);
}

}  // namespace

extern "C" {

int32_t wxmopen(FCB **out, DirectoryBlock *d, const char *member, int32_t member_len, const char *type,
                XioOpenRequest *request) {
  if (!out || !is_dcb(d) || !request) return RC_XIO_NULL_ARGUMENT;
  *out = nullptr;
  LogicalName *dir_name = d->lname;
  auto *statement = static_cast<HostBag *>(request->hostbag);
  XioAttributes attr{};
  if (const int32_t rc = vx_handle_hostbags(statement, static_cast<const HostBag *>(dir_name->hostbag), request,
                                            dir_name->device, &attr))
    return rc;
  HostTaskBlock *scratch = running_path_scratch();
  if (!scratch) return RC_NOMEM;
  MemberName m;
  m.name = scratch->buffers[0];
  if (const int32_t rc = make_member_name(member, member_len, type, &m)) return rc;
  const uint32_t access = attr.omode & kModeAccess;
  const PhysicalFiles *pfi = dir_name->pfi;
  char path[kHxPathMax + 1];
  int32_t n = 0;
  int32_t rc = 0;
  if (!pfi || pfi->count == 0) return with_path(RC_XIO_NOT_FOUND, dir_name->phys, dir_name->phys_len);
  switch (access) {
    case kModeInput: rc = find_for_input(pfi, m, path, &n); break;
    case kModeOutput:
      rc = member_path(pfi, 0, m, path, &n);
      if (rc == 0 && has_unescaped_wildcard(path, n)) rc = with_path(RC_XIO_PATH_TOO_LONG, path, n);
      if (rc == 0 && hx_disk_is_dir(path, n) == 0) rc = with_path(RC_XIO_IS_DIRECTORY, path, n);
      break;
    case kModeAppend:
    case kModeUpdate:
    case kModeFifth: rc = find_for_writing(pfi, m, path, &n); break;
    default: return RC_XIO_BAD_OPEN_MODE;
  }
  if (rc != 0) return rc;

  MemoryPool *pool = d->pool;
  LogicalName *e = temporary_name(dir_name, d->reb, pool, path, n, m);
  if (!e) return RC_NOMEM;
  FCB *f = vx_fcb_new();
  if (!f) {
    free_temporary_name(e);
    return RC_NOMEM;
  }
  memcpy(f->eye, kMemberEye, sizeof kMemberEye);
  vx_fcb_fill(f, attr, statement);
  f->device = dir_name->device;
  f->lname = e;
  f->reb = d->reb;
  f->pool = pool;
  f->pfi = e->pfi;
  rc = vx_fcb_encode_cc(f);
  // A wildcard's matches, in the matcher's order, are the member's paths.
  if (rc == 0 && access == kModeInput && has_unescaped_wildcard(path, n)) rc = vx_match_wildpaths(f);
  if (rc == 0) {
    f->member = new_link(pool, d, m);
    if (!f->member) rc = RC_NOMEM;
  }
  bool opened = false;
  if (rc == 0) rc = hxiovec(f);
  if (rc == 0) {
    rc = f->am_open(f, f->pfi->paths[0], f->pfi->lengths[0]);
    opened = rc == 0;
  }
  if (rc == 0) vx_fcb_lrecl(f, request);
  // The byte-order mark is chosen after the open here.
  if (rc == 0 && (f->fflags & kFcbBomPending)) {
    f->bom_len = vx_bom_of(f->encoding, f->bom);
    if (f->bom_len == 0) rc = RC_XIO_HOST_FAILURE;
  }
  if (rc == 0) rc = vx_fcb_buffers(f);
  if (rc != 0) {
    if (opened) f->am_close(f);
    release_member(f);
    return rc;
  }
  MemberLink *link = link_of(f);
  link->next_in_dir = d->members;
  d->members = f;
  if (XioAnchor *a = anchor_of(d->reb, true)) vx_fcb_link(a, f);
  request->lrecl = f->lrecl;
  *out = f;
  return 0;
}

int32_t wxmexst(DirectoryBlock *d, const char *member, int32_t member_len, const char *type) {
  if (!is_dcb(d)) return RC_XIO_NULL_ARGUMENT;
  HostTaskBlock *scratch = running_path_scratch();
  if (!scratch) return RC_NOMEM;
  MemberName m;
  m.name = scratch->buffers[0];
  if (const int32_t rc = make_member_name(member, member_len, type, &m)) return rc;
  const PhysicalFiles *pfi = d->lname->pfi;
  char path[kHxPathMax + 1];
  int32_t n = 0;
  char found[kHxPathMax + 1];
  int32_t found_n = -1;
  for (int32_t i = 0; pfi && i < pfi->count && found_n < 0; ++i) {
    if (member_path(pfi, i, m, path, &n) != 0) continue;
    if (!has_unescaped_wildcard(path, n)) {
      if (hx_disk_access(path, n, kHxAccessExists) == 0) {
        memcpy(found, path, static_cast<size_t>(n) + 1);
        found_n = n;
      }
      continue;
    }
    char **paths = nullptr;
    int32_t *lengths = nullptr, count = 0;
    void *record = nullptr;
    if (hx_match_wildpath(path, n, &paths, &lengths, &count, &record) != 0) continue;
    // The first match that exists (a dangling link does not); the matcher's
    // result is released once, whatever was found.
    for (int32_t k = 0; k < count && found_n < 0; ++k)
      if (lengths[k] <= kHxPathMax && hx_disk_access(paths[k], lengths[k], kHxAccessExists) == 0) {
        memcpy(found, paths[k], static_cast<size_t>(lengths[k]));
        found[lengths[k]] = '\0';
        found_n = lengths[k];
      }
    hx_match_wildpath_free(paths, lengths, count, record);
  }
  if (found_n < 0) {
    // Named by its path in the first directory, the name as given (the
    // member name made above, its case and its bytes in the shared scratch
    // buffer put back).
    memcpy(m.name, member, static_cast<size_t>(member_len));
    m.name[member_len] = '\0';
    if (pfi && pfi->count > 0 && member_path(pfi, 0, m, path, &n) == 0) return with_path(RC_XIO_FILE_MISSING, path, n);
    return RC_XIO_FILE_MISSING;
  }
  return with_path(hx_disk_is_dir(found, found_n) == 0 ? RC_XIO_MEMBER_IS_DIRECTORY : 0, found, found_n);
}

int32_t wxmclos(FCB *m) {
  if (!is_member(m)) return RC_XIO_NULL_ARGUMENT;
  const int32_t flushed = vx_fcb_finish_output(m);
  const int32_t closed = m->am_close(m);
  if (!unlink_from_directory(m)) log_warning(m->reb, "WARNING: wxmclos: member not found in member list.%n");
  vx_fcb_drop_statement(m);
  unlink_from_reb(m);
  release_member(m);
  return flushed != 0 ? flushed : closed;
}

// The REB's release: its open members and directories are closed and its
// names deassigned, so that no host file stays open behind a REB that is
// gone.
int32_t vxrterm(void *reb_arg) {
  REB *reb = static_cast<REB *>(reb_arg);
  XioAnchor *a = anchor_of(reb, false);
  if (!a) return 0;
  while (FCB *f = a->files) {
    if (f->eye[3] == 'M')
      wxmclos(f);
    else
      wxclose(f);
    // A block that is no file any more is only taken off the list.
    if (a->files == f) a->files = reinterpret_cast<FCB *>(f->host.next);
  }
  while (a->dirs) wxdclos(a->dirs);
  while (LogicalName *e = a->names) {
    if (is_cursor(e)) {
      // An enumeration still under way goes on with the ancestors' names.
      cursor_climb(reinterpret_cast<CursorNode *>(e), reb);
      continue;
    }
    // A name still counted open (by a directory of another REB) is only
    // unlinked: its storage goes with this REB's pool.
    if (e->open_count != 0 || wxdasgn(e->name, reb) != 0 || a->names == e) {
      move_cursors_off(e);
      unlink_name(a, e);
    }
  }
  drop_index(a, reb);
  reb->builtin_slots[kRebSlotExternal] = nullptr;
  MemoryPool *p = reb_pool(reb);
  if (p) p->free(p, a, sizeof *a, 0);
  return 0;
}

}  // extern "C"

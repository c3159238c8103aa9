// Logical names opened as directories: the open over the name's
// concatenation (paths missing after the first directory are reported and
// skipped), the names read one by one across every directory, the close
// that closes the members still open, the directory's information list,
// browsing listings of host directories and the making of a directory.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "extio_members.h"
#include "extio_services.h"
#include "file_options.h"
#include "host/host_internal.h"
#include "information_lists.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "rc_supervisor.h"
#include "record_routines.h"
#include "tasks_identity.h"
#include "tasks_tcb.h"
#include "xio_internal.h"

using namespace zyn::extio;

namespace {

// Marks a live directory block; is_dcb checks it for the calls below that take a block, and
// wxdclos wipes it.
constexpr char kDcbEye[8] = {'V', 'X', '_', 'D', 'C', 'B', ' ', ' '};
constexpr int32_t kMessageMissingFromConcatenation = 63;
// The name buffer given to wxdnext must hold at least this much, since the read is told of this
// room and not of the caller's.
constexpr int32_t kDirNameRoom = 255;  // the host's longest file name

// Message 14/63, a warning with the path, to the task's log.
void report_missing(REB *reb, const char *path, int32_t length) {
  if (void *log = message_slot(kMvRebMessageLog))
    reinterpret_cast<vy_reb_msg_log_fn>(log)(reb, MSG_SET_SUPERVISOR, kMessageMissingFromConcatenation, length, path);
}

// Host errors of listings and directory making as return codes.
int32_t listing_code(int32_t e, const char *path, int32_t length) {
  switch (e) {
    case 0: return 0;
    case ENOENT: return with_path(RC_XIO_NOT_FOUND, path, length);
    case EACCES: return with_path(RC_XIO_NO_ACCESS, path, length);
    case ENXIO: return RC_XIO_NO_DEVICE;
    case ENOMEM: return RC_NOMEM;
    case ENOTDIR: return RC_XIO_NOT_DIRECTORY;
    case EISDIR:
    case ENAMETOOLONG:
    case kHxNameTooLong: return RC_XIO_PATH_TOO_LONG;
    default: return RC_XIO_HOST_FAILURE;
  }
}

// Opens the paths of the DCB's name from `from` on, skipping those that do
// not exist: 0 with the stream open, ENOENT when none is left, or the
// host's error.
int32_t open_from(DirectoryBlock *d, int32_t from) {
  // path_index moves when a stream opens and not before, so after a failure it still names the
  // last directory opened.
  const PhysicalFiles *pfi = d->lname->pfi;
  for (int32_t i = from; i < pfi->count; ++i) {
    const int32_t rc = hhx_disk_opendir(d, pfi->paths[i], pfi->lengths[i]);
    if (rc == 0) {
      d->path_index = i;
      return 0;
    }
    if (rc != ENOENT) return rc;
  }
  return ENOENT;
}

void close_stream(DirectoryBlock *d) {
  if (d->dir_stream) hx_disk_closedir(d->dir_stream);
  d->dir_stream = nullptr;
}

}  // namespace

namespace zyn::extio {

bool is_dcb(const DirectoryBlock *d) { return d && memcmp(d->eye, kDcbEye, 8) == 0; }

}  // namespace zyn::extio

extern "C" {

// Checks the name's paths and links a new block to the anchor; no stream is opened here, that
// waits for the first wxdnext. A dummy device passes without path checks.
int32_t wxdopen(DirectoryBlock **out, const char *name, REB *reb) {
  if (!out || !name || !reb) return RC_XIO_NULL_ARGUMENT;
  *out = nullptr;
  XioAnchor *a = anchor_of(reb, true);
  if (!a) return RC_NOMEM;
  char upper[8];
  upper8(upper, name);
  LogicalName *e = vx_find_lname(upper, reb, kFindClimb);
  if (!e) return name_not_assigned(upper, RC_XIO_NOT_ASSIGNED);
  if (e->device != kXioDeviceDisk && e->device != kXioDeviceDummy) return RC_XIO_BAD_DEVICE;
  if (e->device == kXioDeviceDisk) {
    const PhysicalFiles *pfi = e->pfi;
    int32_t first = 0;
    while (first < pfi->count && hx_disk_access(pfi->paths[first], pfi->lengths[first], kHxAccessExists) != 0)
      ++first;
    if (first == pfi->count) return with_path(RC_XIO_NOT_FOUND, e->phys, e->phys_len);
    bool found = false;
    // With A missing, B a directory and C a file, A is reported when B is found, C is reported as
    // it comes, and the open succeeds. Before a directory is found, an answer other than ENOENT
    // fails the open, and so does any failure at the last path.
    for (int32_t i = first; i < pfi->count; ++i) {
      const char *p = pfi->paths[i];
      const int32_t n = pfi->lengths[i];
      const int32_t rc = hx_disk_is_dir(p, n);
      if (rc == 0) {
        if (!found)
          for (int32_t j = 0; j < i; ++j) report_missing(reb, pfi->paths[j], pfi->lengths[j]);
        found = true;
        // One directory that may not be searched fails the whole open, even after others were
        // accepted.
        if (hx_disk_access(p, n, kHxAccessExecute) != 0) return with_path(RC_XIO_NO_ACCESS, p, n);
      } else if (found) {
        report_missing(reb, p, n);
      } else if (rc != ENOENT || i == pfi->count - 1) {
        return with_path(RC_XIO_NOT_DIRECTORY, p, n);
      }
    }
  }
  MemoryPool *pool = reb_pool(reb);
  // dir_stream and members are not set below but are tested by later calls, so the block has to
  // start zeroed.
  auto *d = static_cast<DirectoryBlock *>(pool_alloc(pool, sizeof(DirectoryBlock), true));
  if (!d) return RC_NOMEM;
  memcpy(d->eye, kDcbEye, 8);
  d->lname = e;
  d->reb = reb;
  d->pool = pool;
  d->next = a->dirs;
  a->dirs = d;
  ++e->open_count;
  *out = d;
  return 0;
}

// Reads one name a call into the caller's buffer. A null *entry closes any open stream and starts
// over at the first directory; after a read *entry points at name, so passing it back unchanged
// continues the list.
int32_t wxdnext(char **entry, DirectoryBlock *d, char *name, int32_t *name_length, char *file_type, int32_t flags,
                xinfo_rec *info) {
  if (!entry || !is_dcb(d) || !name || !name_length || !file_type) return RC_XIO_NULL_ARGUMENT;
  const PhysicalFiles *pfi = d->lname->pfi;
  if (!*entry) close_stream(d);
  if (!d->dir_stream) {
    const int32_t rc = open_from(d, 0);
    if (rc == ENOENT) return with_path(RC_XIO_NOT_FOUND, d->lname->phys, d->lname->phys_len);
    if (rc != 0) return RC_XIO_HOST_FAILURE;
  }
  memset(file_type, ' ', 8);
  int32_t n = 0;
  for (;;) {
    const int32_t rc = hx_disk_readdir(d->dir_stream, name, kDirNameRoom, &n, flags & kDirNextDotNames);
    if (rc == 0) break;
    if (rc != kHxEndOfFile) return RC_XIO_HOST_FAILURE;
    if (d->path_index + 1 >= pfi->count) return RC_XIO_END_OF_LIST;
    // The next directory of the concatenation; the last stream read stays
    // open when every later one is missing, so a further call ends again.
    void *last = d->dir_stream;
    // The old stream and index are put aside until the next directory is open, so that they can be
    // restored if no later one exists.
    const int32_t at = d->path_index;
    d->dir_stream = nullptr;
    const int32_t next = open_from(d, at + 1);
    if (next == ENOENT) {
      d->dir_stream = last;
      d->path_index = at;
      return RC_XIO_END_OF_LIST;
    }
    hx_disk_closedir(last);
    if (next != 0) return RC_XIO_HOST_FAILURE;
  }
  *entry = name;
  *name_length = n;
  int32_t result = 0;
  if ((flags & kDirNextInfo) && info) {
    // info->phys points into the caller's name buffer, so it holds until the next read overwrites
    // that buffer.
    info->phys = name;
    info->phys_len = n;
    info->recfm = 0;
    info->lrecl = 0;
    memcpy(info->dtype, "DISK    ", 8);
    info->host_code = 16;
    info->omode = 0;
    info->encoding = 0;
    // The name as the host has it joins the directory (escaped, as the
    // physical name is) in its escaped form, so that the facts are the
    // listed file's whatever backslashes its name holds.
    char joined[kHxPathMax + 1], escaped[kHxPathMax + 1];
    char *path = joined;
    int32_t path_n = 0;
    const int32_t escaped_n = hx_escape_path(name, n, escaped);
    if (escaped_n == kHxNameTooLong ||
        hx_build_path(pfi->paths[d->path_index], pfi->lengths[d->path_index], escaped, escaped_n, nullptr, 0, &path,
                      &path_n, nullptr) != 0)
      return RC_XIO_HOST_FAILURE;
    // Missing host facts do not lose the entry: size, date and kind become 0 and the name is still
    // delivered, with RC_XIO_NO_HOST_FACTS.
    if (hxfinfo(nullptr, path, path_n, info, kXinfoSize | kXinfoKind | kXinfoDate) != 0) {
      info->size = 0;
      info->mdate = 0;
      info->kind = 0;
      result = RC_XIO_NO_HOST_FACTS;
    }
  }
  if (flags & (kDirNextType | kDirNextTypeWhole)) {
    char ext[8];
    int32_t ext_n = 8;
    int32_t whole = kHxPathMax;
    if (hx_split_path(name, n, nullptr, nullptr, nullptr, &whole, ext, &ext_n) != 0) {
      // Only an extension longer than its 8-byte buffer makes the split fail.
      return RC_XIO_BAD_TYPE;
    }
    if (ext_n > 0) {
      char type[8];
      // The name is already delivered and the stream is past it, so after this error a further
      // call goes on with the next name.
      if (vx_ext_to_ftype(ext, ext_n, type) < 0) return RC_XIO_BAD_TYPE;
      memcpy(file_type, type, 8);
      // The length shrinks but the buffer keeps the whole name: "data.csv" has n 8 and ext_n 3,
      // giving 4 for "data".
      if (flags & kDirNextType) *name_length = n - ext_n - 1;
    }
  }
  return result;
}

// The members are closed first, while the block they belong to still exists; the loop depends on
// wxmclos taking each closed member off d->members. The block then leaves the anchor's list and
// gives back the open count taken by wxdopen.
int32_t wxdclos(DirectoryBlock *d) {
  if (!is_dcb(d)) return RC_XIO_NULL_ARGUMENT;
  while (d->members) wxmclos(d->members);
  close_stream(d);
  if (XioAnchor *a = anchor_of(d->reb, false)) {
    for (DirectoryBlock **at = &a->dirs; *at; at = &(*at)->next)
      if (*at == d) {
        *at = d->next;
        break;
      }
  }
  --d->lname->open_count;
  // Wiped before the release so that the block no longer passes is_dcb.
  memset(d->eye, 0, 8);
  pool_free(d->pool, d, sizeof *d);
  return 0;
}

// The list holds one item, the directory's physical name, and belongs to the caller, who gives it
// back through wxdinfr.
int32_t wxdinfs(DirectoryBlock *d, xinfo_list **out) {
  if (!is_dcb(d) || !out) return RC_XIO_NULL_ARGUMENT;
  *out = nullptr;
  xinfo_list *list = info_list_new(1);
  if (!list) return RC_NOMEM;
  const LogicalName *e = d->lname;
  if (info_title(list, d->reb) != 0 || info_item(&list->items[0], d->reb, kInfoDirectory, e->phys, e->phys_len) != 0) {
    info_list_free(list);
    return RC_NOMEM;
  }
  *out = list;
  return 0;
}

int32_t wxdinfr(void *, xinfo_list *list) {
  if (!list) return RC_XIO_NULL_ARGUMENT;
  info_list_free(list);
  return 0;
}

// Root, home and parent are tried in that order and the first flag set decides; without one the
// caller's path is listed. The path found is written over the caller's, for home and parent
// without a terminating zero, so the buffer needs room for kHxPathMax bytes and *path_length is
// what counts.
int32_t wxdlist(char *path, int32_t *path_length, void *task, int32_t flags, dir_entry **first, int32_t *count) {
  if (!path || !path_length || !first || !count) return RC_XIO_NULL_ARGUMENT;
  *count = 0;
  *first = nullptr;
  int32_t rc = 0;
  if (flags & kDirListRoot) {
    hx_get_root(path, path_length);
  } else if (flags & kDirListHome) {
    char home[kHxPathMax + 1];
    int32_t n = 0;
    rc = hx_get_userdir(home, &n, task);
    if (rc == -1) return RC_XIO_HOST_FAILURE;
    if (rc != 0) return listing_code(rc, path, *path_length);
    memcpy(path, home, static_cast<size_t>(n));
    *path_length = n;
  } else if (flags & kDirListParent) {
    if (*path_length < 0 || *path_length > kHxPathMax) return RC_XIO_PATH_TOO_LONG;
    char parent[kHxPathMax + 1];
    int32_t n = 0;
    rc = hx_get_parent(path, *path_length, parent, &n, task);
    if (rc == kHxPathIsRoot) return RC_XIO_ROOT_NO_PARENT;
    if (rc == -1) return RC_XIO_HOST_FAILURE;
    // A parent that is the root comes with its own code but is a good result; starting from the
    // root is the case without a parent.
    if (rc != 0 && rc != kHxParentIsRoot) return listing_code(rc, path, *path_length);
    memcpy(path, parent, static_cast<size_t>(n));
    *path_length = n;
  } else if (*path_length < 0 || *path_length > kHxPathMax) {
    return RC_XIO_PATH_TOO_LONG;
  }
  if (flags & kDirListPathOnly) return 0;
  rc = hx_get_list(path, *path_length, task, flags, first, count);
  // Entries listed before memory ran out are freed here, so the caller gets an empty list with
  // RC_NOMEM.
  if (rc == ENOMEM) {
    wxdlstr(*first, task);
    *first = nullptr;
    *count = 0;
    return RC_NOMEM;
  }
  return listing_code(rc, path, *path_length);
}

// name_len + 1 has to be the size the name was allocated with, and task has to lead to the pool
// the listing used. next is read before the entry is freed.
int32_t wxdlstr(dir_entry *first, void *task) {
  MemoryPool *pool = result_pool(task);
  while (first) {
    dir_entry *next = first->next;
    if (first->name) pool_free(pool, first->name, static_cast<uint64_t>(first->name_len) + 1);
    pool_free(pool, first, sizeof *first);
    first = next;
  }
  return 0;
}

// With a name, the directory is made in parent, or in the working directory if parent is empty.
// Without one, parent is the whole path to make. With neither, nothing is made and path gets the
// working directory under RC_XIO_ALREADY_THERE. path must have room for the result and a closing
// zero.
int32_t wxmkdir(char *path, int32_t *path_length, const char *parent, int32_t parent_length, const char *name,
                int32_t name_length, const char *device, void *task) {
  if (!path || !path_length) return RC_XIO_NULL_ARGUMENT;
  char dtype[8];
  if (!device || device[0] == ' ' || device[0] == '\0') {
    memcpy(dtype, "DISK    ", 8);
  } else {
    // Eight characters are read whatever the name's length, so device has to be padded to 8.
    for (int k = 0; k < 8; ++k) dtype[k] = static_cast<char>(toupper(static_cast<unsigned char>(device[k])));
  }
  const int32_t id = vx_devid(dtype);
  if (id <= 0) return RC_XIO_BAD_DEVICE;
  if (id != kXioDeviceDisk) return RC_NOT_AVAILABLE;
  TCB *t = task_of(task);
  REB *context = t ? static_cast<REB *>(t->current_reb) : nullptr;
  char cwd[kHxPathMax + 1];
  const bool named = name && name_length > 0;
  const bool parented = parent && parent_length > 0;
  if (parented && parent_length > kHxPathMax) return with_path(RC_XIO_PATH_TOO_LONG, parent, parent_length);
  if (!named && !parented) {
    int32_t n = kHxPathMax;
    hx_disk_getcwd(cwd, &n);
    if (n <= 0) return RC_XIO_HOST_FAILURE;
    memcpy(path, cwd, static_cast<size_t>(n));
    path[n] = '\0';
    *path_length = n;
    return with_path(RC_XIO_ALREADY_THERE, path, n);
  }
  // The directory the new one goes in, and the path of the new one.
  const char *in = parent;
  int32_t in_n = parent_length;
  char split_dir[kHxPathMax + 1], split_name[kHxPathMax + 1];
  if (!named) {
    if (hxfvalid(parent, parent_length) != 0) return with_path(RC_XIO_BAD_DIRECTORY, parent, parent_length);
    int32_t dn = kHxPathMax, nn = kHxPathMax;
    // The split is wanted for the directory part alone, which the checks below need; the new path
    // itself is copied whole from parent.
    if (const int32_t rc = wxname2(split_name, &nn, parent, parent_length, split_dir, &dn)) return rc;
    in = split_dir;
    in_n = dn;
  } else {
    if (hxfvalid(name, name_length) != 0) return RC_XIO_NO_NAME;
    if (parented && hxfvalid(parent, parent_length) != 0)
      return with_path(RC_XIO_BAD_DIRECTORY, parent, parent_length);
    if (!parented) {
      int32_t n = kHxPathMax;
      hx_disk_getcwd(cwd, &n);
      if (n <= 0) return RC_XIO_HOST_FAILURE;
      in = cwd;
      in_n = n;
    }
  }
  // The containing folder is checked in three steps, existence, being a directory, authority, so
  // that each failure gets its own code before anything is made.
  const int32_t exists = hx_disk_access(in, in_n, kHxAccessExists);
  if (exists != 0) return with_path(exists == kHxNameTooLong || exists == ENAMETOOLONG ? RC_XIO_PATH_TOO_LONG
                                                                                        : RC_XIO_NOT_FOUND,
                                    in, in_n);
  if (hx_disk_is_dir(in, in_n) != 0) return with_path(RC_XIO_NOT_DIRECTORY, in, in_n);
  if (htchauth(in, in_n, 2, context) != 0) return with_path(RC_XIO_NO_ACCESS, in, in_n);
  int32_t n = 0;
  if (named) {
    char *out = path;
    if (hx_build_path(in, in_n, name, name_length, nullptr, 0, &out, &n, task) != 0) return RC_XIO_PATH_TOO_LONG;
  } else {
    // memmove, since path and parent may be the same buffer.
    memmove(path, parent, static_cast<size_t>(parent_length));
    path[parent_length] = '\0';
    n = parent_length;
  }
  *path_length = n;
  // *path_length is already set, so a failure also leaves the caller the path that was tried.
  switch (const int32_t rc = hx_disk_create_dir(path, n)) {
    case 0: return 0;
    case EACCES: return with_path(RC_XIO_NO_ACCESS, path, n);
    case EEXIST:
      // "Already there" only for a real folder of the caller's (or root's):
      // a link to one, or a folder another user made first, would be taken
      // for the caller's own.
      return with_path(hx_disk_own_dir(path, n) == 0 ? RC_XIO_ALREADY_THERE : RC_XIO_EXISTS, path, n);
    case ENAMETOOLONG:
    case kHxNameTooLong: return RC_XIO_PATH_TOO_LONG;
    default: (void)rc; return RC_XIO_HOST_FAILURE;
  }
}

}  // extern "C"

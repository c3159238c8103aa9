// Lock requests, releases and type changes of the lock manager. A request
// is counted within the process first (per-file counters decide whether it
// fits the holders that exist), then the file is opened, or an idle
// descriptor of it reused, and locked against other processes with one
// whole-file record lock per file, or through the DAFS library for paths it
// serves.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kernelhelp_paths.h"
#include "lkmgr_host.h"
#include "lkmgr_internal.h"

namespace {

using namespace zyn::fileext;


constexpr char32_t kHandleDescription[] = U"TK Resource Lock Handle";
static_assert(sizeof kHandleDescription / sizeof(char32_t) - 1 == LKMGR_HANDLE_DESCRIPTION_CHARS);
constexpr char32_t kLockUnsupported[] = U"File lock not supported by the file system; granted without it: %d.";
constexpr char32_t kFileLocksKey[] = U"FILELOCKS";

constexpr bool type_accepted(uint32_t type) {
  switch (type) {
    case 0: case 1: case 2: case 9: case 10: case 17: case 18: case 25: case 26: return true;
    default: return false;
  }
}

// An off switch of the inter-process locks: TK_FILELOCKS beginning with
// "n" or "N", or the registry's FILELOCKS beginning with "N".
bool locks_switched_off(TKHandle *h) {
  const char *env = lkmgr_host().get_env("TK_FILELOCKS");
  if (env && (env[0] == 'n' || env[0] == 'N')) return true;
  char32_t value[4] = {0};
  uint64_t length = sizeof value;
  if (h->registry_read(h, kFileLocksKey, sizeof kFileLocksKey / sizeof(char32_t) - 1, TK_REG_TEXT, value,
                       &length) == TK_OK &&
      length >= sizeof(char32_t) && value[0] == U'N')
    return true;
  return false;
}

void list_remove(DescriptorEntry **head, DescriptorEntry *e) {
  if (e->prev)
    e->prev->next = e->next;
  else
    *head = e->next;
  if (e->next) e->next->prev = e->prev;
  e->next = e->prev = nullptr;
}

void list_push(DescriptorEntry **head, DescriptorEntry *e) {
  e->prev = nullptr;
  e->next = *head;
  if (*head) (*head)->prev = e;
  *head = e;
}

// The status of a failed open, with the error number kept in the request.
TKStatus open_failure(LockRequest *request, int error_number, TKJournal *jnl) {
  request->error_number = error_number;
  switch (error_number) {
    case ENOENT: return LKMGR_E_NOENT;
    case ENOMEM: return LKMGR_E_OS_NOMEM;
    case EACCES: case EROFS: return LKMGR_E_ACCESS;
    case ENOTDIR: case ESTALE: return LKMGR_E_NOTDIR;
    case ENFILE: return LKMGR_E_TOO_MANY_FILES;
    case EMFILE: report_descriptor_limit(jnl); return LKMGR_E_TOO_MANY_FILES;
    case ETXTBSY: return LKMGR_E_OS_REFUSED;
    default: report_os_error(jnl, true, error_number); return LKMGR_E_OS;
  }
}

int dafs_error_number(int32_t result) {
  switch (result) {
    case DAP_E_ACCESS: case DAP_E_PERM: case DAP_E_ROFS: return EACCES;
    case DAP_E_NOMEM: return ENOMEM;
    case DAP_E_BUSY: return ETXTBSY;
    case DAP_E_NOTDIR: return ENOTDIR;
    case DAP_E_NFILE: return ENFILE;
    case DAP_E_NOENT: return ENOENT;
    default: return -1;
  }
}

// The walker's last step through the host table, so that tests can make
// the host answer what it rarely does.
int table_open_at(int folder, const char *name, int flags, mode_t mode) {
  return lkmgr_host().open_at(folder, name, flags, mode);
}
int table_examine(int fd, struct stat *st) { return lkmgr_host().examine_descriptor(fd, st); }
constexpr zyn::kernelhelp::PathCalls kTableCalls = {table_open_at, table_examine};

// What an open learnt of the file its descriptor reached, so that a later
// step needs not ask again (a descriptor's file never changes).
struct Examined {
  bool known = false;
  struct stat st;
};

// Opens the request's file: a descriptor, or -1 with errno (and the
// walker's refusal in *refusal). Every open goes through the path walker
// (include/kernelhelp_paths.h): one that may write never follows a link or
// passes a folder of another user, never writes another user's file, a
// FIFO or a file with a second name in a folder others may write, and makes
// a name that did not exist exclusively (so that an attempt never takes for
// its own, and later removes, a file that another process created in the
// meantime); a private one takes an existing file only when it is the
// caller's own with one name. *created tells whether this open made the
// file; *seen holds the descriptor's examination when the open made one.
int plain_open(const char *path, uint32_t flags, uint32_t permission, bool may_create, bool private_file,
               bool *created, Examined *seen, uint32_t *refusal) {
  zyn::kernelhelp::PathWalk walk;
  const uint32_t rules = (may_create ? zyn::kernelhelp::kPathExpectNew : 0u) |
                         (private_file ? zyn::kernelhelp::kPathPrivate : 0u);
  const int fd = zyn::kernelhelp::path_open(path, static_cast<int>(flags), permission, rules, &walk, &kTableCalls);
  *created = walk.created;
  *refusal = static_cast<uint32_t>(walk.refusal);
  if (fd < 0) {
    errno = walk.error;
    return -1;
  }
  // Standard stream slots stay open across exec.
  if (fd <= 2) lkmgr_host().keep_on_exec(fd);
  if (walk.st.st_nlink != 0) {
    seen->known = true;
    seen->st = walk.st;
  }
  return fd;
}

// Empties the file of a granted request that asked for truncation. Never
// done at the open: a request refused because another process holds the
// file would have destroyed that holder's data. Devices and pipes have
// nothing to empty (EINVAL).
TKStatus truncate_granted(LockHandle *handle, ResourceNode *node, LockRequest *request, TKJournal *jnl) {
  int host_rc;
  do host_rc = lkmgr_host().truncate(handle->entry->descriptor);
  while (host_rc != 0 && errno == EINTR);
  if (host_rc != 0 && errno != EINVAL) return open_failure(request, errno, jnl);
  node->size = 0;
  handle->file->size = 0;
  return TK_OK;
}

}  // namespace

extern "C" {

TKStatus bklkmLockGetIntra(LockHandle *handle, LockRequest *request, uint32_t resource_class, uint32_t type,
                           LockAttempt *attempt) {
  TKStatus rc = bklkmFindLock(handle, request, resource_class, attempt);
  if (rc != TK_OK) return rc;
  LkmgrExtension *lm = handle->owner;
  ResourceNode *node = handle->node;
  const bool cooperative = (type & LKMGR_TYPE_COOPERATIVE) != 0;
  if (node->recorded_type != 0 && ((node->recorded_type & LKMGR_TYPE_COOPERATIVE) != 0) != cooperative) {
    rc = LKMGR_E_COOPERATIVE_MISMATCH;
  } else {
    if (type != LKMGR_TYPE_NONE && !(request->options & LKMGR_OPTION_IGNORE_SWITCHES) &&
        locks_switched_off(lm->header.handle))
      handle->type |= LKMGR_TYPE_NO_OS_LOCK;
    switch (LKMGR_TYPE_BASE(type)) {
      case LKMGR_TYPE_EXCLUSIVE:
        if (node->exclusive)
          rc = LKMGR_E_EXCLUSIVE_HERE;
        else if (node->shared && !cooperative)
          rc = LKMGR_E_SHARED_HERE;
        else
          node->exclusive++;
        break;
      case LKMGR_TYPE_SHARED:
        if (node->exclusive && !cooperative)
          rc = LKMGR_E_EXCLUSIVE_HERE;
        else
          node->shared++;
        break;
      case LKMGR_TYPE_NONE: node->none++; break;
      default: rc = LKMGR_E_TYPE; break;
    }
  }
  if (rc != TK_OK) {
    // A refused request gives its reference back; the last one frees the node.
    node->refs--;
    unlock_mutex(node->mutex);
    if (node->refs == 0) free_node(lm, node);
    handle->node = nullptr;
  }
  // Granted: the node mutex stays held for the inter-process step.
  unlock_mutex(lm->mutex);
  return rc;
}

namespace {

// Lowers the counter of the handle's type. The caller holds the node mutex.
void lower_counter(const LockHandle *handle, ResourceNode *node) {
  if (handle->type & LKMGR_TYPE_SHARED)
    node->shared--;
  else if (handle->type & LKMGR_TYPE_EXCLUSIVE)
    node->exclusive--;
  else
    node->none--;
}

// The inter-process release with both mutexes held (given back here): the
// handle's descriptor goes idle; when no holder is left, every descriptor
// closes, the file goes when asked and the node's reference drops.
TKStatus release_inter_locked(LockHandle *handle, ResourceNode *node, LockRequest *request, TKJournal *jnl) {
  LkmgrExtension *lm = handle->owner;
  if (request) node->remove = (request->open_flags & LKMGR_RELEASE_REMOVE) != 0;
  if (DescriptorEntry *e = handle->entry) {
    list_remove(&node->in_use, e);
    list_push(&node->idle, e);
    handle->entry = nullptr;
  }
  if (handle->file) memset(handle->file, 0, sizeof *handle->file);
  handle->file = nullptr;
  handle->node = nullptr;
  if (node->shared || node->exclusive || node->none) {
    node->refs--;
    unlock_mutex(node->mutex);
    unlock_mutex(lm->mutex);
    return TK_OK;
  }
  TKStatus result = close_idle_entries(lm, node, jnl);
  if (node->remove) {
    if (lkmgr_host().unlink(node->path) != 0) {
      if (request) request->error_number = errno;
      result = LKMGR_E_REMOVE;
    }
    node->remove = 0;
  }
  // The file is no longer held by this process: its lock state starts anew.
  node->os_locked = 0;
  node->recorded_type = 0;
  node->refs--;
  unlock_mutex(node->mutex);
  if (node->refs == 0) free_node(lm, node);
  unlock_mutex(lm->mutex);
  return result;
}

}  // namespace

TKStatus bklkmLockReleaseIntra(LockHandle *handle) {
  ResourceNode *node = handle->node;
  if (!node) return TK_OK;
  lock_mutex(node->mutex);
  lower_counter(handle, node);
  unlock_mutex(node->mutex);
  return TK_OK;
}

TKStatus bklkmLockReleaseInter(LockHandle *handle, LockRequest *request, TKJournal *jnl) {
  if (handle->resource_class != LKMGR_CLASS_FILE) return LKMGR_E_CLASS;
  ResourceNode *node = handle->node;
  if (!node) return TK_OK;
  lock_mutex(handle->owner->mutex);
  lock_mutex(node->mutex);
  return release_inter_locked(handle, node, request, jnl);
}

TKStatus bklkmLockGetInter(LockHandle *handle, LockRequest *request, TKJournal *jnl, const LockAttempt *attempt) {
  LkmgrExtension *lm = handle->owner;
  ResourceNode *node = handle->node;
  const uint32_t type = handle->type;
  const uint32_t flags = request->open_flags;
  const bool dafs_asked = lm->dafs && (flags & LKMGR_OPEN_DAFS);
  bool created = false;
  Examined seen;  // the new descriptor's file, when its open examined it
  TKStatus rc = TK_OK;

  // An idle descriptor of the same flags and permission is reused, but only
  // while the path still names the file it was opened on, and, for an open
  // that may write, only when it is asked for by the same name: another
  // name of the file (a link) is opened and checked as itself.
  const bool may_write = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND));
  const bool path_is_node_file = !(request->options & LKMGR_OPTION_PRIVATE) && attempt->examined &&
                                 (node->inode | node->device) != 0 &&
                                 node->inode == attempt->inode && node->device == attempt->device &&
                                 (attempt->same_name || !may_write);
  DescriptorEntry *entry = nullptr;
  if (path_is_node_file) {
    for (DescriptorEntry *e = node->idle; e; e = e->next) {
      if (e->open_flags != (flags & ~LKMGR_OPEN_DAFS) || e->permission != request->permission) continue;
      if (e->dafs_handle && (flags & O_TRUNC)) continue;
      entry = e;
      break;
    }
  }
  if (entry) {
    if (!entry->dafs_handle && lkmgr_host().rewind(entry->descriptor) != 0) rc = open_failure(request, errno, jnl);
    if (rc == TK_OK) {
      list_remove(&node->idle, entry);
      list_push(&node->in_use, entry);
    }
  } else {
    entry = static_cast<DescriptorEntry *>(pool_zalloc(lm->pool, sizeof(DescriptorEntry)));
    if (!entry) rc = LKMGR_E_NOMEM;
    const bool may_create = !attempt->examined && attempt->examine_error == ENOENT;
    bool opened_by_dafs = false;
    const bool private_file = (request->options & LKMGR_OPTION_PRIVATE) != 0;
    if (rc == TK_OK && dafs_asked && lm->dafs->dap_extensions(DAP_EXT_SERVES_PATH, attempt->path, nullptr) == 0) {
      opened_by_dafs = true;
      // The library opens by path itself: the path walker looks first, by
      // the rules of a writing open here.
      zyn::kernelhelp::PathWalk look;
      if (zyn::kernelhelp::path_check(attempt->path, static_cast<int>(flags & ~LKMGR_OPEN_DAFS),
                                      private_file ? zyn::kernelhelp::kPathPrivate : 0u, &look) != 0) {
        request->refusal = static_cast<uint32_t>(look.refusal);
        rc = open_failure(request, look.error, jnl);
      }
    }
    if (rc == TK_OK && opened_by_dafs) {
      errno = 0;
      uint32_t access = (flags & O_ACCMODE) == O_WRONLY ? DAP_ACCESS_WRITE
                        : (flags & O_ACCMODE) == O_RDWR ? DAP_ACCESS_READ_WRITE
                                                        : DAP_ACCESS_READ;
      if (flags & O_CREAT) access |= DAP_ACCESS_CREATE;
      DapFileHandle fh = nullptr;
      int32_t result = lm->dafs->dap_open_file(nullptr, nullptr, attempt->path, access,
                                               request->permission & ~node->creation_mask, 0, &fh);
      if (result == 0) {
        DapAttributes attributes;
        memset(&attributes, 0, sizeof attributes);
        lm->dafs->dap_get_fattr(fh, DAP_FATTR_WHICH, DAP_FATTR_MASK, &attributes);
        node->size = static_cast<int64_t>(attributes.words[DAP_ATTR_SIZE_WORD]);
        entry->dafs_handle = fh;
        entry->descriptor = 0;
        created = may_create && (flags & O_CREAT);
      } else {
        rc = open_failure(request, dafs_error_number(result), jnl);
      }
    } else if (rc == TK_OK) {
      request->open_flags &= ~LKMGR_OPEN_DAFS;
      // Opened whole: the file is emptied only once its lock is granted.
      int fd = plain_open(attempt->path, request->open_flags & ~static_cast<uint32_t>(O_TRUNC), request->permission,
                          may_create, private_file, &created, &seen, &request->refusal);
      if (fd < 0)
        rc = open_failure(request, errno, jnl);
      else
        entry->descriptor = fd;
    }
    if (rc == TK_OK) {
      entry->open_flags = flags & ~LKMGR_OPEN_DAFS;
      entry->permission = request->permission;
      list_push(&node->in_use, entry);
      if (flags & O_CREAT) {
        struct stat st;
        int examined = opened_by_dafs ? lkmgr_host().examine_path(attempt->path, &st)
                       : seen.known   ? (st = seen.st, 0)
                                      : lkmgr_host().examine_descriptor(entry->descriptor, &st);
        if (examined == 0) {
          node->inode = static_cast<uint64_t>(st.st_ino);
          node->device = static_cast<uint64_t>(st.st_dev);
          node->size = static_cast<int64_t>(st.st_size);
        }
      }
    } else {
      pool_free(lm->pool, entry);
      entry = nullptr;
    }
  }

  if (rc == TK_OK) {
    handle->entry = entry;
    // The locked-file record lives in the handle's own block.
    LockedFile *file = &reinterpret_cast<HandleBlock *>(handle)->file;
    file->descriptor = entry->descriptor;
    file->size = node->size;
    if (entry->dafs_handle) {
      file->dafs_handle = entry->dafs_handle;
      file->dafs = lm->dafs;
    }
    handle->file = file;
  }

  if (rc == TK_OK) {
    const uint32_t base = LKMGR_TYPE_BASE(type);
    if (base == LKMGR_TYPE_NONE || type == (LKMGR_TYPE_COOPERATIVE | LKMGR_TYPE_SHARED) ||
        (type & LKMGR_TYPE_NO_OS_LOCK)) {
      if (!node->os_locked) node->recorded_type = type;
    } else if (node->os_locked && node->recorded_type == type) {
      // Already locked against other processes under this very type.
    } else if (entry->dafs_handle) {
      DafsBinding *d = lm->dafs;
      if (d->dap_lock_range(entry->dafs_handle, 0, -1, DAP_LOCK_TEST_EXCLUSIVE, 0, nullptr, nullptr) != 0)
        rc = LKMGR_E_EXCLUSIVE_ELSEWHERE;
      else if (base == LKMGR_TYPE_EXCLUSIVE &&
               d->dap_lock_range(entry->dafs_handle, 0, -1, DAP_LOCK_TEST_ANY, 0, nullptr, nullptr) != 0)
        rc = LKMGR_E_SHARED_ELSEWHERE;
      else
        d->dap_lock_range(entry->dafs_handle, 0, -1,
                          base == LKMGR_TYPE_EXCLUSIVE ? DAP_LOCK_EXCLUSIVE : DAP_LOCK_SHARED, 0, nullptr, nullptr);
    } else {
      const int fd = entry->descriptor;
      // Type 10 is exclusive within the process and takes a write lock.
      struct flock want;
      memset(&want, 0, sizeof want);
      want.l_type = base == LKMGR_TYPE_EXCLUSIVE ? F_WRLCK : F_RDLCK;
      want.l_whence = SEEK_SET;
      int error_number = 0;
      int holder = 0;
      // The lock is tried first; only a refusal asks the host who holds the
      // file, which decides between a conflicting holder and another refusal.
      if (lkmgr_host().set_lock(fd, &want) != 0) {
        error_number = errno;
        if (error_number == EAGAIN || error_number == EACCES) {
          struct flock query;
          memset(&query, 0, sizeof query);
          query.l_type = F_WRLCK;
          query.l_whence = SEEK_SET;
          if (lkmgr_host().query_lock(fd, &query) == 0 && query.l_type != F_UNLCK) {
            holder = query.l_pid;
            if (query.l_type == F_WRLCK)
              rc = LKMGR_E_EXCLUSIVE_ELSEWHERE;
            else if (base == LKMGR_TYPE_EXCLUSIVE)
              rc = LKMGR_E_SHARED_ELSEWHERE;
            if (rc != TK_OK) {
              request->error_number = EAGAIN;
              request->holder_pid = holder;
            }
          }
        }
      } else {
        struct stat by_fd, by_path;
        if (seen.known) by_fd = seen.st;
        if ((!seen.known && lkmgr_host().examine_descriptor(fd, &by_fd) != 0) ||
            lkmgr_host().examine_path(attempt->path, &by_path) != 0 || by_fd.st_dev != by_path.st_dev ||
            by_fd.st_ino != by_path.st_ino) {
          // The path names another file than the one locked: give the lock back.
          struct flock undo;
          memset(&undo, 0, sizeof undo);
          undo.l_type = F_UNLCK;
          undo.l_whence = SEEK_SET;
          lkmgr_host().set_lock(fd, &undo);
          error_number = EAGAIN;
        } else {
          node->os_locked = 1;
          node->recorded_type = type;
        }
      }
      if (rc != TK_OK) {
        // A conflicting holder was found.
      } else if (error_number == EOPNOTSUPP || error_number == EROFS || error_number == EINVAL) {
        // A file system without record locks: granted and deemed locked, with a warning.
        if (jnl)
          tklMessageToJnl(jnl, LKMGR_REPORT_LEVEL, kLockUnsupported, sizeof kLockUnsupported / sizeof(char32_t) - 1,
                          error_number);
        node->os_locked = 1;
        node->recorded_type = type;
      } else if (error_number != 0) {
        request->error_number = error_number;
        request->holder_pid = holder;
        if (!(request->options & LKMGR_OPTION_GRANT_UNLOCKED)) rc = LKMGR_E_OS_REFUSED;
      }
    }
  }
  if (rc == TK_OK && (flags & O_TRUNC) && !entry->dafs_handle) rc = truncate_granted(handle, node, request, jnl);
  unlock_mutex(node->mutex);

  if (rc != TK_OK) {
    // Undo the counter and the open; a file this attempt created goes with
    // it unless another holder of it remains.
    bklkmLockReleaseIntra(handle);
    lock_mutex(node->mutex);
    const bool others = node->shared || node->exclusive || node->none;
    unlock_mutex(node->mutex);
    LockRequest cleanup;
    memset(&cleanup, 0, sizeof cleanup);
    cleanup.open_flags = created && !others ? LKMGR_RELEASE_REMOVE : 0;
    bklkmLockReleaseInter(handle, &cleanup, jnl);
  }
  return rc;
}

LockHandle *lkmgrlockget(LkmgrExtension *lm, LockRequest *request, uint32_t resource_class, uint32_t type,
                         TKJournal *jnl, TKStatus *status) {
  TKStatus rc = TK_OK;
  if (!type_accepted(type))
    rc = LKMGR_E_TYPE;
  else if (resource_class != LKMGR_CLASS_FILE)
    rc = LKMGR_E_CLASS;
  else if (!request)
    rc = LKMGR_E_NO_REQUEST;
  LockHandle *handle = nullptr;
  if (rc == TK_OK && lm) {
    handle = static_cast<LockHandle *>(pool_zalloc(lm->pool, sizeof(HandleBlock)));
    if (!handle) rc = LKMGR_E_NOMEM;
  } else if (rc == TK_OK) {
    rc = LKMGR_E_NO_HANDLE;
  }
  if (rc == TK_OK) {
    handle->tag = TK_TAG;
    memcpy(handle->description_text, kHandleDescription, sizeof kHandleDescription);
    handle->description = handle->description_text;
    handle->owner = lm;
    handle->owner_again = lm;
    handle->pool = lm->pool;
    handle->type = type;
    handle->resource_class = resource_class;
    LockAttempt attempt;
    rc = bklkmLockGetIntra(handle, request, resource_class, type, &attempt);
    if (rc == TK_OK) rc = bklkmLockGetInter(handle, request, jnl, &attempt);
    if (rc != TK_OK) {
      pool_free(lm->pool, handle);
      handle = nullptr;
    }
  }
  if (status) *status = rc;
  return handle;
}

TKStatus lkmgrlockrelease(LockHandle *handle, LockRequest *request, TKJournal *jnl) {
  if (!handle) return LKMGR_E_NO_HANDLE;
  // The intra- and inter-process releases under one hold of both mutexes.
  TKStatus result = TK_OK;
  ResourceNode *node = handle->node;
  if (handle->resource_class != LKMGR_CLASS_FILE) {
    result = LKMGR_E_CLASS;
  } else if (node) {
    lock_mutex(handle->owner->mutex);
    lock_mutex(node->mutex);
    lower_counter(handle, node);
    result = release_inter_locked(handle, node, request, jnl);
  }
  pool_free(handle->pool, handle);
  return result;
}

TKStatus bklkmLockChangeType(LockHandle *handle, LockRequest *request, uint32_t new_type, TKJournal *jnl) {
  if (new_type == LKMGR_TYPE_NONE || handle->type == LKMGR_TYPE_NONE) return LKMGR_E_CHANGE_NONE;
  if (handle->type == new_type && handle->node) return TK_OK;
  if (!request) return LKMGR_E_NO_REQUEST;
  bklkmLockReleaseIntra(handle);
  TKStatus rc = bklkmLockReleaseInter(handle, request, jnl);
  handle->type = new_type;
  // Whatever happens below, the handle holds no node until a lock succeeds,
  // so a later release of it cannot count a holder twice.
  LockAttempt attempt;
  TKStatus again = bklkmLockGetIntra(handle, request, handle->resource_class, new_type, &attempt);
  if (again == TK_OK) again = bklkmLockGetInter(handle, request, jnl, &attempt);
  return rc != TK_OK ? rc : again;
}

TKStatus lkmgrlockchange(LockHandle *handle, LockRequest *request, uint32_t new_type, TKJournal *jnl) {
  if (!handle) return LKMGR_E_NO_HANDLE;
  if (new_type != LKMGR_TYPE_NONE && new_type != LKMGR_TYPE_SHARED && new_type != LKMGR_TYPE_EXCLUSIVE)
    return LKMGR_E_TYPE;
  return bklkmLockChangeType(handle, request, new_type, jnl);
}

}  // extern "C"

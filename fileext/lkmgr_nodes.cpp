// The lock manager's file nodes: finding or making the node of the file a
// request names (path taken one byte per character, examined, matched
// by device and inode), freeing a node whose last reference went, and
// closing a node's idle descriptors.
#include <sys/resource.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "lkmgr_host.h"
#include "lkmgr_index.h"
#include "lkmgr_internal.h"

namespace zyn::fileext {

namespace {

constexpr char32_t kOpenError[] = U"OS Error opening file: %d.";
constexpr char32_t kCloseError[] = U"OS Error closing file: %d.";
// Every file the process holds locked keeps a descriptor open (closing any
// descriptor of a file would drop its record lock), so the process's
// descriptor limit bounds how many files it can hold locked.
constexpr char32_t kDescriptorLimit[] =
    U"Lock refused: the process has as many files open as its descriptor limit (ulimit -n) of %d allows; "
    U"each file it holds locked keeps one open.";

template <size_t N>
constexpr uint64_t length_of(const char32_t (&)[N]) {
  return N - 1;
}

// The native form of the request's path: each character one byte of the
// same value, so that a path given as bytes (the supervisor's, fxfil's)
// comes back byte for byte whatever the session's encoding. A character
// above 0xFF, or a zero character, names no host file: EILSEQ.
bool native_path(const LockRequest *request, LockAttempt *attempt) {
  const uint64_t n = static_cast<uint64_t>(request->path_length);
  for (uint64_t i = 0; i < n; ++i) {
    const char32_t c = request->path[i];
    if (c == 0 || c > 0xFF) return false;
    attempt->path[i] = static_cast<char>(static_cast<unsigned char>(c));
  }
  attempt->path[n] = '\0';
  attempt->path_length = n;
  return true;
}

// Whether a node stands for the file the attempt examined. A node made for
// a path that could not be examined is matched by its path bytes; any other
// by device and inode, so that one file reached by two paths is one node.
bool node_matches(const ResourceNode *node, uint32_t resource_class, const char *path, uint64_t length,
                  const LockAttempt &attempt) {
  if (node->resource_class != resource_class) return false;
  const bool node_examined = node->inode != 0 || node->device != 0;
  if (attempt.examined && node_examined) return node->inode == attempt.inode && node->device == attempt.device;
  if (node_examined) return false;
  return node->path_length == length && memcmp(node->path, path, length) == 0;
}

}  // namespace

void report_os_error(TKJournal *jnl, bool opening, int error_number) {
  if (!jnl) return;
  if (opening)
    tklMessageToJnl(jnl, LKMGR_REPORT_LEVEL, kOpenError, length_of(kOpenError), error_number);
  else
    tklMessageToJnl(jnl, LKMGR_REPORT_LEVEL, kCloseError, length_of(kCloseError), error_number);
}

void report_descriptor_limit(TKJournal *jnl) {
  if (!jnl) return;
  struct rlimit limit {};
  const int most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(INT_MAX)
                       ? static_cast<int>(limit.rlim_cur)
                       : INT_MAX;
  tklMessageToJnl(jnl, LKMGR_REPORT_LEVEL, kDescriptorLimit, length_of(kDescriptorLimit), most);
}

void free_node(LkmgrExtension *lm, ResourceNode *node) {
  node_index(lm)->remove(node);
  if (node->prev)
    node->prev->next = node->next;
  else
    lm->nodes = node->next;
  if (node->next) node->next->prev = node->prev;
  pool_free(lm->pool, node->path);
  // A few records are kept with their mutexes for the next files.
  if (lm->spare_count < kSpareNodes && node->mutex) {
    TKMutex *mutex = node->mutex;
    memset(node, 0, sizeof *node);
    node->mutex = mutex;
    node->next = lm->spare_nodes;
    lm->spare_nodes = node;
    lm->spare_count++;
    return;
  }
  if (node->mutex) node->mutex->release(node->mutex);
  pool_free(lm->pool, node);
}

TKStatus close_idle_entries(LkmgrExtension *lm, ResourceNode *node, TKJournal *jnl) {
  TKStatus result = TK_OK;
  while (DescriptorEntry *e = node->idle) {
    node->idle = e->next;
    int rc;
    if (e->dafs_handle && lm->dafs) {
      rc = lm->dafs->dap_close_file(e->dafs_handle) == 0 ? 0 : -1;
    } else {
      rc = lkmgr_host().close(e->descriptor);
    }
    if (rc == -1) {
      report_os_error(jnl, false, errno);
      result = LKMGR_E_OS;
    }
    pool_free(lm->pool, e);
  }
  return result;
}

bool lkmgr_node_sane(const ResourceNode *node) {
  if (!node || !node->mutex || !node->path) return false;
  if (uint64_t{node->shared} + node->exclusive + node->none > node->refs) return false;
  if (node->shared + node->exclusive + node->none == 0 && node->in_use) return false;
  for (const DescriptorEntry *e = node->in_use; e; e = e->next)
    if (e->next && e->next->prev != e) return false;
  for (const DescriptorEntry *e = node->idle; e; e = e->next)
    if (e->next && e->next->prev != e) return false;
  return true;
}

}  // namespace zyn::fileext

using namespace zyn::fileext;


extern "C" TKStatus bklkmFindLock(LockHandle *handle, LockRequest *request, uint32_t resource_class,
                                  LockAttempt *attempt) {
  if (resource_class != LKMGR_CLASS_FILE) return LKMGR_E_CLASS;
  if (!request) return LKMGR_E_NO_REQUEST;
  request->error_number = 0;
  request->holder_pid = 0;
  request->refusal = 0;
  // The length is bounded before it sizes the conversion buffer.
  if (request->path_length < 0 || request->path_length > kMaxPathChars ||
      (!request->path && request->path_length > 0)) {
    request->error_number = request->path_length > kMaxPathChars ? ENAMETOOLONG : EINVAL;
    return LKMGR_E_OS;
  }
  LkmgrExtension *lm = handle->owner;
  if (!native_path(request, attempt)) {
    request->error_number = EILSEQ;
    return LKMGR_E_OS;
  }
  const char *path = attempt->path;
  const uint64_t length = attempt->path_length;

  struct stat st;
  if (lkmgr_host().examine_path(path, &st) == 0) {
    attempt->examined = true;
    attempt->inode = static_cast<uint64_t>(st.st_ino);
    attempt->device = static_cast<uint64_t>(st.st_dev);
    attempt->size = static_cast<int64_t>(st.st_size);
  } else {
    attempt->examined = false;
    attempt->examine_error = errno;
  }

  lock_mutex(lm->mutex);
  // Only the nodes the index names are locked and compared, newest first.
  NodeIndex *index = node_index(lm);
  thread_local std::vector<ResourceNode *> candidates;
  index->candidates({path, length}, attempt->examined, attempt->device, attempt->inode, &candidates);
  ResourceNode *found = nullptr;
  for (ResourceNode *node : candidates) {
    if (found) break;
    lock_mutex(node->mutex);
    index->settle(node);
    if (node_matches(node, resource_class, path, length, *attempt)) {
      found = node;
      node->size = attempt->size;
      node->refs++;
    } else {
      unlock_mutex(node->mutex);
    }
  }
  if (found) {
    attempt->same_name = found->path_length == length && memcmp(found->path, path, length) == 0;
    handle->node = found;
    return TK_OK;  // both mutexes stay held for the intra-process step
  }

  // The node keeps its own copy of the path.
  char *copy = static_cast<char *>(lm->pool->allocate(lm->pool, length + 1, 0));
  if (copy) memcpy(copy, path, length + 1);
  attempt->same_name = true;
  ResourceNode *node = lm->spare_nodes;
  if (node) {
    lm->spare_nodes = node->next;
    lm->spare_count--;
    node->next = nullptr;
  } else {
    node = static_cast<ResourceNode *>(pool_zalloc(lm->pool, sizeof(ResourceNode)));
    TKMutexAttr mattr;
    memset(&mattr, 0, sizeof mattr);
    TKHandle *h = lm->header.handle;
    if (node) node->mutex = h->create_mutex(h, &mattr, nullptr, nullptr);
  }
  if (!copy || !node || !node->mutex) {
    if (node && node->mutex) {
      node->next = lm->spare_nodes;
      lm->spare_nodes = node;
      lm->spare_count++;
    } else {
      pool_free(lm->pool, node);
    }
    unlock_mutex(lm->mutex);
    pool_free(lm->pool, copy);
    return LKMGR_E_NOMEM;
  }
  node->resource_class = resource_class;
  node->path = copy;
  node->path_length = length;
  node->inode = attempt->inode;
  node->device = attempt->device;
  node->size = attempt->size;
  node->existed = attempt->examined || attempt->examine_error != ENOENT;
  if (lm->dafs && (request->open_flags & LKMGR_OPEN_DAFS))
    node->creation_mask = __atomic_load_n(&lm->header.handle->umask, __ATOMIC_ACQUIRE);
  index->add(node);
  node->next = lm->nodes;
  if (lm->nodes) lm->nodes->prev = node;
  lm->nodes = node;
  node->refs = 1;
  handle->node = node;
  lock_mutex(node->mutex);
  return TK_OK;  // both mutexes stay held for the intra-process step
}

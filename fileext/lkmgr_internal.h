// Private to the lock manager: the steps of a lock request and a release,
// the per-request facts they hand each other, and the small helpers they
// share. The records themselves are in include/fileext_lkmgr.h.
#pragma once
#include <sys/stat.h>

#include <atomic>

#include "kernelhelp.h"
#include "kernelhelp_paths.h"
#include "fileext_lkmgr.h"
#include "rc_lkmgr.h"

namespace zyn::fileext {

// Paths longer than this (in characters) are refused before any buffer is sized.
constexpr int64_t kMaxPathChars = 1024;

// What the node search learnt about the path, for the steps after it: the
// native path the request names (the steps open that name, whichever name
// the node was made for) and what examining it showed.
struct LockAttempt {
  char path[kMaxPathChars + 1];  // one byte per character, NUL-terminated
  uint64_t path_length = 0;
  bool same_name = false;  // the node was made for these very bytes
  bool examined = false;   // the path could be examined
  int examine_error = 0;   // errno of a failed examination
  uint64_t inode = 0;
  uint64_t device = 0;
  int64_t size = 0;
};
// Node records (with their mutexes) kept for reuse after their file's last holder went.
constexpr uint64_t kSpareNodes = 8;

inline void lock_mutex(TKMutex *m) { m->lock(m, 1, 1); }
inline void unlock_mutex(TKMutex *m) { m->unlock(m); }

inline void *pool_zalloc(TKPool *pool, uint64_t size) { return pool->allocate(pool, size, TK_ALLOC_ZERO); }
inline void pool_free(TKPool *pool, void *block) {
  if (block) pool->free(pool, block, 0);
}

// Takes a node out of the instance's list and frees it with its path and
// mutex. The caller holds the manager mutex and no handle points at it.
void free_node(LkmgrExtension *lm, ResourceNode *node);

// The folder of the last file the instance opened, kept for the next open
// in the same folder (the walk of a path is most of a fresh lock's system
// calls). Lock requests of different files run at once, so it is taken
// with try_take: a request that finds it busy walks its path. Given up when
// the instance holds no file, so that no file system stays busy for it.
struct KeptFolder {
  std::atomic<bool> busy;
  zyn::kernelhelp::PathFolderCache cache;  // zero-filled: empty

  bool try_take() { return !busy.exchange(true, std::memory_order_acquire); }
  void give_back() { busy.store(false, std::memory_order_release); }
};
KeptFolder *kept_folder(LkmgrExtension *lm);

// A handle's block: the handle, then the slot of its locked-file record.
struct HandleBlock {
  LockHandle handle;
  LockedFile file;
};

// Closes every idle descriptor of a node; LKMGR_E_OS (journaled) when a
// close failed, else 0.
TKStatus close_idle_entries(LkmgrExtension *lm, ResourceNode *node, TKJournal *jnl);

// Writes "OS Error ... file: %d." with the error number to the journal.
void report_os_error(TKJournal *jnl, bool opening, int error_number);
// Journals that the process's descriptor limit refused a lock (EMFILE).
void report_descriptor_limit(TKJournal *jnl);

// The invariants of a node that hold whenever its mutex is free.
bool lkmgr_node_sane(const ResourceNode *node);

}  // namespace zyn::fileext

extern "C" {

// Finds or makes the node of the request's file and takes a reference on
// it. On success it returns with the manager mutex and the node's mutex
// held, for the intra-process step that follows.
TKStatus bklkmFindLock(LockHandle *handle, LockRequest *request, uint32_t resource_class,
                       zyn::fileext::LockAttempt *attempt);
// The intra-process step; when it grants, it returns with the node mutex
// held, which the inter-process step then gives back.
TKStatus bklkmLockGetIntra(LockHandle *handle, LockRequest *request, uint32_t resource_class, uint32_t type,
                           zyn::fileext::LockAttempt *attempt);
TKStatus bklkmLockGetInter(LockHandle *handle, LockRequest *request, TKJournal *jnl,
                           const zyn::fileext::LockAttempt *attempt);
TKStatus bklkmLockReleaseIntra(LockHandle *handle);
TKStatus bklkmLockReleaseInter(LockHandle *handle, LockRequest *request, TKJournal *jnl);
TKStatus bklkmLockChangeType(LockHandle *handle, LockRequest *request, uint32_t new_type, TKJournal *jnl);
// The DAFS probe of the create entry: the binding, or null when the library
// or any of its routines is missing.
DafsBinding *bklkm(TKPool *pool);

}  // extern "C"

// The lock manager `lkmgr` as its clients see it: the extension instance,
// the request record, the lock handle and the locked-file record (shared by
// the supervisor's disk layers, `fxfil` and `lkmgr`), and the manager's own
// per-file records, with every position pinned.
//
// Instance layout. The kernel fixes words 0-6 of every extension instance
// (tag, own word, kernel release, required version, version, kernel handle,
// destroy). The lock manager's own word 1 points to its description text;
// from word 7 on the private state comes first (pool, node list, manager
// mutex, the 24-character description) and the three lock operations follow
// it at words 22, 23 and 24, then the transcoding pipeline and the DAFS
// binding, and last a cache of freed node records. Callers reach the operations by these named fields, never by
// counting from the header: "the first operation after the header" means
// `lkmgrlockget` at word 22. docs/decisions.md records the choice.
//
// 32-bit fields that share a word sit at the lower byte offset, the same
// place on both byte orders.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fileext_lkmgr_dafs.h"
#include "nls.h"
#include "qkrn.h"

// ---- Lock types, classes, options ------------------------------------------
#define LKMGR_TYPE_NONE 0u
#define LKMGR_TYPE_SHARED 1u
#define LKMGR_TYPE_EXCLUSIVE 2u
#define LKMGR_TYPE_COOPERATIVE 8u  // shared and exclusive holders within the process coexist
#define LKMGR_TYPE_NO_OS_LOCK 16u  // counted within the process; no lock against other processes
#define LKMGR_TYPE_BASE(t) ((t) & ~(LKMGR_TYPE_COOPERATIVE | LKMGR_TYPE_NO_OS_LOCK))

#define LKMGR_CLASS_FILE 1u

// LockRequest::open_flags: asks for the DAFS path on a lock request.
#define LKMGR_OPEN_DAFS 0x80000000u
// LockRequest::open_flags read as release flags: remove the file when its last holder goes.
#define LKMGR_RELEASE_REMOVE 0x1u

// LockRequest::options.
#define LKMGR_OPTION_GRANT_UNLOCKED 0x4u   // the host refused the lock: grant without it
#define LKMGR_OPTION_IGNORE_SWITCHES 0x20u // ignore TK_FILELOCKS and the registry's FILELOCKS
#define LKMGR_OPTION_PRIVATE 0x40u         // the caller's alone: no link at the name, an existing file must be the caller's regular file with one name

// Journal level of the manager's reports.
#define LKMGR_REPORT_LEVEL 4

struct LkmgrExtension;
struct LockHandle;
struct ResourceNode;
struct DescriptorEntry;
struct DafsBinding;

// The caller's record (40 bytes); the same form serves lock, release and
// change. The manager writes only error_number, holder_pid and refusal (all
// cleared at the start of every lock request) and clears LKMGR_OPEN_DAFS in
// open_flags before a plain open.
struct LockRequest {
  const char32_t *path;  // kernel text
  int64_t path_length;   // characters
  uint32_t permission;   // permission bits for a created file
  uint32_t open_flags;   // host open flags; release flags on release and change
  uint32_t options;      // LKMGR_OPTION_*
  int32_t error_number;  // out: host error of a failed open or refused lock
  int32_t holder_pid;    // out: process the lock query named for a conflicting lock
  uint32_t refusal;      // out: why the path walker refused the path (zyn::kernelhelp::PathRefusal), 0 when it did not
};

// What the caller uses: the descriptor is the first word. Freed at release.
struct LockedFile {
  int32_t descriptor;           // 0 for a file opened through DAFS
  uint32_t reserved4;
  int64_t size;                 // file size known at lock time
  DapFileHandle dafs_handle;    // DAFS opens only
  DafsBinding *dafs;            // DAFS opens only
};

typedef LockHandle *(*LkmgrLockGetOp)(LkmgrExtension *lm, LockRequest *request, uint32_t resource_class,
                                      uint32_t type, TKJournal *jnl, TKStatus *status);
typedef TKStatus (*LkmgrLockReleaseOp)(LockHandle *handle, LockRequest *request, TKJournal *jnl);
typedef TKStatus (*LkmgrLockChangeOp)(LockHandle *handle, LockRequest *request, uint32_t new_type,
                                      TKJournal *jnl);

#define LKMGR_DESCRIPTION_CHARS 24
#define LKMGR_HANDLE_DESCRIPTION_CHARS 23

// The instance: one per kernel (the loader counts its references), from the
// extension's own pool. Everything after creation is read-only except the
// node list, which the manager mutex guards.
struct LkmgrExtension {
  TKInstance header;                // header.own: &description[0]; header.destroy: lkmgrdestroy
  TKPool *pool;                     // "lkmgr pool": instance, nodes, entries, handles
  ResourceNode *nodes;              // newest first
  TKMutex *mutex;                   // "LKMGR Lock Mutex": taken before any node mutex
  char32_t description[LKMGR_DESCRIPTION_CHARS];  // "TK Resource Lock Manager", not terminated
  LkmgrLockGetOp lkmgrlockget;      // word 22
  LkmgrLockReleaseOp lkmgrlockrelease;
  LkmgrLockChangeOp lkmgrlockchange;
  TranscodePipeline *to_session;    // kernel text -> the session encoding
  DafsBinding *dafs;                // null when DAFS is off
  ResourceNode *spare_nodes;        // freed node records kept with their mutexes (manager mutex)
  uint64_t spare_count;
};

// One granted request, zero-filled from the instance's pool.
struct LockHandle {
  uint32_t tag;                     // TK_TAG
  uint32_t reserved4;
  const char32_t *description;      // &description_text[0]
  char32_t description_text[LKMGR_HANDLE_DESCRIPTION_CHARS + 1];  // "TK Resource Lock Handle", 0
  LockedFile *file;
  LkmgrExtension *owner;
  LkmgrExtension *owner_again;
  TKPool *pool;
  ResourceNode *node;               // null once a failed change left the handle holding nothing
  uint32_t type;                    // with LKMGR_TYPE_NO_OS_LOCK added when an off switch applied
  uint32_t resource_class;
  DescriptorEntry *entry;
};

// One cached open of a file, on its node's in-use or idle list.
struct DescriptorEntry {
  DescriptorEntry *next;
  DescriptorEntry *prev;
  int32_t descriptor;
  uint32_t open_flags;
  uint32_t permission;
  uint32_t reserved20;
  DapFileHandle dafs_handle;        // DAFS opens only
};

// One distinct file locked by the process. Invariants (lkmgr_node_sane):
// refs equals the handles pointing here; shared + exclusive + none equals
// the granted handles; descriptors close only when all three counters are 0.
// The node mutex guards everything here; list links change under the
// manager mutex.
struct ResourceNode {
  ResourceNode *next;
  ResourceNode *prev;
  TKMutex *mutex;                   // unnamed
  uint32_t shared;
  uint32_t exclusive;
  uint32_t none;
  uint32_t refs;
  uint32_t recorded_type;           // type of the inter-process lock, or of the latest request needing none
  uint32_t resource_class;
  char *path;                       // native path, one byte per character, zero-ended, owned
  uint64_t path_length;             // bytes
  uint64_t inode;                   // 0 with device 0: the path could not be examined
  uint64_t device;
  int64_t size;
  DescriptorEntry *in_use;
  DescriptorEntry *idle;
  uint8_t remove;                   // remove the file when the last holder goes
  uint8_t os_locked;                // an inter-process lock is taken or deemed taken
  uint8_t existed;                  // the path existed (or could not be examined for another reason)
  uint8_t reserved99;
  uint32_t creation_mask;           // for DAFS requests
};

// The DAFS client library, bound at creation when it is present.
struct DafsBinding {
  void *library;
  DapOpenFileFn dap_open_file;
  DapCloseFileFn dap_close_file;
  DapAsyncReadFn dap_async_read;
  DapIoWaitFn dap_io_wait;
  DapReadFn dap_read;
  DapWriteFn dap_write;
  DapLockRangeFn dap_lock_range;
  DapUnlockRangeFn dap_unlock_range;
  DapRegisterMemFn dap_register_mem;
  DapDeregisterMemFn dap_deregister_mem;
  DapSetFattrFn dap_set_fattr;
  DapGetFattrFn dap_get_fattr;
  DapExtensionsFn dap_extensions;
  DapHostkeyCallbackFn dap_ntap_auth_hostkey_callback;
  DapAuthCallbackFn dap_auth_callback;
};

extern "C" {

// The create entry: the instance, or null (reported to `jnl` when given).
QKRN_EXPORT LkmgrExtension *lkmgr(TKHandle *h, TKJournal *jnl);
// Closes the DAFS library, releases the mutex and the pool (which frees the
// instance and every node still held). 0.
TKStatus lkmgrdestroy(LkmgrExtension *lm);
// Store 3, 1, 1; 0.
TKStatus lkmgrgetreqversion(LkmgrExtension *lm, uint64_t *major, uint64_t *minor, uint64_t *level);
TKStatus lkmgrgetversion(LkmgrExtension *lm, uint64_t *major, uint64_t *minor, uint64_t *level);

// Opens and locks the file the request names; the handle, or null with the
// code in *status.
LockHandle *lkmgrlockget(LkmgrExtension *lm, LockRequest *request, uint32_t resource_class, uint32_t type,
                         TKJournal *jnl, TKStatus *status);
// Unlocks; closes the file's descriptors when its last holder goes (and
// removes it when asked). The handle is freed unless it is null.
TKStatus lkmgrlockrelease(LockHandle *handle, LockRequest *request, TKJournal *jnl);
// Changes a handle's type to 0, 1 or 2 by releasing and locking again.
TKStatus lkmgrlockchange(LockHandle *handle, LockRequest *request, uint32_t new_type, TKJournal *jnl);

// The file-creation mask kept in the kernel handle; tkzsumask sets the
// process mask, stores it there and returns it.
QKRN_EXPORT uint32_t tkzumask(void);
QKRN_EXPORT uint32_t tkzsumask(uint32_t mask);

}  // extern "C"

// ---- Layout -----------------------------------------------------------------
#define LKMGR_WORD(T, f, n) static_assert(offsetof(T, f) == (n) * 8, #T "." #f " is word " #n)
#define LKMGR_BYTE(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f " is at byte " #n)

LKMGR_BYTE(LockRequest, path_length, 8);
LKMGR_BYTE(LockRequest, permission, 16);
LKMGR_BYTE(LockRequest, open_flags, 20);
LKMGR_BYTE(LockRequest, options, 24);
LKMGR_BYTE(LockRequest, error_number, 28);
LKMGR_BYTE(LockRequest, holder_pid, 32);
LKMGR_BYTE(LockRequest, refusal, 36);
static_assert(sizeof(LockRequest) == 40);

LKMGR_BYTE(LockedFile, descriptor, 0);
LKMGR_WORD(LockedFile, size, 1);
LKMGR_WORD(LockedFile, dafs_handle, 2);
LKMGR_WORD(LockedFile, dafs, 3);
static_assert(sizeof(LockedFile) == 4 * 8);

LKMGR_WORD(LkmgrExtension, header.own, 1);
LKMGR_WORD(LkmgrExtension, header.release, 2);
LKMGR_WORD(LkmgrExtension, header.req_version, 3);
LKMGR_WORD(LkmgrExtension, header.version, 4);
LKMGR_WORD(LkmgrExtension, header.handle, 5);
LKMGR_WORD(LkmgrExtension, header.destroy, 6);
LKMGR_WORD(LkmgrExtension, pool, 7);
LKMGR_WORD(LkmgrExtension, nodes, 8);
LKMGR_WORD(LkmgrExtension, mutex, 9);
LKMGR_WORD(LkmgrExtension, description, 10);
LKMGR_WORD(LkmgrExtension, lkmgrlockget, 22);
LKMGR_WORD(LkmgrExtension, lkmgrlockrelease, 23);
LKMGR_WORD(LkmgrExtension, lkmgrlockchange, 24);
LKMGR_WORD(LkmgrExtension, to_session, 25);
LKMGR_WORD(LkmgrExtension, dafs, 26);
LKMGR_WORD(LkmgrExtension, spare_nodes, 27);
static_assert(sizeof(LkmgrExtension) == 29 * 8);

LKMGR_WORD(LockHandle, description, 1);
LKMGR_WORD(LockHandle, description_text, 2);
LKMGR_WORD(LockHandle, file, 14);
LKMGR_WORD(LockHandle, owner, 15);
LKMGR_WORD(LockHandle, owner_again, 16);
LKMGR_WORD(LockHandle, pool, 17);
LKMGR_WORD(LockHandle, node, 18);
LKMGR_WORD(LockHandle, type, 19);
LKMGR_BYTE(LockHandle, resource_class, 156);
LKMGR_WORD(LockHandle, entry, 20);
static_assert(sizeof(LockHandle) == 21 * 8);

LKMGR_WORD(DescriptorEntry, descriptor, 2);
LKMGR_BYTE(DescriptorEntry, open_flags, 20);
LKMGR_BYTE(DescriptorEntry, permission, 24);
LKMGR_WORD(DescriptorEntry, dafs_handle, 4);
static_assert(sizeof(DescriptorEntry) == 5 * 8);

LKMGR_WORD(ResourceNode, mutex, 2);
LKMGR_WORD(ResourceNode, shared, 3);
LKMGR_BYTE(ResourceNode, exclusive, 28);
LKMGR_WORD(ResourceNode, none, 4);
LKMGR_BYTE(ResourceNode, refs, 36);
LKMGR_WORD(ResourceNode, recorded_type, 5);
LKMGR_BYTE(ResourceNode, resource_class, 44);
LKMGR_WORD(ResourceNode, path, 6);
LKMGR_WORD(ResourceNode, path_length, 7);
LKMGR_WORD(ResourceNode, inode, 8);
LKMGR_WORD(ResourceNode, device, 9);
LKMGR_WORD(ResourceNode, size, 10);
LKMGR_WORD(ResourceNode, in_use, 11);
LKMGR_WORD(ResourceNode, idle, 12);
LKMGR_BYTE(ResourceNode, remove, 104);
LKMGR_BYTE(ResourceNode, os_locked, 105);
LKMGR_BYTE(ResourceNode, existed, 106);
LKMGR_BYTE(ResourceNode, creation_mask, 108);
static_assert(sizeof(ResourceNode) == 14 * 8);

LKMGR_WORD(DafsBinding, dap_open_file, 1);
LKMGR_WORD(DafsBinding, dap_auth_callback, 15);
static_assert(sizeof(DafsBinding) == 16 * 8);

#undef LKMGR_WORD
#undef LKMGR_BYTE

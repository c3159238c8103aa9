/*
 * qkrn.h: the threaded kernel's handle, objects and records.
 *
 * Every deliverable reaches the kernel only through the handle returned by
 * tkBoot and the objects it makes, by word position. A word is 64 bits; the
 * structs below are arrays of named words, and the static assertions at the
 * end pin each position that other code reads. 32-bit fields are named by
 * their byte offset, so they sit at the same place on both byte orders.
 *
 * Every object begins with the common header: u32 tag "oven", u32 kind,
 * the kernel's copy of the name, and the release operation in word 2. Words
 * past the last one declared here are the kernel's private tail.
 *
 * Kernel text is char32_t in host byte order; its lengths count characters.
 * Its status codes are named in rc_kernel.h, with every other return code.
 */
#ifndef QKRN_H
#define QKRN_H

#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "rc_kernel.h"

#ifdef __cplusplus
extern "C" {
#define QKRN_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define QKRN_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#define QKRN_EXPORT __attribute__((visibility("default")))

typedef int32_t TKStatus;

/* Status codes: include/rc_kernel.h (message set 2040). */

/* ---- Constants ------------------------------------------------------- */
#define TK_HANDLE_MAGIC 0x716B726Eu /* "qkrn", u32 at byte 0 of the handle */
#define TK_LAYOUT_VERSION 1u
#define TK_TAG 0x6F76656Eu /* "oven", u32 at byte 0 of every object */

/* Object kinds (u32 at byte 4 of the common header). */
#define TK_KIND_EVENT 1u
#define TK_KIND_MUTEX 2u
#define TK_KIND_THREAD 3u
#define TK_KIND_JOURNAL 4u
#define TK_KIND_POOL 5u
#define TK_KIND_LIST 6u
#define TK_KIND_FORMATTER 7u
#define TK_KIND_REGOBJECT 8u
#define TK_KIND_FILEOBJECT 9u
#define TK_KIND_DEFAULT_WAIT 10u
#define TK_KIND_SINK 11u
#define TK_KIND_CONVERTER 12u

/* Thread kind (u32 at byte 44 of a thread). */
#define TK_THREAD_CLIENT 0u
#define TK_THREAD_INTERNAL 1u

/* TKThreadRequest flags: the start pair supplies the stack. */
#define TK_THREAD_STACK_SUPPLIED 0x4000000u

/* Wait flag, bit 0: return when any object is signalled. */
#define TK_WAIT_ANY 1u

/* Pool flags (TKPoolAttr.flags, kept in TKPool.flags). */
#define TK_POOL_ZERO_FILL 0x80000000u /* "Z": every block zero-filled */
#define TK_POOL_FIXED 0x10000000u     /* "F" */
#define TK_POOL_CELLS 0x11000000u     /* any of these bits: a cell pool */
#define TK_POOL_NO_LOCK 0x1u          /* lock count instead of a lock object */

/* Allocate and reallocate flags. */
#define TK_ALLOC_ZERO 0x80000000u
#define TK_REALLOC_NO_COPY 0x40000000u

/* Pool info request bits. */
#define TK_POOL_INFO_TOTAL 1u
#define TK_POOL_INFO_FREE 2u
#define TK_POOL_INFO_BLOCKS 4u

/* Chunk flags (u32 at byte 24 of a chunk) and block size-word bits. */
#define TK_CHUNK_DEDICATED 0x1u
#define TK_BLOCK_IN_USE 0x1u
#define TK_BLOCK_PADDING 0x2u
#define TK_BLOCK_FLAGS 0x7u
#define TK_CHUNK_HEADER_SIZE 32u
#define TK_BLOCK_HEADER_SIZE 16u
#define TK_LARGE_BLOCK 0x10000u /* blocks and cells this large get a chunk of their own */

/* Memory statistics flag word (TKMemStats.flags). */
#define TK_STATS_COUNTING 0x10000u
#define TK_STATS_ABORT_NOMEM 0x200000u

/* Registry value types. */
#define TK_REG_INT 3u  /* signed 64-bit integer in its own cell */
#define TK_REG_TEXT 4u /* kernel text */
#define TK_REG_CELL 5u /* read a type-3 key as the address of its cell */

/* Journal config flags. */
#define TK_JOURNAL_CONFIG_LOCALE 0x10000u
#define TK_JOURNAL_CONFIG_SINK 0x20000u

/* Registry-object flags. */
#define TK_REGOBJ_ADD_REF 0x1000000u
#define TK_REGOBJ_UNREGISTER 0x8000000u

/* configure_signals modes. */
#define TK_SIGNALS_CHILD_WAIT_END 1u
#define TK_SIGNALS_CHILD_WAIT_BEGIN 2u
#define TK_SIGNALS_ALLOW_CORE 8u
#define TK_SIGNALS_EXEC_DEFAULTS 16u
#define TK_SIGNALS_CLEANUP 32u
#define TK_SIGNALS_SIGCHLD_ROUTINE 128u

/* pid_status answers. */
#define TK_PID_RUNNING 1
#define TK_PID_ENDED 2
#define TK_PID_UNKNOWN 3

/* report_lake events. */
#define TK_LAKE_NEW 1u
#define TK_LAKE_GROWN 2u
#define TK_LAKE_TRIMMED 3u
#define TK_LAKE_GONE 4u

/* Signal table: slot s for host signal s, slot 0 the danger notice. */
#define TK_SIGNAL_TABLE_SLOTS 40
typedef void (*TKSignalHandler)(int32_t signo, siginfo_t *info, void *ucontext);

/* Image list capacity, not counting the end marker. */
#define TK_IMAGE_LIST_CAPACITY 128

/* ---- Forward declarations --------------------------------------------- */
typedef struct TKHandle TKHandle;
typedef struct TKEvent TKEvent;
typedef struct TKMutex TKMutex;
typedef struct TKThread TKThread;
typedef struct TKJournal TKJournal;
typedef struct TKJournal TKFormatter; /* a formatter has the journal words */
typedef struct TKSink TKSink;
typedef struct TKPool TKPool;
typedef struct TKList TKList;
typedef struct TKListEntry TKListEntry;
typedef struct TKRegObject TKRegObject;
typedef struct TKRegRecord TKRegRecord;
typedef struct TKFileObject TKFileObject;
typedef struct TKConverter TKConverter;
typedef struct TKInstance TKInstance;
typedef struct TKThreadRequest TKThreadRequest;
typedef struct TKStartPair TKStartPair;
typedef struct TKEventAttr TKEventAttr;
typedef struct TKMutexAttr TKMutexAttr;
typedef struct TKPoolAttr TKPoolAttr;
typedef struct TKJournalAttr TKJournalAttr;
typedef struct TKAttr48 TKAttr48;
typedef struct TKFormatterAttr TKFormatterAttr;
typedef struct TKThreadBlock TKThreadBlock;
typedef struct TKMemStats TKMemStats;
typedef struct TKArea TKArea;
typedef struct TKTracker TKTracker;
typedef struct TKImageEntry TKImageEntry;
typedef struct TKHostTime TKHostTime;
typedef struct TKChildOps TKChildOps;
typedef struct TKChunk TKChunk;
typedef struct TKBlockHeader TKBlockHeader;

/* ---- Operation types ------------------------------------------------ */
/* Handle. */
typedef TKStatus (*TKDestroyOp)(TKHandle *h);
typedef TKEvent *(*TKCreateEventOp)(TKHandle *h, const TKEventAttr *attr, TKJournal *jnl, const char *name);
typedef TKMutex *(*TKCreateMutexOp)(TKHandle *h, const TKMutexAttr *attr, TKJournal *jnl, const char *name);
typedef TKThread *(*TKCreateThreadOp)(TKHandle *h, const TKThreadRequest *req, TKJournal *jnl, const char *name);
typedef TKJournal *(*TKCreateJournalOp)(TKHandle *h, const TKJournalAttr *attr, TKJournal *parent, const char *name);
typedef TKPool *(*TKCreatePoolOp)(TKHandle *h, const TKPoolAttr *attr, TKJournal *jnl, const char *name);
typedef TKThread *(*TKCurrentThreadOp)(TKHandle *h);
typedef TKList *(*TKCreateListOp)(TKHandle *h, const TKAttr48 *attr, TKJournal *jnl, const char *name);
typedef TKInstance *(*TKLoadExtensionOp)(TKHandle *h, const char32_t *name, uint64_t len, TKJournal *jnl);
typedef TKFormatter *(*TKCreateFormatterOp)(TKHandle *h, const TKFormatterAttr *attr, TKJournal *jnl, const char *name);
typedef TKRegObject *(*TKCreateRegistryObjectOp)(TKHandle *h, const TKAttr48 *attr, TKJournal *jnl, const char *name);
typedef TKFileObject *(*TKCreateFileObjectOp)(TKHandle *h, const void *attr, TKJournal *jnl, const char *name);
typedef TKStatus (*TKRegistrySetOp)(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t scope, uint32_t type,
                                    const void *value, uint64_t len, uint64_t r1, uint64_t r2);
typedef TKStatus (*TKRegistryReadOp)(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t type, void *buf,
                                     uint64_t *len);
typedef TKStatus (*TKRegistryDeleteOp)(TKHandle *h, const char32_t *key, uint64_t keylen);
typedef TKStatus (*TKInstallSignalHandlersOp)(TKHandle *h);
typedef TKStatus (*TKConfigureSignalsOp)(TKHandle *h, void (*routine)(void), uint32_t mode);

/* Events. */
typedef TKStatus (*TKEventGetCodeOp)(TKEvent *e, int32_t *code);
typedef TKStatus (*TKEventPostOp)(TKEvent *e, int32_t code);
typedef TKStatus (*TKEventResetOp)(TKEvent *e);
typedef int32_t (*TKPostRoutine)(void *record, void *ecb, int32_t failed);

/* Mutexes. */
typedef TKStatus (*TKMutexLockOp)(TKMutex *m, uint32_t mode, uint32_t wait);
typedef TKStatus (*TKMutexUnlockOp)(TKMutex *m);

/* Threads and the default wait object. */
typedef TKStatus (*TKWaitOp)(void *waiter, uint32_t count, void *const *objects, uint32_t *out, uint8_t flag,
                             uint32_t timeout_ms);
typedef TKStatus (*TKThreadExitOp)(TKThread *t, int32_t code);

/* Journals and formatters. */
typedef TKStatus (*TKJournalFlushOp)(TKJournal *j);
typedef TKStatus (*TKMessageToBufOp)(TKJournal *j, const char32_t *text, uint64_t len, char32_t *out, uint64_t cap,
                                     uint64_t *outlen, va_list *args);
typedef TKStatus (*TKMessageToJnlOp)(TKJournal *j, int32_t level, const char32_t *text, uint64_t len, va_list *args);
typedef TKStatus (*TKStatusToBufOp)(TKJournal *j, int32_t status, char32_t *out, uint64_t cap, uint64_t *outlen,
                                    va_list *args);
typedef TKStatus (*TKStatusToJnlOp)(TKJournal *j, int32_t level, int32_t status, va_list *args);
typedef TKStatus (*TKJournalConcatOp)(TKJournal *j, TKJournal *other);
typedef TKStatus (*TKJournalTeeOp)(TKJournal *j, TKJournal *tee, TKJournal **previous);
typedef int32_t (*TKJournalHasDataOp)(TKJournal *j);
typedef TKStatus (*TKJournalConfigOp)(TKJournal *j, uint32_t flags, void *arg, TKSink *sink);

/* Sink. */
typedef TKStatus (*TKSinkWriteOp)(TKSink *s, const char32_t *text, uint64_t len, int32_t level);

/* Pools. */
typedef void *(*TKPoolAllocateOp)(TKPool *p, uint64_t size, uint32_t flags);
typedef TKStatus (*TKPoolFreeOp)(TKPool *p, void *block, uint64_t length);
typedef void *(*TKPoolReallocateOp)(TKPool *p, void *block, uint64_t size, uint32_t flags);
typedef TKStatus (*TKPoolInfoOp)(TKPool *p, uint32_t request, uint64_t out[3]);

/* Lists. */
typedef int32_t (*TKItemDestroyRoutine)(void *object);
typedef TKStatus (*TKListSetItemDestroyOp)(TKList *l, TKItemDestroyRoutine routine);
typedef TKStatus (*TKListRemoveOp)(TKList *l, TKListEntry *e);
typedef TKListEntry *(*TKListFindOp)(TKList *l, uint64_t r1, uint64_t r2, const void *key, uint64_t keybytes);
typedef TKListEntry *(*TKListInsertOp)(TKList *l, uint64_t r1, uint64_t r2, void *object, uint64_t ikey,
                                       const void *key, uint64_t keybytes, uint64_t tag);
typedef TKStatus (*TKListSettingOp)(TKList *l, uint64_t a, uint64_t b);
typedef TKListEntry *(*TKListFirstOp)(TKList *l);
typedef TKListEntry *(*TKListNextOp)(TKList *l, TKListEntry *e);
typedef uint64_t (*TKListCountOp)(TKList *l);

/* Registry object. */
typedef TKStatus (*TKRegObjectSetupOp)(TKRegObject *r, uint64_t a, uint64_t b);
typedef TKRegRecord *(*TKRegObjectRegisterOp)(TKRegObject *r, void *object);
typedef TKRegRecord *(*TKRegObjectLookupOp)(TKRegObject *r, int32_t id, uint32_t flags);
typedef TKStatus (*TKRegObjectReleaseEntryOp)(TKRegObject *r, TKRegRecord *rec, uint32_t flags);

/* File object. */
typedef TKStatus (*TKFileObjectSetPathOp)(TKFileObject *f, const char32_t *path, uint64_t len, uint64_t reserved);

/* Converter (the calling shape of a transcoding pipeline). */
typedef TKStatus (*TKTranscodeOp)(TKConverter *c, const void *src, uint64_t srcbytes, void *tgt, uint64_t tgtcap,
                                  uint64_t *written, uint32_t options);
typedef TKStatus (*TKStreamOp)(TKConverter *c, const void *src, uint64_t srcbytes, void *tgt, uint64_t tgtcap,
                               uint64_t *written, void *state, uint32_t options);

/* Thread block. */
typedef TKStatus (*TKSetTaskValueOp)(TKThreadBlock *tb, void *value);
typedef TKStatus (*TKSetSignalTableOp)(TKThreadBlock *tb, void *const table[TK_SIGNAL_TABLE_SLOTS]);
typedef TKStatus (*TKSetAsyncThreadOp)(TKThreadBlock *tb, TKThread *t);
typedef TKStatus (*TKClearAsyncThreadOp)(TKThreadBlock *tb);

/* Tracker. */
typedef uint64_t (*TKTrackerRegisterPoolOp)(TKTracker *t, void *pool, const char *label);
typedef TKStatus (*TKTrackerUnregisterPoolOp)(TKTracker *t, uint64_t id);
typedef TKStatus (*TKTrackerReportPoolOp)(TKTracker *t, uint64_t id, uint64_t puddles, int64_t delta);
typedef TKStatus (*TKTrackerReportLakeOp)(TKTracker *t, uint32_t event, void *base, uint64_t size, int64_t delta);

/* Child-process operations. */
typedef TKStatus (*TKRegisterPidOp)(TKChildOps *c, int32_t pid, uint32_t flags);
typedef int32_t (*TKPidStatusOp)(TKChildOps *c, int32_t pid, int32_t *wstatus);
typedef TKStatus (*TKCancelPidOp)(TKChildOps *c, int32_t pid);
typedef int32_t (*TKUnknownChildRoutine)(void);
typedef TKStatus (*TKForkNotifyOp)(TKChildOps *c, int32_t pid);

/* Extension instances and the entries every extension exports. */
typedef TKStatus (*TKInstanceReleaseOp)(TKInstance *inst);
typedef TKStatus (*TKInstanceVersionOp)(TKInstance *inst, uint64_t *major, uint64_t *minor, uint64_t *patch);
typedef TKStatus (*TKInstanceDestroyOp)(TKInstance *inst);
typedef void (*TKExtentRoutine)(TKHandle *h);                      /* "tkextent" */
typedef TKInstance *(*TKCreateRoutine)(TKHandle *h, TKJournal *jnl); /* named like the extension */

/* tkBoot of qkrn.so. */
typedef TKHandle *(*TKBootEntry)(int32_t argc, char **argv, char *msg, int32_t *msgcap);

/* ---- The kernel handle (40 words) ------------------------------------ */
struct TKHandle {
  uint32_t magic;          /* TK_HANDLE_MAGIC */
  uint32_t layout_version; /* TK_LAYOUT_VERSION */
  TKDestroyOp destroy;
  TKCreateEventOp create_event;
  TKCreateMutexOp create_mutex;
  TKCreateThreadOp create_thread;
  TKCreateJournalOp create_journal;
  TKCreatePoolOp create_pool;
  TKCurrentThreadOp current_thread;
  TKCreateListOp create_list;
  TKLoadExtensionOp load_extension;
  TKCreateFormatterOp create_formatter;
  TKCreateRegistryObjectOp create_registry_object;
  TKCreateFileObjectOp create_file_object;
  TKRegistrySetOp registry_set;
  TKRegistryReadOp registry_read;
  TKRegistryDeleteOp registry_delete;
  TKInstallSignalHandlersOp install_signal_handlers;
  TKConfigureSignalsOp configure_signals;
  TKJournal *journal;          /* the kernel's own journal, or null */
  TKThread *default_wait;      /* default wait object, or null */
  TKPool *default_pool;        /* "qkrn default pool" */
  TKConverter *converter;      /* byte -> kernel text */
  TKThreadBlock *thread_block;
  TKMemStats *mem_stats;
  TKTracker *tracker;
  TKImageEntry *image_list;    /* first entry; the array ends with a null name */
  TKHostTime *host_time;
  void *nls;                   /* the national-language instance, or null */
  void (*attention_notify)(void);
  TKChildOps *child_ops;       /* null: no child-process support */
  uint32_t umask;              /* process file-creation mask */
  uint32_t umask_reserved;
  TKSink *stderr_sink;
  void *qkrn_library;          /* written by the supervisor's boot */
  uint64_t boot_word33;        /* written 0 by the supervisor's boot */
  uint64_t boot_word34;
  uint64_t reserved35[5];
};

/* ---- Objects --------------------------------------------------------- */
struct TKEvent {
  uint32_t tag;
  uint32_t kind;
  const char *name;
  TKStatus (*release)(TKEvent *e);
  TKEventGetCodeOp get_code;
  TKEventPostOp post;
  TKEventResetOp reset;
};

struct TKMutex {
  uint32_t tag;
  uint32_t kind;
  const char *name;
  TKStatus (*release)(TKMutex *m);
  TKMutexLockOp lock;
  TKMutexUnlockOp unlock;
};

/* A thread, and the default wait object (kind 10, exit null). */
struct TKThread {
  uint32_t tag;
  uint32_t kind;
  const char *name;
  TKStatus (*release)(TKThread *t);
  TKWaitOp wait;
  TKThreadExitOp exit;
  uint32_t status;      /* set to 1 at start, never read by the kernel */
  uint32_t thread_kind; /* TK_THREAD_CLIENT or TK_THREAD_INTERNAL */
  uint64_t os_thread;   /* pthread_t widened to 64 bits */
};

/* The journal interface; formatters have the same words. */
struct TKJournal {
  uint32_t tag;
  uint32_t kind;
  const char *name;
  TKStatus (*release)(TKJournal *j);
  TKJournalFlushOp flush;
  TKMessageToBufOp message_to_buf;
  TKMessageToJnlOp message_to_jnl;
  TKStatusToBufOp status_to_buf;
  TKStatusToJnlOp status_to_jnl;
  TKJournalConcatOp concat;
  TKJournalTeeOp tee;
  TKJournalHasDataOp has_data;
  TKJournalConfigOp config;
  void *reserved12;
  void *reserved13;
};

struct TKSink {
  uint32_t tag;
  uint32_t kind;
  const char *name;
  TKStatus (*release)(TKSink *s);
  void *reserved3;
  void *reserved4;
  void *reserved5;
  void *reserved6;
  TKSinkWriteOp write;
};

/*
 * A pool. Words 7-18 are read directly by diagnostic readers; words 11-17
 * change only under the pool's lock: the mutex in word 8, or, when that is
 * null (flag TK_POOL_NO_LOCK), the count in word 9 taken by compare-and-swap
 * 0 -> 1 and released by an atomic decrement.
 */
struct TKPool {
  uint32_t tag;
  uint32_t kind;
  const char *name;
  TKStatus (*release)(TKPool *p);
  TKPoolAllocateOp allocate;
  TKPoolFreeOp free;
  TKPoolReallocateOp reallocate;
  TKPoolInfoOp info;
  uint32_t flags;          /* the creation attribute word */
  uint32_t reserved_flags;
  TKMutex *lock;
  uint64_t lock_count;
  void *first_chunk;       /* TKChunk list */
  uint64_t cell_size;      /* cell pools: fixed by the first allocation */
  uint64_t cells_in_use;
  uint64_t total_bytes;    /* sum of chunk sizes */
  uint64_t free_bytes;
  uint64_t peak_bytes;     /* highest total - free seen */
  uint64_t chunk_count;
  uint64_t blocks_in_use;  /* blocks, not counting cells */
  TKPool *next_pool;       /* kernel pool list */
};

struct TKList {
  uint32_t tag;
  uint32_t kind;
  const char *name;
  TKStatus (*release)(TKList *l);
  TKListSetItemDestroyOp set_item_destroy;
  TKListRemoveOp remove;
  TKListFindOp find;
  TKListInsertOp insert;
  TKListSettingOp setting;
  TKListFirstOp first;
  TKListNextOp next;
  TKListCountOp count;
};

struct TKRegObject {
  uint32_t tag;
  uint32_t kind;
  const char *name;
  TKStatus (*release)(TKRegObject *r);
  TKRegObjectSetupOp setup;
  TKRegObjectRegisterOp register_object;
  TKRegObjectLookupOp lookup;
  TKRegObjectReleaseEntryOp release_entry;
};

struct TKFileObject {
  uint32_t tag;
  uint32_t kind;
  const char *name;
  TKStatus (*release)(TKFileObject *f);
  TKFileObjectSetPathOp set_path;
  TKPool *pool;       /* owned by the object */
  char32_t *path;     /* kernel text, or null */
  uint64_t path_len;  /* characters */
  uint32_t page_size;
  uint32_t reserved_page;
  int64_t page_count;
  int64_t header_length;
  int64_t paged_file;
  uint32_t state;
  uint32_t reserved_state;
};

struct TKConverter {
  uint32_t tag;
  uint32_t kind;
  const char *name;
  TKStatus (*release)(TKConverter *c);
  void *nls_instance; /* null: where a pipeline keeps its NLS instance */
  TKTranscodeOp transcode;
  TKStreamOp stream;
};

/* An extension instance: made by the extension, completed by the loader. */
struct TKInstance {
  uint32_t tag;      /* TK_TAG */
  uint32_t reserved; /* 0 */
  void *own;         /* the extension's own word */
  TKInstanceReleaseOp release; /* written by the loader */
  TKInstanceVersionOp req_version;
  TKInstanceVersionOp version;
  TKHandle *handle;
  TKInstanceDestroyOp destroy;
};

/* ---- Records that are not objects ------------------------------------ */
struct TKThreadRequest {
  void (*entry)(void *argument);
  TKStartPair *start;
  uint64_t reserved2;
  TKEvent *exit_event; /* posted with the exit code, or null */
  uint64_t stack_size; /* bytes */
  uint32_t flags;      /* TK_THREAD_STACK_SUPPLIED */
  uint32_t reserved5;
  uint64_t reserved6;
  uint64_t reserved7;
};

struct TKStartPair {
  void *stack;    /* lowest address of the stack memory, or null */
  void *argument; /* passed to the entry */
};

/* A copy of a post record {0, ECB, routine} and a reserved word. */
struct TKEventAttr {
  uint64_t post_word0;
  void *ecb;
  TKPostRoutine post_routine;
  uint64_t reserved;
};

struct TKMutexAttr {
  uint16_t reserved;
};

struct TKPoolAttr {
  uint32_t flags;
  uint8_t reserved[20];
};

struct TKJournalAttr {
  uint64_t reserved0;
  uint64_t capacity; /* characters per report; 0 means 1,023 */
  uint32_t flags;    /* recorded only */
  uint32_t reserved20;
  uint64_t reserved3[3];
};

/* Attributes of lists and registry objects: recorded, no effect. */
struct TKAttr48 {
  uint32_t a0;
  uint32_t reserved4;
  uint64_t a1;
  uint64_t a2;
  uint32_t a3;
  uint32_t reserved28;
  uint64_t reserved4w[2];
};

struct TKFormatterAttr {
  uint32_t flags; /* recorded only */
  uint8_t reserved[20];
};

struct TKThreadBlock {
  uint64_t task_key;     /* pthread_key_t, read-only */
  uint64_t signal_key;   /* pthread_key_t, read-only */
  uint64_t async_thread; /* pthread_t receiving asynchronous signals, 0 = none */
  uint64_t threads_created; /* counter 1 */
  uint64_t waits_completed; /* counter 2 */
  uint64_t blocking_locks;  /* counter 3 */
  void (*nomem_routine)(void);
  TKSetTaskValueOp set_task_value;
  TKSetSignalTableOp set_signal_table;
  TKSetAsyncThreadOp set_async_thread;
  TKClearAsyncThreadOp clear_async_thread;
};

struct TKMemStats {
  uint32_t flags; /* TK_STATS_COUNTING, TK_STATS_ABORT_NOMEM */
  uint32_t reserved_flags;
  uint64_t pool_allocations; /* counter 4 */
  uint64_t pool_frees;       /* counter 5 */
  uint64_t block_base;       /* block memory offered by the supervisor */
  uint64_t block_size;
  uint64_t block_limit1;
  uint64_t block_limit2;
  TKPool *first_pool;        /* kernel pool list */
  TKMutex *pool_list_lock;
  TKArea *first_area;
};

/* A kernel memory area: chunks in the pool format, never given back. */
struct TKArea {
  const char *name; /* 8 characters: "TKM Low ", "TKM     ", "Kernel P" */
  TKMutex *lock;
  void *first_chunk;
  TKArea *next;
  uint64_t total_bytes;
  uint64_t free_bytes;
};

struct TKTracker {
  uint32_t on;
  uint32_t reserved_on;
  uint64_t high_water;        /* of kernel_bytes since the last clear */
  uint64_t pool_high_water;   /* of the kernel pools' bytes since the last clear */
  uint64_t system_high_water; /* of kernel_bytes since boot */
  uint64_t kernel_bytes;      /* bytes mapped by kernel pools and areas now */
  uint64_t puddle_bytes;
  uint64_t lake_bytes;
  TKTrackerRegisterPoolOp register_pool;
  TKTrackerUnregisterPoolOp unregister_pool;
  TKTrackerReportPoolOp report_pool;
  TKTrackerReportLakeOp report_lake;
};

struct TKImageEntry {
  const char *name; /* null ends the list */
  uint64_t code_size;
  uint64_t data_size;
  void *code_address;
  void *data_address;
};

struct TKHostTime {
  int32_t tz_offset; /* seconds west of GMT */
  int32_t reserved;
  void (*clock_change)(void);
};

struct TKChildOps {
  TKRegisterPidOp register_pid;
  TKPidStatusOp pid_status;
  TKCancelPidOp cancel_pid;
  TKUnknownChildRoutine unknown_child; /* data word, written by clients */
  TKForkNotifyOp fork_notify;
};

struct TKListEntry {
  void *link;         /* the kernel's */
  void *key;          /* the kernel's copy, or null */
  void *object;
  uint64_t key_bytes;
  uint64_t tag;
  uint64_t ikey;      /* numeric key, stored only */
};

struct TKRegRecord {
  int32_t id;
  int32_t reserved;
  void *object;
};

/* Head of every chunk of a pool or area. */
struct TKChunk {
  TKChunk *next;
  uint64_t size;   /* bytes, this header included */
  void *owner;     /* the pool or area */
  uint32_t flags;  /* TK_CHUNK_DEDICATED */
  uint32_t reserved;
};

/* The 16 bytes in front of every block of an ordinary pool or area. */
struct TKBlockHeader {
  TKChunk *chunk;
  uint64_t size_word; /* 16 + usable size, multiple of 16; low bits TK_BLOCK_* */
};

/* ---- Entry points of qkrn.so ------------------------------------------ */
QKRN_EXPORT TKHandle *tkBoot(int32_t argc, char **argv, char *msg, int32_t *msgcap);

/* Defined by each deliverable (never by qkrn.so). */
extern TKHandle *Exported_TKHandle;

/* ---- Layout ---------------------------------------------------------- */
#define QKRN_WORD(T, f, n) QKRN_STATIC_ASSERT(offsetof(T, f) == (n) * 8, #T "." #f " is word " #n)
#define QKRN_BYTE(T, f, n) QKRN_STATIC_ASSERT(offsetof(T, f) == (n), #T "." #f " is at byte " #n)
#define QKRN_SIZE(T, n) QKRN_STATIC_ASSERT(sizeof(T) == (n), "sizeof " #T " is " #n)

QKRN_STATIC_ASSERT(sizeof(void *) == 8, "a word holds a pointer");
QKRN_STATIC_ASSERT(sizeof(void (*)(void)) == 8, "a word holds a routine");

QKRN_BYTE(TKHandle, magic, 0);
QKRN_BYTE(TKHandle, layout_version, 4);
QKRN_WORD(TKHandle, destroy, 1);
QKRN_WORD(TKHandle, create_event, 2);
QKRN_WORD(TKHandle, create_mutex, 3);
QKRN_WORD(TKHandle, create_thread, 4);
QKRN_WORD(TKHandle, create_journal, 5);
QKRN_WORD(TKHandle, create_pool, 6);
QKRN_WORD(TKHandle, current_thread, 7);
QKRN_WORD(TKHandle, create_list, 8);
QKRN_WORD(TKHandle, load_extension, 9);
QKRN_WORD(TKHandle, create_formatter, 10);
QKRN_WORD(TKHandle, create_registry_object, 11);
QKRN_WORD(TKHandle, create_file_object, 12);
QKRN_WORD(TKHandle, registry_set, 13);
QKRN_WORD(TKHandle, registry_read, 14);
QKRN_WORD(TKHandle, registry_delete, 15);
QKRN_WORD(TKHandle, install_signal_handlers, 16);
QKRN_WORD(TKHandle, configure_signals, 17);
QKRN_WORD(TKHandle, journal, 18);
QKRN_WORD(TKHandle, default_wait, 19);
QKRN_WORD(TKHandle, default_pool, 20);
QKRN_WORD(TKHandle, converter, 21);
QKRN_WORD(TKHandle, thread_block, 22);
QKRN_WORD(TKHandle, mem_stats, 23);
QKRN_WORD(TKHandle, tracker, 24);
QKRN_WORD(TKHandle, image_list, 25);
QKRN_WORD(TKHandle, host_time, 26);
QKRN_WORD(TKHandle, nls, 27);
QKRN_WORD(TKHandle, attention_notify, 28);
QKRN_WORD(TKHandle, child_ops, 29);
QKRN_BYTE(TKHandle, umask, 240);
QKRN_BYTE(TKHandle, umask_reserved, 244);
QKRN_WORD(TKHandle, stderr_sink, 31);
QKRN_WORD(TKHandle, qkrn_library, 32);
QKRN_WORD(TKHandle, boot_word33, 33);
QKRN_WORD(TKHandle, boot_word34, 34);
QKRN_WORD(TKHandle, reserved35, 35);
QKRN_SIZE(TKHandle, 320);

/* The common header, on every object type. */
#define QKRN_HEADER(T)                                                                         \
  QKRN_BYTE(T, tag, 0);                                                                        \
  QKRN_BYTE(T, kind, 4);                                                                       \
  QKRN_WORD(T, name, 1);                                                                       \
  QKRN_WORD(T, release, 2)
QKRN_HEADER(TKEvent);
QKRN_HEADER(TKMutex);
QKRN_HEADER(TKThread);
QKRN_HEADER(TKJournal);
QKRN_HEADER(TKSink);
QKRN_HEADER(TKPool);
QKRN_HEADER(TKList);
QKRN_HEADER(TKRegObject);
QKRN_HEADER(TKFileObject);
QKRN_HEADER(TKConverter);

QKRN_WORD(TKEvent, get_code, 3);
QKRN_WORD(TKEvent, post, 4);
QKRN_WORD(TKEvent, reset, 5);
QKRN_SIZE(TKEvent, 6 * 8);

QKRN_WORD(TKMutex, lock, 3);
QKRN_WORD(TKMutex, unlock, 4);
QKRN_SIZE(TKMutex, 5 * 8);

QKRN_WORD(TKThread, wait, 3);
QKRN_WORD(TKThread, exit, 4);
QKRN_BYTE(TKThread, status, 40);
QKRN_BYTE(TKThread, thread_kind, 44);
QKRN_WORD(TKThread, os_thread, 6);
QKRN_SIZE(TKThread, 7 * 8);

QKRN_WORD(TKJournal, flush, 3);
QKRN_WORD(TKJournal, message_to_buf, 4);
QKRN_WORD(TKJournal, message_to_jnl, 5);
QKRN_WORD(TKJournal, status_to_buf, 6);
QKRN_WORD(TKJournal, status_to_jnl, 7);
QKRN_WORD(TKJournal, concat, 8);
QKRN_WORD(TKJournal, tee, 9);
QKRN_WORD(TKJournal, has_data, 10);
QKRN_WORD(TKJournal, config, 11);
QKRN_WORD(TKJournal, reserved12, 12);
QKRN_WORD(TKJournal, reserved13, 13);
QKRN_SIZE(TKJournal, 14 * 8);

QKRN_WORD(TKSink, reserved3, 3);
QKRN_WORD(TKSink, reserved6, 6);
QKRN_WORD(TKSink, write, 7);
QKRN_SIZE(TKSink, 8 * 8);

QKRN_WORD(TKPool, allocate, 3);
QKRN_WORD(TKPool, free, 4);
QKRN_WORD(TKPool, reallocate, 5);
QKRN_WORD(TKPool, info, 6);
QKRN_BYTE(TKPool, flags, 56);
QKRN_BYTE(TKPool, reserved_flags, 60);
QKRN_WORD(TKPool, lock, 8);
QKRN_WORD(TKPool, lock_count, 9);
QKRN_WORD(TKPool, first_chunk, 10);
QKRN_WORD(TKPool, cell_size, 11);
QKRN_WORD(TKPool, cells_in_use, 12);
QKRN_WORD(TKPool, total_bytes, 13);
QKRN_WORD(TKPool, free_bytes, 14);
QKRN_WORD(TKPool, peak_bytes, 15);
QKRN_WORD(TKPool, chunk_count, 16);
QKRN_WORD(TKPool, blocks_in_use, 17);
QKRN_WORD(TKPool, next_pool, 18);
QKRN_SIZE(TKPool, 19 * 8);

QKRN_WORD(TKList, set_item_destroy, 3);
QKRN_WORD(TKList, remove, 4);
QKRN_WORD(TKList, find, 5);
QKRN_WORD(TKList, insert, 6);
QKRN_WORD(TKList, setting, 7);
QKRN_WORD(TKList, first, 8);
QKRN_WORD(TKList, next, 9);
QKRN_WORD(TKList, count, 10);
QKRN_SIZE(TKList, 11 * 8);

QKRN_WORD(TKRegObject, setup, 3);
QKRN_WORD(TKRegObject, register_object, 4);
QKRN_WORD(TKRegObject, lookup, 5);
QKRN_WORD(TKRegObject, release_entry, 6);
QKRN_SIZE(TKRegObject, 7 * 8);

QKRN_WORD(TKFileObject, set_path, 3);
QKRN_WORD(TKFileObject, pool, 4);
QKRN_WORD(TKFileObject, path, 5);
QKRN_WORD(TKFileObject, path_len, 6);
QKRN_BYTE(TKFileObject, page_size, 56);
QKRN_WORD(TKFileObject, page_count, 8);
QKRN_WORD(TKFileObject, header_length, 9);
QKRN_WORD(TKFileObject, paged_file, 10);
QKRN_BYTE(TKFileObject, state, 88);
QKRN_SIZE(TKFileObject, 12 * 8);

QKRN_WORD(TKConverter, nls_instance, 3);
QKRN_WORD(TKConverter, transcode, 4);
QKRN_WORD(TKConverter, stream, 5);
QKRN_SIZE(TKConverter, 6 * 8);

QKRN_BYTE(TKInstance, tag, 0);
QKRN_BYTE(TKInstance, reserved, 4);
QKRN_WORD(TKInstance, own, 1);
QKRN_WORD(TKInstance, release, 2);
QKRN_WORD(TKInstance, req_version, 3);
QKRN_WORD(TKInstance, version, 4);
QKRN_WORD(TKInstance, handle, 5);
QKRN_WORD(TKInstance, destroy, 6);
QKRN_SIZE(TKInstance, 7 * 8);

QKRN_WORD(TKThreadRequest, entry, 0);
QKRN_WORD(TKThreadRequest, start, 1);
QKRN_WORD(TKThreadRequest, reserved2, 2);
QKRN_WORD(TKThreadRequest, exit_event, 3);
QKRN_WORD(TKThreadRequest, stack_size, 4);
QKRN_BYTE(TKThreadRequest, flags, 40);
QKRN_WORD(TKThreadRequest, reserved6, 6);
QKRN_WORD(TKThreadRequest, reserved7, 7);
QKRN_SIZE(TKThreadRequest, 64);

QKRN_WORD(TKStartPair, stack, 0);
QKRN_WORD(TKStartPair, argument, 1);
QKRN_SIZE(TKStartPair, 16);

QKRN_WORD(TKEventAttr, post_word0, 0);
QKRN_WORD(TKEventAttr, ecb, 1);
QKRN_WORD(TKEventAttr, post_routine, 2);
QKRN_WORD(TKEventAttr, reserved, 3);
QKRN_SIZE(TKEventAttr, 32);

QKRN_SIZE(TKMutexAttr, 2);

QKRN_BYTE(TKPoolAttr, flags, 0);
QKRN_SIZE(TKPoolAttr, 24);

QKRN_WORD(TKJournalAttr, capacity, 1);
QKRN_BYTE(TKJournalAttr, flags, 16);
QKRN_SIZE(TKJournalAttr, 48);

QKRN_BYTE(TKAttr48, a0, 0);
QKRN_BYTE(TKAttr48, a1, 8);
QKRN_BYTE(TKAttr48, a2, 16);
QKRN_BYTE(TKAttr48, a3, 24);
QKRN_SIZE(TKAttr48, 48);

QKRN_BYTE(TKFormatterAttr, flags, 0);
QKRN_SIZE(TKFormatterAttr, 24);

QKRN_WORD(TKThreadBlock, task_key, 0);
QKRN_WORD(TKThreadBlock, signal_key, 1);
QKRN_WORD(TKThreadBlock, async_thread, 2);
QKRN_WORD(TKThreadBlock, threads_created, 3);
QKRN_WORD(TKThreadBlock, waits_completed, 4);
QKRN_WORD(TKThreadBlock, blocking_locks, 5);
QKRN_WORD(TKThreadBlock, nomem_routine, 6);
QKRN_WORD(TKThreadBlock, set_task_value, 7);
QKRN_WORD(TKThreadBlock, set_signal_table, 8);
QKRN_WORD(TKThreadBlock, set_async_thread, 9);
QKRN_WORD(TKThreadBlock, clear_async_thread, 10);
QKRN_SIZE(TKThreadBlock, 11 * 8);

QKRN_BYTE(TKMemStats, flags, 0);
QKRN_WORD(TKMemStats, pool_allocations, 1);
QKRN_WORD(TKMemStats, pool_frees, 2);
QKRN_WORD(TKMemStats, block_base, 3);
QKRN_WORD(TKMemStats, block_size, 4);
QKRN_WORD(TKMemStats, block_limit1, 5);
QKRN_WORD(TKMemStats, block_limit2, 6);
QKRN_WORD(TKMemStats, first_pool, 7);
QKRN_WORD(TKMemStats, pool_list_lock, 8);
QKRN_WORD(TKMemStats, first_area, 9);
QKRN_SIZE(TKMemStats, 10 * 8);

QKRN_WORD(TKArea, name, 0);
QKRN_WORD(TKArea, lock, 1);
QKRN_WORD(TKArea, first_chunk, 2);
QKRN_WORD(TKArea, next, 3);
QKRN_WORD(TKArea, total_bytes, 4);
QKRN_WORD(TKArea, free_bytes, 5);
QKRN_SIZE(TKArea, 6 * 8);

QKRN_BYTE(TKTracker, on, 0);
QKRN_WORD(TKTracker, high_water, 1);
QKRN_WORD(TKTracker, pool_high_water, 2);
QKRN_WORD(TKTracker, system_high_water, 3);
QKRN_WORD(TKTracker, kernel_bytes, 4);
QKRN_WORD(TKTracker, puddle_bytes, 5);
QKRN_WORD(TKTracker, lake_bytes, 6);
QKRN_WORD(TKTracker, register_pool, 7);
QKRN_WORD(TKTracker, unregister_pool, 8);
QKRN_WORD(TKTracker, report_pool, 9);
QKRN_WORD(TKTracker, report_lake, 10);
QKRN_SIZE(TKTracker, 11 * 8);

QKRN_WORD(TKImageEntry, name, 0);
QKRN_WORD(TKImageEntry, code_size, 1);
QKRN_WORD(TKImageEntry, data_size, 2);
QKRN_WORD(TKImageEntry, code_address, 3);
QKRN_WORD(TKImageEntry, data_address, 4);
QKRN_SIZE(TKImageEntry, 5 * 8);

QKRN_BYTE(TKHostTime, tz_offset, 0);
QKRN_WORD(TKHostTime, clock_change, 1);
QKRN_SIZE(TKHostTime, 2 * 8);

QKRN_WORD(TKChildOps, register_pid, 0);
QKRN_WORD(TKChildOps, pid_status, 1);
QKRN_WORD(TKChildOps, cancel_pid, 2);
QKRN_WORD(TKChildOps, unknown_child, 3);
QKRN_WORD(TKChildOps, fork_notify, 4);
QKRN_SIZE(TKChildOps, 5 * 8);

QKRN_WORD(TKListEntry, link, 0);
QKRN_WORD(TKListEntry, key, 1);
QKRN_WORD(TKListEntry, object, 2);
QKRN_WORD(TKListEntry, key_bytes, 3);
QKRN_WORD(TKListEntry, tag, 4);
QKRN_WORD(TKListEntry, ikey, 5);
QKRN_SIZE(TKListEntry, 48);

QKRN_BYTE(TKRegRecord, id, 0);
QKRN_BYTE(TKRegRecord, reserved, 4);
QKRN_WORD(TKRegRecord, object, 1);
QKRN_SIZE(TKRegRecord, 16);

QKRN_WORD(TKChunk, next, 0);
QKRN_WORD(TKChunk, size, 1);
QKRN_WORD(TKChunk, owner, 2);
QKRN_BYTE(TKChunk, flags, 24);
QKRN_SIZE(TKChunk, TK_CHUNK_HEADER_SIZE);

QKRN_WORD(TKBlockHeader, chunk, 0);
QKRN_WORD(TKBlockHeader, size_word, 1);
QKRN_SIZE(TKBlockHeader, TK_BLOCK_HEADER_SIZE);

#undef QKRN_WORD
#undef QKRN_BYTE
#undef QKRN_SIZE
#undef QKRN_HEADER

#ifdef __cplusplus
}
#endif

#endif /* QKRN_H */

// Private state of the qkrn stand-in kernel: the Kernel record that the
// handle opens, the private tails of the objects, and the routines the
// source files share. Nothing here is seen by clients; they read only the
// words declared in qkrn.h.
//
// Memory rule: every record lives in one of the three areas (areas.cpp),
// which are mmapped chunks in the pool format and are never unmapped, so a
// reader holding a stale pointer never faults. Object records of one kind
// are recycled only for the same kind (records.cpp).
#pragma once

#include "qkrn.h"

#include <pthread.h>
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace zyn::qkrn {

struct Kernel;

// ---- Small helpers ------------------------------------------------------

template <typename T>
inline T load(const T &v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
template <typename T>
inline void store(T &v, T x) { __atomic_store_n(&v, x, __ATOMIC_RELEASE); }
template <typename T>
inline T add(T &v, T x) { return __atomic_add_fetch(&v, x, __ATOMIC_ACQ_REL); }
template <typename T>
inline bool cas(T &v, T &expected, T desired) {
  return __atomic_compare_exchange_n(&v, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
// Raises v to at least x.
inline void raise_to(uint64_t &v, uint64_t x) {
  uint64_t cur = load(v);
  while (cur < x && !cas(v, cur, x)) {
  }
}

inline uint64_t round_up(uint64_t n, uint64_t m) { return (n + m - 1) / m * m; }
uint64_t page_size();

// Copies a C string into dst (capacity cap > 0), always NUL-terminated.
void copy_cstr(char *dst, size_t cap, const char *src);

// ---- Trace and failure injection (controls.cpp) -----------------------

enum FailOp : uint8_t {
  FAIL_EVENT, FAIL_MUTEX, FAIL_THREAD, FAIL_JOURNAL, FAIL_POOL, FAIL_LIST, FAIL_FORMATTER,
  FAIL_REGOBJ, FAIL_FILEOBJ, FAIL_LOAD, FAIL_ALLOC, FAIL_REALLOC, FAIL_LOCK, FAIL_REGSET, FAIL_TSD,
  FAIL_OP_COUNT
};

// One QKRN_FAIL rule "op[:name][@n|@*]". nth 0 means every matching call.
struct FailRule {
  FailOp op;
  bool any_name;
  char name[96];
  uint64_t nth;
  uint64_t seen;  // matching calls so far (atomic)
};
constexpr int kMaxFailRules = 32;

// Parses rules into k->fail_rules; false when a rule is malformed (the
// offending rule is copied into bad).
bool parse_fail_rules(Kernel *k, const char *text, char *bad, size_t badcap);
// True when a rule makes this call fail. name may be null.
bool fail_hit(Kernel *k, FailOp op, const char *name);

void trace(Kernel *k, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- Memory: budget, chunks, areas (areas.cpp) ------------------------

enum AreaId { AREA_LOW = 0, AREA_TKM = 1, AREA_KERNEL = 2, AREA_COUNT = 3 };
constexpr uint64_t kChunkSize = 0x10000;  // standard chunk of pools and areas

// Charges n bytes to the memory cell, refusing when limit - n < in-use.
bool charge(Kernel *k, uint64_t n, bool pool);
void uncharge(Kernel *k, uint64_t n, bool pool);

// Maps a chunk of size bytes (a page multiple), charged to the budget, with
// its 32-byte header filled in. Null when refused or mmap fails.
TKChunk *chunk_map(Kernel *k, uint64_t size, void *owner, bool dedicated, bool pool);
void chunk_unmap(Kernel *k, TKChunk *c, bool pool);

// The block format shared by ordinary pools and areas. A chunk's private
// u32 at byte 28 holds the bytes of its free blocks, so full chunks are
// skipped without walking them.
uint64_t block_whole_size(uint64_t usable);  // header included, multiple of 16
bool block_needs_dedicated(uint64_t usable);
void chunk_format_free(TKChunk *c);          // one free block over the chunk
void chunk_format_dedicated(TKChunk *c);     // padding block + one free page-aligned block
// First fit inside one chunk; returns the block (in use) or null. *freed
// is lowered by the whole size taken.
void *chunk_take(TKChunk *c, uint64_t whole, uint64_t *freed);
// Free-bytes hint of a chunk (private u32 at byte 28), capped to 32 bits.
inline void hint_add(TKChunk *c, int64_t d) {
  int64_t v = static_cast<int64_t>(c->reserved) + d;
  c->reserved = v < 0 ? 0 : v > 0xFFFFFFF0 ? 0xFFFFFFF0u : static_cast<uint32_t>(v);
}
inline TKBlockHeader *block_header(void *block) {
  return reinterpret_cast<TKBlockHeader *>(static_cast<char *>(block) - TK_BLOCK_HEADER_SIZE);
}
inline uint64_t block_usable(void *block) { return (block_header(block)->size_word & ~uint64_t(TK_BLOCK_FLAGS)) - 16; }
// Marks an in-use block free, merges it with free blocks after it, and
// returns the whole size given back.
uint64_t block_give_back(void *block);
// Grows an in-use block in place by joining free blocks after it; true when
// its usable size now reaches usable. *freed is lowered by what was joined.
bool block_grow(void *block, uint64_t usable, uint64_t *freed);

// Kernel storage. The areas serve every record and every piece of variable
// data; the result is zeroed and 16-byte aligned, or null on memory.
void *area_alloc(Kernel *k, AreaId area, uint64_t size);
void area_free(Kernel *k, void *p);
char *area_strdup(Kernel *k, const char *s);  // null stays null
bool areas_boot(Kernel *k, TKChunk *first, char *err, size_t errcap);

// ---- Object records (records.cpp) -------------------------------------

// A zeroed record for an object of the given kind, from the free list of
// that kind or the "Kernel P" area; header tag and kind filled in.
void *record_alloc(Kernel *k, uint32_t kind, uint64_t size);
void record_free(Kernel *k, void *rec);
// Checks the common header: tag and kind.
bool is_object(const void *p, uint32_t kind);
// Copies an object name into the "TKM     " area; false on memory.
bool set_name(Kernel *k, const char **slot, const char *name);
void drop_name(Kernel *k, const char **slot);

// Reports a failure to a journal at level 4 (status-to-journal, word 7).
void report_status(TKJournal *j, TKStatus status);
// Reports a message (message-to-journal, word 5) at level 4.
void report_message(TKJournal *j, const char32_t *fmt, ...);

// ---- Mutexes (mutexes.cpp) --------------------------------------------

struct Mutex {
  TKMutex pub;
  Kernel *k;
  pthread_mutex_t m;
  uint64_t owner;  // pthread_t of the holder, 0 when free (atomic)
};
TKMutex *create_mutex(TKHandle *h, const TKMutexAttr *attr, TKJournal *jnl, const char *name);
Mutex *mutex_make(Kernel *k, const char *name);  // no fail rule, no report
void mutex_acquire(TKMutex *m);                  // internal lock, no rule, no counting
void mutex_release(TKMutex *m);

// ---- Events and threads (events.cpp, threads.cpp) ---------------------

struct Event {
  TKEvent pub;
  Kernel *k;
  TKEventAttr post_record;  // the kernel's copy of the creation record
  uint32_t refs;            // atomic
  int32_t code;
  uint32_t posted;          // under g_wait_lock
};

struct Thread {
  TKThread pub;
  Kernel *k;
  uint32_t refs;          // the creator's and, until joined, the thread's own
  uint32_t ended;         // under g_wait_lock
  uint32_t exit_posted;   // atomic: only the first exit posts
  uint32_t kernel_made;   // an OS thread the kernel started
  Event *exit_event;      // referenced until the end is posted
  void (*entry)(void *);
  void *argument;
  sigjmp_buf unwind;      // set by the start routine, target of exit
  Thread *next_finished;  // k->finished list, joined by the reaper
};

// The wait lock: every event post and thread end broadcasts on it.
extern pthread_mutex_t g_wait_lock;
extern pthread_cond_t g_wait_cond;

TKEvent *create_event(TKHandle *h, const TKEventAttr *attr, TKJournal *jnl, const char *name);
Event *event_make(Kernel *k, const TKEventAttr *attr, const char *name);
TKStatus event_post(TKEvent *e, int32_t code);
void event_ref(Event *e);
TKStatus event_unref(TKEvent *e);

TKThread *create_thread(TKHandle *h, const TKThreadRequest *req, TKJournal *jnl, const char *name);
TKThread *current_thread(TKHandle *h);
TKStatus thread_wait(void *waiter, uint32_t count, void *const *objects, uint32_t *out, uint8_t flag,
                     uint32_t timeout_ms);
void default_wait_init(Kernel *k, Thread *t);
// Starts a kernel-internal thread (kind 1) running fn(arg); null on failure.
Thread *internal_thread(Kernel *k, const char *name, void (*fn)(void *), void *arg);
// Joins finished kernel threads and marks them ended; waits up to
// deadline_ms for them in all (0: only those already gone).
void reap_threads(Kernel *k, uint32_t deadline_ms);
void thread_block_init(Kernel *k);
TKStatus set_signal_table(TKThreadBlock *tb, void *const table[TK_SIGNAL_TABLE_SLOTS]);
TKStatus set_async_thread(TKThreadBlock *tb, TKThread *t);
TKStatus clear_async_thread(TKThreadBlock *tb);
// The kernel's out-of-memory routine: a memory summary on standard error.
void nomem_report();

// ---- Pools (pools.cpp) ------------------------------------------------

// Every chunk of a pool by address (pool_chunks.cpp), in "TKM     ".
struct ChunkIndex {
  TKChunk **chunks;
  uint64_t count;
  uint64_t room;
};
bool index_add(Kernel *k, ChunkIndex *x, TKChunk *c);  // false on memory
TKChunk *index_find(const ChunkIndex *x, const void *a);  // the chunk holding a past its header, or null
void index_drop(Kernel *k, ChunkIndex *x);

// An ordinary chunk of a pool starts with a padding block holding maps of
// its block headers (pool_chunks.cpp); these are the block calls on such a
// chunk.
bool mapped_block_fits(uint64_t whole);  // a block of this whole size fits a fresh chunk
void chunk_format_mapped(TKChunk *c);   // the maps' padding block + one free block
void *mapped_take(TKChunk *c, uint64_t whole, uint64_t *freed);  // first fit over the free blocks
bool mapped_block_in_use(TKChunk *c, void *block);  // a header in the map, in use
uint64_t mapped_give_back(TKChunk *c, void *block);
bool mapped_grow(TKChunk *c, void *block, uint64_t usable, uint64_t *freed);

struct Pool {
  TKPool pub;
  Kernel *k;
  void *free_cells;  // cell pools: free cells chained through their first word
  ChunkIndex index;
};
TKPool *create_pool(TKHandle *h, const TKPoolAttr *attr, TKJournal *jnl, const char *name);
Pool *pool_make(Kernel *k, uint32_t flags, const char *name);  // no rule, no report

// ---- Registry (registry.cpp) ------------------------------------------

struct RegEntry {
  RegEntry *next;
  char32_t *key;      // as first given
  uint64_t keylen;    // characters
  uint32_t type;      // TK_REG_INT or TK_REG_TEXT
  uint32_t present;   // 0 after a delete: the entry and its cell stay
  int64_t *cell;      // type 3: never moves, never reused for another key
  char32_t *text;     // type 4
  uint64_t textlen;   // characters
};
bool registry_boot(Kernel *k, char *err, size_t errcap);
TKStatus registry_set(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t scope, uint32_t type,
                      const void *value, uint64_t len, uint64_t r1, uint64_t r2);
TKStatus registry_read(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t type, void *buf, uint64_t *len);
TKStatus registry_delete(TKHandle *h, const char32_t *key, uint64_t keylen);

// ---- Signals and child processes (signals.cpp, children.cpp) ----------

bool signals_boot(Kernel *k, char *err, size_t errcap);
void signals_shutdown(Kernel *k);
// Gives the calling thread an alternate signal stack if it has none.
void altstack_ensure();
void altstack_drop();
TKStatus install_signal_handlers(TKHandle *h);
TKStatus configure_signals(TKHandle *h, void (*routine)(void), uint32_t mode);
// Asks the signal thread to raise the danger notice.
void danger_raise(Kernel *k);
// Asks the signal thread to join the finished kernel threads.
void reaper_wake(Kernel *k);
void children_init(Kernel *k);
void children_on_sigchld(Kernel *k);

constexpr int kMaxTables = 32;
constexpr int kMaxWatched = 256;

struct WatchedPid {
  int32_t pid;
  int32_t ended;    // the status below is valid
  int32_t wstatus;
};

// ---- Journals, formatter, sink (journals.cpp, format.cpp) -------------

struct Report {
  Report *next;
  int32_t level;
  int32_t status;
  uint64_t len;       // characters
  char32_t text[1];   // len characters follow
};

struct Journal {
  TKJournal pub;
  Kernel *k;
  pthread_mutex_t m;
  uint64_t capacity;  // characters per report
  uint32_t flags;
  uint32_t queued;
  Report *first, *last;
  TKJournal *tee;
  TKSink *sink;
  void *locale;
};
void journals_boot(Kernel *k);
TKJournal *create_journal(TKHandle *h, const TKJournalAttr *attr, TKJournal *parent, const char *name);
TKFormatter *create_formatter(TKHandle *h, const TKFormatterAttr *attr, TKJournal *jnl, const char *name);

// Formats kernel text into out (at most cap characters, no terminator).
// Returns 0 or TK_E_NOOBJECT for a malformed positional directive.
TKStatus format_text(const char32_t *fmt, uint64_t len, va_list *args, char32_t *out, uint64_t cap,
                     uint64_t *outlen);
// The one-line text of a status (kernel text, NUL-terminated).
const char32_t *status_text(int32_t status, char32_t *scratch, size_t scratchcap, bool *takes_args);

// ---- Extensions and the image list (extensions.cpp, images.cpp) -------

struct Extension {
  Extension *next;
  char name[65];
  void *library;
  TKInstance *instance;  // null when not ready
  uint64_t refs;
  uint32_t creating;     // the create entry is running (on the loader lock's owner)
  uint32_t in_images;
  uint64_t loads;        // successful loads of this name, for tests (qkrnTestLoadCount)
};
TKInstance *load_extension(TKHandle *h, const char32_t *name, uint64_t len, TKJournal *jnl);
TKStatus extension_release_instance(TKInstance *inst);
void images_boot(Kernel *k);
void images_add(Kernel *k, const char *name, const void *address_inside);

// ---- Lists, registry object, file object, converter (step 4 files) ----

TKList *create_list(TKHandle *h, const TKAttr48 *attr, TKJournal *jnl, const char *name);
TKRegObject *create_registry_object(TKHandle *h, const TKAttr48 *attr, TKJournal *jnl, const char *name);
TKFileObject *create_file_object(TKHandle *h, const void *attr, TKJournal *jnl, const char *name);
void host_boot(Kernel *k);  // converter, host time record, umask word
void tracker_init(Kernel *k);

// ---- The kernel ---------------------------------------------------------

constexpr uint32_t kFreeKinds = 16;

struct TrackedPool {
  TrackedPool *next;
  uint64_t id;
  void *pool;
  const char *label;
  uint64_t puddles;
};

// The kernel: one per boot, never unmapped. The handle is its first member,
// so the handle pointer is the kernel pointer.
struct Kernel {
  TKHandle handle;
  TKMemStats stats;
  TKTracker tracker;
  TKThreadBlock thread_block;
  TKArea areas[AREA_COUNT];  // linked "TKM Low " -> "TKM     " -> "Kernel P"
  TKChildOps child_ops;
  TKHostTime host_time;
  TKImageEntry images[TK_IMAGE_LIST_CAPACITY + 1];
  uint32_t image_count;
  uint32_t destroyed;        // atomic: handle operations answer no-object

  int32_t argc;
  char **argv;

  // Memory budget. The cells are the registry's "host.tkm.meminuse" and
  // "host.tkm.memLimit" cells once the registry exists; before that, the
  // boot counters below stand in and are carried over.
  int64_t *inuse_cell;
  int64_t *limit_cell;
  int64_t boot_inuse;
  int64_t boot_limit;
  uint64_t pool_bytes;       // bytes mapped by pools (tracker word 2)
  uint32_t danger_percent;
  uint32_t danger_above;     // atomic: in-use is above the threshold
  uint64_t adopted[8];       // block-memory bases already adopted by "TKM Low "

  // Object records freed for reuse, one list per kind (under records_lock).
  pthread_mutex_t records_lock;
  void *free_records[kFreeKinds];

  // Test controls.
  pthread_mutex_t rules_lock;
  FailRule fail_rules[kMaxFailRules];
  uint32_t fail_rule_count;
  uint32_t trace_on;
  uint32_t version[3];

  // Registry.
  pthread_rwlock_t registry_lock;
  RegEntry *registry;
  // Open-addressed index of the entries by their case-folded key: slots
  // is a power of two, at most half of them used (entries are never freed).
  RegEntry **registry_index;
  uint64_t registry_slots;
  uint64_t registry_entries;

  // Threads.
  pthread_key_t task_key;
  pthread_key_t signal_key;
  pthread_mutex_t threads_lock;
  Thread *finished;          // ended kernel threads not yet joined
  Thread default_wait;

  // Signals.
  int sig_pipe[2];
  Thread *signal_thread;
  pthread_t signal_os_thread;
  uint32_t signal_thread_running;
  pthread_mutex_t tables_lock;
  void *const *tables[kMaxTables];       // every table set so far
  uint64_t table_owner[kMaxTables];      // pthread_t that set it
  uint32_t table_count;
  void *const *process_table;            // the last table set (atomic)
  uint64_t installed_mask;               // bit s: kernel entry installed for s
  int32_t danger_signal;
  int32_t attention_signal;
  int32_t child_wait_depth;              // configure_signals 1/2 (atomic)
  void (*sigchld_routine)(void);         // configure_signals 128 (atomic)

  // Child processes.
  pthread_mutex_t children_lock;
  WatchedPid watched[kMaxWatched];
  uint32_t watched_count;

  // Extensions.
  pthread_mutex_t loader_lock;           // recursive
  Extension *extensions;

  // Tracker registrations.
  pthread_mutex_t tracker_lock;
  TrackedPool *tracked;
  uint64_t next_tracked_id;

  // Objects the handle points to.
  TKSink sink;
  TKConverter converter;
};

inline Kernel *kernel_of(TKHandle *h) { return reinterpret_cast<Kernel *>(h); }
// The handle when it is a live kernel's, else null.
Kernel *live(TKHandle *h);
// The booted, not yet destroyed kernel, or null (read by signal handlers).
Kernel *current_kernel();

}  // namespace zyn::qkrn

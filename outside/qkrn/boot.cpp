// tkBoot and destroy: the boot steps in order, the handle's operation words,
// and the liveness checks every handle operation starts with.
#include "kernel.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

namespace zyn::qkrn {

namespace {

// The booted kernel (null when none), and the flag that keeps a second
// boot out while one is running or live.
Kernel *g_live;
// Claimed by tkBoot before it does anything else, and released by a failed boot or by destroy.
// g_live is set only at the end of a successful boot, so the two differ while one is running.
uint32_t g_taken;

// Only the exact text "1" switches an option on; "0", "yes" and an empty value count as off.
bool env_on(const char *name) {
  const char *v = getenv(name);
  return v && strcmp(v, "1") == 0;
}

// "M.m.p": three runs of decimal digits, each within 32 bits, and nothing
// else (no blanks, signs or trailing text).
bool parse_version(const char *v, uint32_t out[3]) {
  // "3.1.12" gives 3, 1, 12, while "3.1" fails at the missing second dot. A failure can leave out
  // partly written.
  for (int part = 0; part < 3; ++part) {
    if (part > 0 && *v++ != '.') return false;
    if (*v < '0' || *v > '9') return false;
    uint64_t n = 0;
    for (; *v >= '0' && *v <= '9'; ++v) {
      // n is at most UINT32_MAX before each step, so the 64-bit sum cannot wrap before the check.
      n = n * 10 + static_cast<uint64_t>(*v - '0');
      if (n > UINT32_MAX) return false;
    }
    out[part] = static_cast<uint32_t>(n);
  }
  return *v == '\0';
}

// The two thread keys go with the kernel that made them: a process that
// boots and destroys kernels one after another would otherwise run out of
// keys (the host has about a thousand).
void delete_thread_keys(Kernel *k) {
  pthread_key_delete(k->task_key);
  pthread_key_delete(k->signal_key);
}

TKStatus destroy(TKHandle *h) {
  Kernel *k = live(h);
  if (!k) return TK_E_NOOBJECT;
  uint32_t was = 0;
  // Of several callers, one wins here. From this point live() returns null for the handle, so
  // operations that check it are refused while the teardown runs.
  if (!cas(k->destroyed, was, 1u)) return TK_E_NOOBJECT;
  trace(k, "destroy");
  if (TKInstance *nls = static_cast<TKInstance *>(k->handle.nls)) {
    // The handle lets go of the instance before it is released, so a reader of the field does not
    // pick up an instance on its way out.
    store(k->handle.nls, static_cast<void *>(nullptr));
    extension_release_instance(nls);
  }
  reap_threads(k, 1000);
  signals_shutdown(k);
  altstack_drop();
  delete_thread_keys(k);
  // g_live is cleared before g_taken is released; in the other order a new boot could publish its
  // kernel and have it wiped here. The kernel record is not unmapped, so live() can still test an
  // old handle.
  store(g_live, static_cast<Kernel *>(nullptr));
  store(g_taken, 0u);
  return TK_OK;
}

void fill_handle_ops(TKHandle &h) {
  h.destroy = destroy;
  h.create_event = create_event;
  h.create_mutex = create_mutex;
  h.create_thread = create_thread;
  h.create_journal = create_journal;
  h.create_pool = create_pool;
  h.current_thread = current_thread;
  h.create_list = create_list;
  h.load_extension = load_extension;
  h.create_formatter = create_formatter;
  h.create_registry_object = create_registry_object;
  h.create_file_object = create_file_object;
  h.registry_set = registry_set;
  h.registry_read = registry_read;
  h.registry_delete = registry_delete;
  h.install_signal_handlers = install_signal_handlers;
  h.configure_signals = configure_signals;
}

// Steps 3 to 8 on a kernel whose first chunk is mapped. False with err set.
bool boot_steps(Kernel *k, char *err, size_t errcap) {
  char bad[128];
  if (!parse_fail_rules(k, getenv("QKRN_FAIL"), bad, sizeof bad)) {
    snprintf(err, errcap, "bad QKRN_FAIL entry '%s'", bad);
    return false;
  }
  const char *ver = getenv("QKRN_VERSION");
  // Unset or empty keeps the 3.1.1 that tkBoot stored.
  if (ver && *ver && !parse_version(ver, k->version)) {
    snprintf(err, errcap, "bad QKRN_VERSION '%.64s'", ver);
    return false;
  }
  if (!areas_boot(k, static_cast<TKChunk *>(k->areas[AREA_KERNEL].first_chunk), err, errcap)) return false;
  trace(k, "boot: areas and memory statistics");

  if (!registry_boot(k, err, errcap)) return false;
  trace(k, "boot: registry");

  int rc = pthread_key_create(&k->task_key, nullptr);
  if (rc == 0) {
    rc = pthread_key_create(&k->signal_key, nullptr);
    // The shared failure exit below cannot tell which key was made, so the first is dropped here
    // if the second fails.
    if (rc != 0) pthread_key_delete(k->task_key);
  }
  if (rc != 0) {
    snprintf(err, errcap, "cannot create the thread keys: %s", strerror(rc));
    return false;
  }
  thread_block_init(k);
  trace(k, "boot: thread keys");

  if (!signals_boot(k, err, errcap)) {
    // From here on, a failing step must undo the earlier ones itself, since tkBoot does not delete
    // the keys or shut the signals down.
    delete_thread_keys(k);
    return false;
  }

  if (!env_on("QKRN_NO_DEFAULT_WAIT")) k->handle.default_wait = &k->default_wait.pub;
  Pool *dp = pool_make(k, 0, "qkrn default pool");
  if (!dp) {
    copy_cstr(err, errcap, "cannot make the default pool: out of memory");
    signals_shutdown(k);
    delete_thread_keys(k);
    return false;
  }
  k->handle.default_pool = &dp->pub;
  journals_boot(k);
  host_boot(k);
  if (!env_on("QKRN_NO_CHILD_OPS")) k->handle.child_ops = &k->child_ops;
  images_boot(k);
  trace(k, "boot: handle data");

  if (!env_on("QKRN_NO_NLS")) {
    // Comes after journals_boot because it passes the handle's journal. A null result is only
    // traced and does not fail the boot.
    TKInstance *nls = load_extension(&k->handle, U"lxloc", 5, k->handle.journal);
    k->handle.nls = nls;
    trace(k, "boot: lxloc %s", nls ? "loaded" : "not loaded");
  }
  return true;
}

void boot_message(char *msg, int32_t *msgcap, const char *text) {
  // *msgcap is the room on entry and the length without the closing zero on return. Without a
  // buffer or room, nothing is written. With room for 10, "already booted" comes back as "qkrn:
  // alr" and 9.
  if (!msg || !msgcap || *msgcap <= 0) return;
  char full[512];
  snprintf(full, sizeof full, "qkrn: %s", text);
  size_t cap = static_cast<size_t>(*msgcap);
  size_t n = strnlen(full, cap - 1);
  memcpy(msg, full, n);
  msg[n] = '\0';
  *msgcap = static_cast<int32_t>(n);
}

}  // namespace

// Null until a boot has completed, and again once destroy has run.
Kernel *current_kernel() { return load(g_live); }

// Tests the magic and the destroyed flag but not g_live, so it also accepts the handle of a kernel
// still booting, as when boot_steps loads an extension through it.
Kernel *live(TKHandle *h) {
  if (!h || h->magic != TK_HANDLE_MAGIC) return nullptr;
  Kernel *k = kernel_of(h);
  return load(k->destroyed) ? nullptr : k;
}

}  // namespace zyn::qkrn

using namespace zyn::qkrn;

extern "C" QKRN_EXPORT TKHandle *tkBoot(int32_t argc, char **argv, char *msg, int32_t *msgcap) {
  uint32_t was = 0;
  if (!cas(g_taken, was, 1u)) {
    boot_message(msg, msgcap, "already booted");
    return nullptr;
  }
  // Being set is enough to refuse the boot, even when empty; the value, if there is one, becomes
  // the message.
  if (const char *refuse = getenv("QKRN_FAIL_BOOT")) {
    boot_message(msg, msgcap, *refuse ? refuse : "boot refused");
    store(g_taken, 0u);
    return nullptr;
  }
  // The first chunk of "Kernel P" holds the kernel record itself; it is
  // charged once the registry cells exist.
  void *first = mmap(nullptr, kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (first == MAP_FAILED) {
    char err[160];
    snprintf(err, sizeof err, "cannot map kernel memory: %s", strerror(errno));
    boot_message(msg, msgcap, err);
    store(g_taken, 0u);
    return nullptr;
  }
  static_assert(sizeof(Kernel) + 64 < kChunkSize, "the kernel record fits its first chunk");
  TKChunk *c = static_cast<TKChunk *>(first);
  // chunk_format_free works from this size, so it is set first. The header's other fields are
  // already zero in fresh anonymous memory.
  c->size = kChunkSize;
  chunk_format_free(c);
  uint64_t free_bytes = c->reserved;
  // This cannot return null: the chunk is one free block, and the 64 bytes in the assertion above
  // cover the 32-byte chunk header, the 16-byte block header and up to 15 bytes of rounding.
  Kernel *k = static_cast<Kernel *>(chunk_take(c, block_whole_size(sizeof(Kernel)), &free_bytes));
  memset(static_cast<void *>(k), 0, sizeof(Kernel));
  k->areas[AREA_KERNEL].first_chunk = c;

  k->handle.magic = TK_HANDLE_MAGIC;
  k->handle.layout_version = TK_LAYOUT_VERSION;
  fill_handle_ops(k->handle);
  k->argc = argc;
  k->argv = argv;
  // Stand-alone budget cells let charge work from the start: no practical limit, and the first
  // chunk already counted as in use because it did not go through chunk_map.
  k->boot_limit = INT64_MAX;
  k->boot_inuse = static_cast<int64_t>(kChunkSize);
  k->inuse_cell = &k->boot_inuse;
  k->limit_cell = &k->boot_limit;
  k->tracker.kernel_bytes = k->tracker.high_water = k->tracker.system_high_water = kChunkSize;
  k->version[0] = 3;
  k->version[1] = 1;
  k->version[2] = 1;
  k->trace_on = getenv("QKRN_TRACE") && strcmp(getenv("QKRN_TRACE"), "1") == 0;
  const char *pct = getenv("QKRN_DANGER_PERCENT");
  long p = pct && *pct ? strtol(pct, nullptr, 10) : 90;
  // Text without a number parses as 0, and that, a negative value or one above 100 falls back to
  // 90. "75x" gives 75.
  k->danger_percent = p > 0 && p <= 100 ? static_cast<uint32_t>(p) : 90;
  if (getenv("QKRN_COUNTERS") && strcmp(getenv("QKRN_COUNTERS"), "1") == 0) k->stats.flags |= TK_STATS_COUNTING;
  if (getenv("QKRN_ABORT_NOMEM") && strcmp(getenv("QKRN_ABORT_NOMEM"), "1") == 0)
    k->stats.flags |= TK_STATS_ABORT_NOMEM;
  k->stats.block_limit1 = 0;
  k->tracker.on = getenv("QKRN_TRACKER") && strcmp(getenv("QKRN_TRACKER"), "1") == 0;
  pthread_mutex_init(&k->records_lock, nullptr);
  pthread_mutex_init(&k->rules_lock, nullptr);
  pthread_mutex_init(&k->threads_lock, nullptr);
  pthread_mutex_init(&k->tables_lock, nullptr);
  pthread_mutex_init(&k->children_lock, nullptr);
  pthread_mutex_init(&k->tracker_lock, nullptr);
  pthread_mutexattr_t rec;
  pthread_mutexattr_init(&rec);
  pthread_mutexattr_settype(&rec, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&k->loader_lock, &rec);
  pthread_mutexattr_destroy(&rec);
  default_wait_init(k, &k->default_wait);
  children_init(k);
  tracker_init(k);
  trace(k, "boot: kernel record mapped");

  char err[400];
  err[0] = '\0';
  if (!boot_steps(k, err, sizeof err)) {
    trace(k, "boot failed: %s", err);
    boot_message(msg, msgcap, err);
    // The flag is set before g_taken is released, so live() already rejects this handle when
    // another boot can begin. The first chunk stays mapped.
    store(k->destroyed, 1u);
    store(g_taken, 0u);
    return nullptr;
  }
  // Published last, so current_kernel() does not return a kernel whose boot steps are unfinished.
  store(g_live, k);
  trace(k, "boot complete");
  return &k->handle;
}

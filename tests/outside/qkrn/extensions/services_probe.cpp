// A kernel extension that checks, from an extension's side, every kernel
// operation the file extensions rely on: mutexes, pools, lists, the
// message formatter, the registry object, registry keys, the kernel's
// journal, the national-language object, the byte converter, the host time
// record, the umask word, the current thread and the child operations. It
// runs the checks in its create entry, through its own Exported_TKHandle,
// and keeps the first failure and the number of checks in its instance.
#include <qkrn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <initializer_list>

// C linkage keeps the plain name and default visibility keeps the symbol in the library's dynamic
// table, so it can be looked up by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

// Set by tkextent before the create entry runs. It is global because thread_entry receives no
// handle of its own.
TKHandle *Exported_TKHandle;

// The header stays the first member: the loader is given its address, and a reader casts that
// pointer back to reach the results behind it.
struct ProbeInstance {
  TKInstance header;
  int32_t checks;
  int32_t failures;
  // Stays an empty string while no check has failed. Longer texts are cut to 255 characters.
  char first_failure[256];
};

namespace {

ProbeInstance g_probe;

// Every call is counted, passed or not. A failure does not stop the run, but only the first one's
// text is kept, because the old value of failures is zero just once.
void check(bool ok, const char *what) {
  g_probe.checks++;
  if (ok) return;
  if (g_probe.failures++ == 0) snprintf(g_probe.first_failure, sizeof g_probe.first_failure, "%s", what);
}

TKStatus versions(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  *major = 3;
  *minor = 1;
  *patch = 1;
  return TK_OK;
}
// The instance is static, so there is nothing to free.
TKStatus destroy(TKInstance *) { return TK_OK; }

// The journal operation takes a pointer to a va_list. This wrapper packs ordinary arguments into
// one, so that a check can pass 42 directly for a %d.
TKStatus message_to_buf(TKJournal *f, const char32_t *text, uint64_t len, char32_t *out, uint64_t cap,
                        uint64_t *outlen, ...) {
  va_list args;
  va_start(args, outlen);
  TKStatus rc = f->message_to_buf(f, text, len, out, cap, outlen, &args);
  va_end(args);
  return rc;
}

// Counts calls of the routine below, which the list makes once for each item it drops.
int g_items_destroyed = 0;
int32_t item_destroyed(void *) {
  ++g_items_destroyed;
  return 0;
}

// Stays -1 if the thread never ran and becomes -2 if it ran but had no current thread, so neither
// can pass for a real kind.
int g_thread_kind = -1;
void thread_entry(void *) {
  TKThread *self = Exported_TKHandle->current_thread(Exported_TKHandle);
  g_thread_kind = self ? static_cast<int>(self->thread_kind) : -2;
}

void check_mutexes(TKHandle *h) {
  TKMutexAttr attr;
  memset(&attr, 0, sizeof attr);
  // The cast gives both elements the same type, which the braced list needs. The null makes the
  // second round test a mutex without a name.
  for (const char *name : {"probe mutex", static_cast<const char *>(nullptr)}) {
    TKMutex *m = h->create_mutex(h, &attr, nullptr, name);
    check(m != nullptr, "create mutex");
    if (!m) continue;
    check(m->lock(m, 1, 1) == TK_OK, "lock (m, 1, 1) answers 0 when taken");
    check(m->unlock(m) == TK_OK, "unlock");
    check(m->release(m) == TK_OK, "mutex destroy");
  }
}

void check_pools(TKHandle *h) {
  TKPoolAttr attr;
  memset(&attr, 0, sizeof attr);
  TKPool *p = h->create_pool(h, &attr, nullptr, "probe pool");
  check(p != nullptr, "create pool");
  if (!p) return;
  // The loop below ands all 200 bytes into one flag, so the zero fill counts as a single check. A
  // null block skips the loop and fails it.
  auto *z = static_cast<unsigned char *>(p->allocate(p, 200, TK_ALLOC_ZERO));
  bool zero = z != nullptr;
  for (int i = 0; z && i < 200; ++i) zero &= z[i] == 0;
  check(zero, "allocate with 0x80000000 is zero-filled");
  check(p->free(p, z, 0) == TK_OK, "free (pool, block)");
  auto *r = static_cast<char *>(p->reallocate(p, nullptr, 16, 0));
  check(r != nullptr, "reallocate of none allocates");
  // Six bytes take the terminator along, which the strcmp after the move relies on.
  if (r) memcpy(r, "probe", 6);
  // Growing from 16 to 100000 bytes may move the block, so the old pointer is replaced by the
  // answer.
  r = static_cast<char *>(p->reallocate(p, r, 100000, 0));
  check(r && strcmp(r, "probe") == 0, "reallocate keeps the contents");
  // These fifty blocks and r are never freed one by one, so the release has live blocks to give
  // back.
  for (int i = 0; i < 50; ++i) p->allocate(p, 1000, 0);
  check(p->release(p) == TK_OK, "pool destroy frees every block");
}

void check_lists(TKHandle *h) {
  TKAttr48 attr;
  memset(&attr, 0, sizeof attr);
  TKList *l = h->create_list(h, &attr, nullptr, "probe list");
  check(l != nullptr, "create list");
  if (!l) return;
  check(l->set_item_destroy(l, item_destroyed) == TK_OK, "set item-destroy routine");
  // Only its address matters, as item_destroyed never looks at it. It is inserted twice, and the
  // expected count of 2 shows that the routine runs per entry, not per distinct object.
  static int item;
  const char key[] = "key";
  check(l->insert(l, 0, 0, &item, 7, key, 3, 0) != nullptr, "add item answers non-zero");
  check(l->insert(l, 0, 0, &item, 0, nullptr, 0, 0) != nullptr, "add item without key text");
  // Cleared after the inserts, so that only calls made by the release are counted.
  g_items_destroyed = 0;
  check(l->release(l) == TK_OK, "list release");
  check(g_items_destroyed == 2, "list release destroys its items");
}

void check_formatter(TKHandle *h) {
  TKFormatterAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.flags = 0x40010000u;
  TKFormatter *f = h->create_formatter(h, &attr, nullptr, "probe formatter");
  check(f != nullptr, "create formatter");
  if (!f) return;
  // The formatter is used through the journal's layout, where the message and status operations
  // are found.
  auto *j = reinterpret_cast<TKJournal *>(f);
  char32_t out[64];
  uint64_t len = 0;
  // The result "n=42." is five characters but 20 bytes, so a length of 5 proves that characters
  // are counted.
  check(message_to_buf(j, U"n=%d.", 5, out, 64, &len, 42) == TK_OK && len == 5 &&
            memcmp(out, U"n=42.", 5 * sizeof(char32_t)) == 0,
        "message to buffer, length out in characters");
  len = 0;
  check(j->status_to_buf(j, TK_E_NOMEM, out, 64, &len, nullptr) == TK_OK && len > 0 && len <= 64,
        "status to buffer");
  // Eight characters into room for four must still answer TK_OK, with a length within the
  // capacity.
  check(message_to_buf(j, U"abcdefgh", 8, out, 4, &len) == TK_OK && len <= 4, "capacity in characters");
  check(f->release(f) == TK_OK, "formatter destroy");
}

void check_registry_object(TKHandle *h) {
  TKAttr48 attr;
  memset(&attr, 0, sizeof attr);
  attr.a1 = 1;
  attr.a2 = 1;
  attr.a3 = 0x40000000u;
  TKRegObject *r = h->create_registry_object(h, &attr, nullptr, "probe registry");
  check(r != nullptr, "create registry object");
  if (!r) return;
  check(r->setup(r, 0, 1) == TK_OK, "registry object set-up (0, 1)");
  static int object;
  TKRegRecord *rec = r->register_object(r, &object);
  check(rec && rec->object == &object, "register an object: record with its id");
  if (rec) {
    // Looked up before the entry is released, while the record's id is still valid.
    TKRegRecord *found = r->lookup(r, rec->id, 0);
    check(found && found->object == &object, "look up by id");
    check(r->release_entry(r, rec, 0) == TK_OK, "release entry");
  }
  check(r->release(r) == TK_OK, "registry object destroy");
}

void check_registry(TKHandle *h) {
  // Nine characters without the terminator. Key lengths count characters, whereas value lengths
  // count bytes: the 13 characters of text are passed as 13 * 4 = 52.
  const char32_t key[] = U"PROBE.KEY";
  const uint64_t keylen = 9;
  const char32_t text[] = U"NONE-AND-MORE";
  check(h->registry_set(h, key, keylen, 1, TK_REG_TEXT, text, 13 * 4, 0, 0) == TK_OK, "registry set (type 4)");
  char32_t small[4];
  // Goes in as the room in bytes and comes back as the bytes stored. Sixteen bytes hold four
  // characters, "NONE", and the cut is not an error.
  uint64_t len = sizeof small;
  check(h->registry_read(h, key, keylen, TK_REG_TEXT, small, &len) == TK_OK && len == 16 && small[0] == U'N',
        "a type-4 read into 16 bytes answers 0 with what fits");
  // A null buffer asks for the size alone: the answer is the full 52 bytes under a status of its
  // own.
  len = 0;
  check(h->registry_read(h, key, keylen, TK_REG_TEXT, nullptr, &len) == TK_S_LENGTHONLY && len == 13 * 4,
        "0x803FC268: only the length");
  const int64_t value = -5;
  int64_t back = 0;
  len = sizeof back;
  // The key held text until now, so this also shows that a set replaces the type along with the
  // value.
  check(h->registry_set(h, key, keylen, 1, TK_REG_INT, &value, 8, 0, 0) == TK_OK &&
            h->registry_read(h, key, keylen, TK_REG_INT, &back, &len) == TK_OK && back == -5,
        "registry set and read (type 3)");
  check(h->registry_delete(h, key, keylen) == TK_OK, "registry delete");
  len = sizeof back;
  check(h->registry_read(h, key, keylen, TK_REG_INT, &back, &len) != TK_OK, "a deleted key is not found");
}

void check_host_data(TKHandle *h) {
  TKJournal *kj = h->journal;
  check(kj != nullptr, "the kernel's journal");
  if (kj) {
    check(kj->config(kj, TK_JOURNAL_CONFIG_LOCALE, nullptr, nullptr) == TK_OK, "journal set-attribute 0x10000");
    check(kj->status_to_jnl != nullptr && kj->message_to_jnl != nullptr, "journal status and message operations");
  }
  check(h->nls != nullptr, "the national-language extension object");
  TKConverter *c = h->converter;
  char32_t out[4] = {0};
  uint64_t written = 0;
  // Each native byte becomes one four-byte character, so 3 bytes fill exactly 12. The middle byte
  // lies outside ASCII and must keep its number as a code point.
  const unsigned char bytes[3] = {'A', 0xE9, 'z'};
  check(c && c->transcode(c, bytes, 3, out, 3 * 4, &written, 0) == TK_OK && written == 12 && out[1] == 0xE9,
        "converter from native bytes to kernel text");
  TKHostTime *t = h->host_time;
  check(t != nullptr && t->clock_change != nullptr, "host time record");
  if (t) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // tm_gmtoff counts seconds east of GMT, hence the minus sign: one hour east is 3600 there and
    // -3600 in the record.
    check(t->tz_offset == -static_cast<int32_t>(local.tm_gmtoff), "time-zone offset in seconds west of GMT");
    t->clock_change();
  }
  // The mask can only be read by setting another, so it is put back at once.
  mode_t mask = umask(0);
  umask(mask);
  check(h->umask == static_cast<uint32_t>(mask), "the process file-creation mask");
  TKChildOps *ops = h->child_ops;
  check(ops && ops->pid_status && ops->cancel_pid, "child operations");
  check(h->configure_signals(h, nullptr, 128) == TK_OK, "configure signals (SIGCHLD routine)");
}

void check_threads(TKHandle *h) {
  TKEventAttr eattr;
  memset(&eattr, 0, sizeof eattr);
  TKEvent *done = h->create_event(h, &eattr, nullptr, "probe thread end");
  TKStartPair pair = {nullptr, nullptr};
  TKThreadRequest req;
  memset(&req, 0, sizeof req);
  req.entry = thread_entry;
  req.start = &pair;
  req.exit_event = done;
  req.stack_size = 256 * 1024;
  TKThread *t = h->create_thread(h, &req, nullptr, "probe thread");
  check(t != nullptr, "create thread");
  if (t) {
    void *objects[1] = {t};
    // The wait must end before g_thread_kind is read, because the new thread writes it.
    check(t->wait(t, 1, objects, nullptr, 0, 30000) == TK_OK, "wait for the thread");
    check(g_thread_kind == TK_THREAD_CLIENT, "current thread of a client thread has kind 0");
    t->release(t);
  }
  // Released after the thread, whose request named it as the exit event.
  if (done) done->release(done);
}

}  // namespace

EXPORT void tkextent(TKHandle *h) { Exported_TKHandle = h; }

// Fills in the header, then runs the checks through the stored handle rather than the argument.
// The loader refuses an instance with a wrong tag or handle, so both are set before anything can
// return. Failed checks do not refuse the load: the instance is returned either way, so that its
// counters can be read.
EXPORT TKInstance *svcprobe(TKHandle *h, TKJournal *) {
  // The instance is static, so a repeated load in the same process would otherwise add to the
  // earlier counts.
  memset(&g_probe, 0, sizeof g_probe);
  g_probe.header.tag = TK_TAG;
  g_probe.header.req_version = versions;
  g_probe.header.version = versions;
  g_probe.header.handle = h;
  g_probe.header.destroy = destroy;
  TKHandle *k = Exported_TKHandle;
  check(k == h, "tkextent handed over the handle first");
  // Without a stored handle no check can run, but the failure just recorded still reaches the
  // reader.
  if (!k) return &g_probe.header;
  check_mutexes(k);
  check_pools(k);
  check_lists(k);
  check_formatter(k);
  check_registry_object(k);
  check_registry(k);
  check_host_data(k);
  check_threads(k);
  return &g_probe.header;
}

// The kernel journal bridge: a journal object (`wrjnlc`) that kernel
// clients report into as into one of the kernel's own journals, and its dump
// routine, which turns the queued reports into the running task's current
// entry and history: the last report's text as the current values, the
// earlier ones in the history, and bit 30 on the code once there are more.
//
// Reports arrive on any kernel thread; the queue, the sink and the tee
// change only under the object's kernel mutex. A report is formatted before
// the lock is taken, and passed on to the tee after it is released. A tee
// chain that leads back to a journal already passing the same report on
// this thread stops there, so a journal teed to itself, or two teed to each
// other, neither deadlock nor recurse.
#include "journal_bridge.h"

#include <cstdarg>
#include <cstring>

#include "base_gcb.h"
#include "kernelhelp.h"
#include "nls.h"
#include "options_services.h"
#include "rc_kernel.h"
#include "rc_nls.h"
#include "rc_util.h"
#include "util_services.h"

using namespace zyn::options;

namespace {

constexpr const char *kObjectName = "zyn journal";  // names the pool and the mutex
constexpr int32_t kFailureLevel = 4;
constexpr int32_t kKernelText = 26;
constexpr uint64_t kBufferStep = 1024;
constexpr int kLongestTeeChain = 32;

JournalObject *object_of(TKJournal *j) { return reinterpret_cast<JournalObject *>(j); }

void set_head(JournalObject *j, JournalNode *n) { __atomic_store_n(&j->head, n, __ATOMIC_RELEASE); }

void free_node(JournalObject *j, JournalNode *n) { j->pool->free(j->pool, n, sizeof *n); }

void free_nodes(JournalObject *j, JournalNode *n) {
  while (n) {
    JournalNode *next = n->next;
    free_node(j, n);
    n = next;
  }
}

// The journals passing a report on along a tee chain on this thread.
thread_local const JournalObject *t_passing[kLongestTeeChain];
thread_local int t_depth = 0;

// Marks the journal as passing a report on; `entered` is false when it
// already does on this thread (a tee cycle) or the chain is too long.
class Passing {
 public:
  explicit Passing(const JournalObject *j) {
    for (int i = 0; i < t_depth; ++i)
      if (t_passing[i] == j) return;
    if (t_depth == kLongestTeeChain) return;
    t_passing[t_depth++] = j;
    entered = true;
  }
  ~Passing() {
    if (entered) --t_depth;
  }
  Passing(const Passing &) = delete;
  Passing &operator=(const Passing &) = delete;
  bool entered = false;
};

// Hands the queue to the sink, oldest first, under the lock. Each node is
// freed once written; the first failure stops it (its node is gone, the
// rest stay queued) and is returned.
TKStatus deliver(JournalObject *j) {
  TKStatus rc = TK_OK;
  while (JournalNode *n = j->head) {
    rc = j->sink->write(j->sink, n->text, n->length, n->level);
    set_head(j, n->next);
    free_node(j, n);
    if (rc != TK_OK) break;
  }
  if (!j->head) j->tail = nullptr;
  return rc;
}

// A message report (message non-null) or a status report: formatted into a
// node, queued, delivered when a sink is set, then passed on to the tee.
TKStatus report(TKJournal *object, int32_t level, int32_t status, const char32_t *message, uint64_t length,
                va_list *args) {
  JournalObject *j = object_of(object);
  Passing passing(j);
  if (!passing.entered) return TK_OK;  // this report already came through here
  if (message && length > kNodeCapacity + 1) return TK_E_MSGLONG;
  auto *n = static_cast<JournalNode *>(j->pool->allocate(j->pool, sizeof(JournalNode), 0));
  if (!n) return TK_E_NOMEM;
  n->next = nullptr;
  n->status = message ? TK_S_MSGREPORT : status;
  n->level = level;
  uint64_t written = 0;
  TKStatus rc;
  {
    va_list copy;
    if (args) va_copy(copy, *args);
    rc = message ? j->formatter->message_to_buf(j->formatter, message, length, n->text, kNodeCapacity, &written,
                                                args ? &copy : nullptr)
                 : j->formatter->status_to_buf(j->formatter, status, n->text, kNodeCapacity, &written,
                                               args ? &copy : nullptr);
    if (args) va_end(copy);
  }
  if (rc != TK_OK) {
    free_node(j, n);
    return rc;
  }
  n->length = written < kNodeCapacity ? written : kNodeCapacity;
  n->text[n->length] = 0;

  rc = j->lock->lock(j->lock, 1, 1);
  if (rc != TK_OK) {
    free_node(j, n);
    return rc;
  }
  if (j->tail) {
    j->tail->next = n;
  } else {
    set_head(j, n);
  }
  j->tail = n;
  if (j->sink) rc = deliver(j);
  TKJournal *tee = j->tee;
  j->lock->unlock(j->lock);

  if (tee) {
    va_list copy;
    if (args) va_copy(copy, *args);
    if (message)
      tee->message_to_jnl(tee, level, message, length, args ? &copy : nullptr);
    else
      tee->status_to_jnl(tee, level, status, args ? &copy : nullptr);
    if (args) va_end(copy);
  }
  return rc;
}

// The session transcoder: the one the service took at start-up, or the one
// the transcoding block has made since.
TranscodePipeline *session_transcoder(const ReturnCodeService *svc) {
  if (svc->session_transcoder) return static_cast<TranscodePipeline *>(svc->session_transcoder);
  GCB *gcb = v_global_gcb_anchor;
  TranscodingBlock *tb = gcb ? gcb->transcoding_block : nullptr;
  return tb ? static_cast<TranscodePipeline *>(tb->kernel_transcoders[kTranscoderKernelToSession]) : nullptr;
}

TKStatus transcode_failure(TKStatus rc) {
  if (rc_same(rc, NLS_E_TARGET_FULL)) return WZ_TARGET_TOO_SMALL;
  if (rc_same(rc, NLS_S_SUBSTITUTED)) return WZ_CHARACTER_SUBSTITUTED;
  return WZ_INVALID_CHARACTER;
}

// One report's text in the session encoding, zero-terminated, in the
// growing buffer; 0 with its length in bytes, or the failure.
int32_t convert(JournalObject *j, const JournalNode *n, uint8_t **buffer, uint64_t *capacity, uint64_t *bytes) {
  auto *nls = static_cast<NLSExtension *>(j->service->nls);
  uint64_t need = 0;
  if (!nls || !nls->NLSByteEstimate ||
      nls->NLSByteEstimate(nls, kKernelText, nullptr, n->length * sizeof(char32_t),
                           static_cast<int32_t>(nls->session_encoding), &need) != TK_OK)
    return WZ_INVALID_WIDTH;
  if (need + 1 > *capacity) {
    const uint64_t grown = (need + kBufferStep) / kBufferStep * kBufferStep;
    void *b = j->pool->reallocate(j->pool, *buffer, grown, 0);
    if (!b) return RC_NOMEM;
    *buffer = static_cast<uint8_t *>(b);
    *capacity = grown;
  }
  TranscodePipeline *tp = session_transcoder(j->service);
  if (!tp || !tp->transcode) return WZ_INVALID_CHARACTER;
  uint64_t written = 0;
  const TKStatus rc = tp->transcode(tp, n->text, n->length * sizeof(char32_t), *buffer, *capacity - 1, &written, 0);
  if (rc != TK_OK) return transcode_failure(rc);
  (*buffer)[written] = 0;
  *bytes = written;
  return 0;
}

}  // namespace

namespace zyn::options {

bool journal_sane(const JournalObject *j) {
  if (j->pub.tag != TK_TAG || j->mark != kJournalMark) return false;
  if (!j->head != !j->tail) return false;
  return !j->tail || !j->tail->next;
}

}  // namespace zyn::options

extern "C" {

static TKStatus wrjnlDestroy(TKJournal *object) {
  JournalObject *j = object_of(object);
  TKRegObject *registry = j->service ? j->service->registry : nullptr;
  if (j->registered && registry) {
    if (TKRegRecord *record = registry->lookup(registry, j->registration_id, TK_REGOBJ_ADD_REF))
      registry->release_entry(registry, record, TK_REGOBJ_UNREGISTER);
  }
  if (j->lock) j->lock->release(j->lock);
  TKPool *pool = j->pool;  // holds the object itself
  pool->release(pool);
  return TK_OK;
}

// Without a sink the queued reports are discarded: nobody asked for them.
static TKStatus wrjnlFlush(TKJournal *object) {
  JournalObject *j = object_of(object);
  TKStatus rc = j->lock->lock(j->lock, 1, 1);
  if (rc != TK_OK) return rc;
  JournalNode *dropped = nullptr;
  if (j->sink) {
    rc = deliver(j);
  } else {
    dropped = j->head;
    set_head(j, nullptr);
    j->tail = nullptr;
  }
  j->lock->unlock(j->lock);
  free_nodes(j, dropped);
  return rc;
}

static TKStatus wrjnlMessageToBuf(TKJournal *object, const char32_t *text, uint64_t len, char32_t *out, uint64_t cap,
                                  uint64_t *outlen, va_list *args) {
  TKFormatter *f = object_of(object)->formatter;
  return f->message_to_buf(f, text, len, out, cap, outlen, args);
}

static TKStatus wrjnlMessageToJnl(TKJournal *object, int32_t level, const char32_t *text, uint64_t len,
                                  va_list *args) {
  // A missing text is an empty one, whatever length came with it.
  return report(object, level, 0, text ? text : U"", text ? len : 0, args);
}

static TKStatus wrjnlStatusToBuf(TKJournal *object, int32_t status, char32_t *out, uint64_t cap, uint64_t *outlen,
                                 va_list *args) {
  TKFormatter *f = object_of(object)->formatter;
  return f->status_to_buf(f, status, out, cap, outlen, args);
}

static TKStatus wrjnlStatusToJnl(TKJournal *object, int32_t level, int32_t status, va_list *args) {
  return report(object, level, status, nullptr, 0, args);
}

static TKStatus wrjnlConcat(TKJournal *, TKJournal *) { return TK_E_UNSUPPORTED; }

static TKStatus wrjnlTee(TKJournal *object, TKJournal *tee, TKJournal **previous) {
  JournalObject *j = object_of(object);
  TKStatus rc = j->lock->lock(j->lock, 1, 1);
  if (rc != TK_OK) return rc;
  if (previous) *previous = j->tee;
  j->tee = tee;
  j->lock->unlock(j->lock);
  return TK_OK;
}

static int32_t wrjnlHasData(TKJournal *object) {
  return __atomic_load_n(&object_of(object)->head, __ATOMIC_ACQUIRE) ? 1 : 0;
}

// Only the sink flag does anything: it replaces the sink, and a new sink
// receives what is queued at once.
static TKStatus wrjnlConfig(TKJournal *object, uint32_t flags, void *, TKSink *sink) {
  if (!(flags & TK_JOURNAL_CONFIG_SINK)) return TK_OK;
  JournalObject *j = object_of(object);
  TKStatus rc = j->lock->lock(j->lock, 1, 1);
  if (rc != TK_OK) return rc;
  j->sink = sink;
  if (sink) rc = deliver(j);
  j->lock->unlock(j->lock);
  return rc;
}

TKJournal *wrjnlInit(TKJournal *object) {
  object->release = wrjnlDestroy;
  object->flush = wrjnlFlush;
  object->message_to_buf = wrjnlMessageToBuf;
  object->message_to_jnl = wrjnlMessageToJnl;
  object->status_to_buf = wrjnlStatusToBuf;
  object->status_to_jnl = wrjnlStatusToJnl;
  object->concat = wrjnlConcat;
  object->tee = wrjnlTee;
  object->has_data = wrjnlHasData;
  object->config = wrjnlConfig;
  return object;
}

// A journal object with its own kernel pool and mutex, registered in the
// service's registry object; null when any of that cannot be had (a
// shortage is reported to the parent journal at level 4).
TKJournal *wrjnlc(TKJournal *parent, const char *name) {
  ReturnCodeService *svc = rc_service();
  TKHandle *h = rc_kernel();
  if (!svc || !h || !svc->formatter || !svc->registry) return nullptr;
  if (!svc->dump_routine) svc->dump_routine = reinterpret_cast<void *>(&wrjnlDumpToList);
  const TKPoolAttr pool_attr{};
  TKPool *pool = h->create_pool(h, &pool_attr, parent, kObjectName);
  if (!pool) return nullptr;
  auto *j = static_cast<JournalObject *>(pool->allocate(pool, sizeof(JournalObject), TK_ALLOC_ZERO));
  if (!j) {
    pool->release(pool);
    tklStatusToJnl(parent, kFailureLevel, TK_E_NOMEM);
    return nullptr;
  }
  j->service = svc;
  j->kernel = h;
  j->formatter = svc->formatter;
  j->pool = pool;
  const TKMutexAttr lock_attr{};
  j->lock = h->create_mutex(h, &lock_attr, parent, kObjectName);
  if (!j->lock) {
    pool->release(pool);
    return nullptr;
  }
  j->pub.tag = TK_TAG;
  j->pub.kind = TK_KIND_JOURNAL;
  if (name) {
    // The terminator is copied too: the pool's blocks are not zero-filled.
    j->pub.name = static_cast<const char *>(skMemDup(name, skStrLen(name) + 1, pool));
    if (!j->pub.name) {
      j->lock->release(j->lock);
      pool->release(pool);
      tklStatusToJnl(parent, kFailureLevel, TK_E_NOMEM);
      return nullptr;
    }
  }
  wrjnlInit(&j->pub);
  j->mark = kJournalMark;
  j->dump = wrjnlDumpToList;
  TKRegRecord *record = svc->registry->register_object(svc->registry, j);
  if (!record) {
    tklStatusToJnl(parent, kFailureLevel, TK_E_NOMEM);
    wrjnlDestroy(&j->pub);
    return nullptr;
  }
  j->registration_id = record->id;
  j->registered = 1;
  return &j->pub;
}

// Moves the queued reports into the running task's current entry and
// history and hands back the code to return. Refused on a kernel-internal
// thread, which has no task.
int32_t wrjnlDumpToList(TKJournal *object, int32_t *code) {
  JournalObject *j = object_of(object);
  TKThread *self = j->kernel->current_thread ? j->kernel->current_thread(j->kernel) : nullptr;
  if (self && self->thread_kind == TK_THREAD_INTERNAL) return RC_INTERNAL;
  TKStatus rc = j->lock->lock(j->lock, 1, 1);
  if (rc != TK_OK) return rc;
  JournalNode *n = j->head;
  set_head(j, nullptr);
  j->tail = nullptr;
  j->lock->unlock(j->lock);
  if (!n) return 0;

  uint8_t *buffer = nullptr;
  uint64_t capacity = 0;
  int32_t pending = 0;
  int32_t reports = 0;
  int32_t failure = 0;
  while (n) {
    JournalNode *next = n->next;
    if (n->length == 0) {
      pending = n->status;
    } else {
      uint64_t bytes = 0;
      failure = convert(j, n, &buffer, &capacity, &bytes);
      if (failure) break;
      // The current entry still holds the previous report: into the history
      // with it (the first time without bit 30, which starts a new history).
      if (pending != 0) wradle(pending);
      failure = wrmksub(1, buffer, bytes + 1);
      if (failure) break;
      pending = reports > 0 ? static_cast<int32_t>(static_cast<uint32_t>(n->status) | RC_HISTORY_BIT) : n->status;
      ++reports;
    }
    free_node(j, n);
    n = next;
  }
  free_nodes(j, n);  // after a failure: the node it stopped at and every later one
  if (buffer) j->pool->free(j->pool, buffer, capacity);
  if (failure) return failure;
  if (code) *code = pending;
  return 0;
}

}  // extern "C"

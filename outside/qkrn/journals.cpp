// Journals (queues of reports delivered to a sink, with an optional tee),
// the formatter (the journal's formatting words on their own), the stderr
// sink, and the kernel's own journal "qkrn journal".
//
// A journal's queue, sink and tee change under its mutex. The sink is
// called under that mutex; the tee after it is released. Without a sink a
// journal keeps at most the newest kMaxQueued reports.
#include "kernel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace zyn::qkrn {

namespace {

// Turns messages and status codes into reports, queues them per journal and hands them to a sink.
// The journal words and the formatter words fill the same pointer table and share the two to_buf
// routines, so one Journal record serves both kinds. A journal word formats into a new report
// outside the mutex, then enqueue appends it and delivers under the mutex, and last the tee gets
// the unformatted call. A report belongs to its journal from enqueue until drop_first frees it.
constexpr uint32_t kMaxQueued = 256;
constexpr uint64_t kDefaultCapacity = 1023;

// The cast holds because pub is the first member of Journal. Formatters use it too.
inline Journal *journal_of(TKJournal *j) { return reinterpret_cast<Journal *>(j); }
// Refuses formatters as well as foreign pointers. A formatter's mutex is never initialised, so the
// locking words must not run on one.
inline bool is_journal(TKJournal *j) { return is_object(j, TK_KIND_JOURNAL); }

// ---- The stderr sink ---------------------------------------------------

TKStatus sink_release(TKSink *) { return TK_OK; }

// Writes 1 to 4 bytes, so the caller keeps 4 free. U+20AC takes the three-byte branch: 0xE0|2,
// 0x80|2, 0x80|0x2C gives E2 82 AC. Values from 0x110000 up become '?'.
size_t utf8_put(char *b, char32_t c) {
  if (c < 0x80) {
    b[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    b[0] = static_cast<char>(0xC0 | (c >> 6));
    b[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (c >> 12));
    b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  if (c < 0x110000) {
    b[0] = static_cast<char>(0xF0 | (c >> 18));
    b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
  }
  b[0] = '?';
  return 1;
}

// Writes "qkrn[<level>]: <text>\n" as UTF-8 in one write call.
TKStatus sink_write(TKSink *s, const char32_t *text, uint64_t len, int32_t level) {
  // Steps back from the embedded sink to its Kernel, so this routine works only for the sink
  // member inside a Kernel record.
  Kernel *k = reinterpret_cast<Kernel *>(reinterpret_cast<char *>(s) - offsetof(Kernel, sink));
  char small[1024];
  // Four bytes per character plus 32 for prefix and newline; the longest prefix is 19 bytes. Up to
  // 248 characters (32 + 992 = 1024) fit the stack buffer.
  uint64_t need = 32 + len * 4;
  char *buf = need > sizeof small ? static_cast<char *>(area_alloc(k, AREA_TKM, need)) : nullptr;
  size_t cap = buf ? need : sizeof small;
  // Without memory the line is still written, cut to what the stack buffer holds.
  if (!buf) buf = small;
  size_t n = static_cast<size_t>(snprintf(buf, cap, "qkrn[%d]: ", static_cast<int>(level)));
  // The margin of 5 leaves room for one four-byte character and the newline.
  for (uint64_t i = 0; i < len && n + 5 < cap; ++i) n += utf8_put(buf + n, text[i]);
  buf[n++] = '\n';
  ssize_t w = write(2, buf, n);
  (void)w;
  if (buf != small) area_free(k, buf);
  return TK_OK;
}

// ---- Queue ---------------------------------------------------------------

void drop_first(Journal *j) {
  // The queue must not be empty, and the caller holds j->m.
  Report *r = j->first;
  j->first = r->next;
  // enqueue tests last to decide where to link, so it must not keep pointing at the freed report.
  if (!j->first) j->last = nullptr;
  --j->queued;
  area_free(j->k, r);
}

// Delivers the queue oldest first; stops at the first error and keeps the
// report that failed. Caller holds j->m.
TKStatus deliver(Journal *j) {
  while (j->first && j->sink) {
    Report *r = j->first;
    // Runs with j->m held, and that mutex is not recursive: a sink must not call back into the
    // same journal.
    TKStatus rc = j->sink->write(j->sink, r->text, r->len, r->level);
    if (rc != TK_OK) return rc;
    drop_first(j);
  }
  return TK_OK;
}

// Appends a report and delivers when a sink is set.
TKStatus enqueue(Journal *j, Report *r) {
  // Takes ownership of r even when it returns an error, since the report then stays queued;
  // callers must not free it. Appending before delivery keeps it behind reports an earlier sink
  // error left waiting. The new report's next is null because area_alloc zeroes.
  pthread_mutex_lock(&j->m);
  if (j->last)
    j->last->next = r;
  else
    j->first = r;
  j->last = r;
  ++j->queued;
  TKStatus rc = TK_OK;
  if (j->sink)
    rc = deliver(j);
  else
    while (j->queued > kMaxQueued) drop_first(j);
  pthread_mutex_unlock(&j->m);
  return rc;
}

Report *new_report(Journal *j, int32_t level, int32_t status) {
  // Each report reserves the journal's full capacity, whatever the text's length. The text has no
  // terminator; len alone bounds it.
  Report *r = static_cast<Report *>(area_alloc(j->k, AREA_TKM, sizeof(Report) + j->capacity * sizeof(char32_t)));
  if (!r) return nullptr;
  r->level = level;
  r->status = status;
  return r;
}

// ---- Formatting words (journals and formatters) --------------------------

TKStatus message_to_buf(TKJournal *j, const char32_t *text, uint64_t len, char32_t *out, uint64_t cap,
                        uint64_t *outlen, va_list *args) {
  if (!out && cap > 0) return TK_E_INVALID;
  uint64_t n = 0;
  TKStatus rc = format_text(text, len, args, out, cap, &n);
  if (outlen) *outlen = n;
  return rc;
}

TKStatus status_to_buf(TKJournal *j, int32_t status, char32_t *out, uint64_t cap, uint64_t *outlen, va_list *args) {
  if (!out && cap > 0) return TK_E_INVALID;
  char32_t scratch[40];
  bool takes_args;
  const char32_t *text = status_text(status, scratch, 40, &takes_args);
  uint64_t len = 0;
  while (text[len]) ++len;
  uint64_t n = 0;
  // The argument list is passed on only when the status text takes arguments.
  TKStatus rc = format_text(text, len, takes_args ? args : nullptr, out, cap, &n);
  if (outlen) *outlen = n;
  return rc;
}

// ---- Journal words ---------------------------------------------------------

TKStatus journal_release(TKJournal *jp) {
  if (!is_journal(jp)) return TK_E_INVALID;
  Journal *j = journal_of(jp);
  pthread_mutex_lock(&j->m);
  while (j->first) drop_first(j);
  // Unlocked first, because destroying a locked mutex is undefined. Reports still queued are
  // discarded, not delivered.
  pthread_mutex_unlock(&j->m);
  pthread_mutex_destroy(&j->m);
  drop_name(j->k, &j->pub.name);
  record_free(j->k, j);
  return TK_OK;
}

// With a sink this retries reports kept after an error; without one it empties the queue.
TKStatus journal_flush(TKJournal *jp) {
  if (!is_journal(jp)) return TK_E_INVALID;
  Journal *j = journal_of(jp);
  pthread_mutex_lock(&j->m);
  TKStatus rc = TK_OK;
  if (j->sink)
    rc = deliver(j);
  else
    while (j->first) drop_first(j);
  pthread_mutex_unlock(&j->m);
  return rc;
}

TKStatus message_to_jnl(TKJournal *jp, int32_t level, const char32_t *text, uint64_t len, va_list *args) {
  if (!is_journal(jp)) return TK_E_INVALID;
  Journal *j = journal_of(jp);
  // Limits the unformatted text: with capacity 1023, 1024 characters pass and 1025 are refused.
  // The formatted result is bounded separately by the capacity given to format_text.
  if (len > j->capacity + 1) return TK_E_MSGLONG;
  Report *r = new_report(j, level, TK_S_MSGREPORT);
  if (!r) return TK_E_NOMEM;
  va_list copy;
  // Formatting consumes the caller's list, so the tee needs its own copy taken beforehand.
  if (args) va_copy(copy, *args);
  TKStatus rc = format_text(text, len, args, r->text, j->capacity, &r->len);
  if (rc == TK_OK) rc = enqueue(j, r);
  else area_free(j->k, r);
  pthread_mutex_lock(&j->m);
  TKJournal *tee = j->tee;
  pthread_mutex_unlock(&j->m);
  // Called even when formatting or the sink failed, and its result is ignored; rc speaks for this
  // journal only.
  if (tee && tee->message_to_jnl) tee->message_to_jnl(tee, level, text, len, args ? &copy : nullptr);
  if (args) va_end(copy);
  return rc;
}

TKStatus status_to_jnl(TKJournal *jp, int32_t level, int32_t status, va_list *args) {
  if (!is_journal(jp)) return TK_E_INVALID;
  Journal *j = journal_of(jp);
  Report *r = new_report(j, level, status);
  if (!r) return TK_E_NOMEM;
  va_list copy;
  if (args) va_copy(copy, *args);
  // Cannot fail for a null buffer, as r->text is always set; an error here comes from format_text,
  // and the report is then freed unqueued.
  TKStatus rc = status_to_buf(jp, status, r->text, j->capacity, &r->len, args);
  if (rc == TK_OK) rc = enqueue(j, r);
  else area_free(j->k, r);
  pthread_mutex_lock(&j->m);
  TKJournal *tee = j->tee;
  pthread_mutex_unlock(&j->m);
  if (tee && tee->status_to_jnl) tee->status_to_jnl(tee, level, status, args ? &copy : nullptr);
  if (args) va_end(copy);
  return rc;
}

TKStatus journal_concat(TKJournal *, TKJournal *) { return TK_E_UNSUPPORTED; }

// The journal does not own the tee. A report call that already read the old pointer may still use
// it after this returns. A null tee turns teeing off.
TKStatus journal_tee(TKJournal *jp, TKJournal *tee, TKJournal **previous) {
  if (!is_journal(jp)) return TK_E_INVALID;
  Journal *j = journal_of(jp);
  pthread_mutex_lock(&j->m);
  if (previous) *previous = j->tee;
  j->tee = tee;
  pthread_mutex_unlock(&j->m);
  return TK_OK;
}

int32_t journal_has_data(TKJournal *jp) {
  if (!is_journal(jp)) return 0;
  Journal *j = journal_of(jp);
  pthread_mutex_lock(&j->m);
  int32_t has = j->first != nullptr;
  pthread_mutex_unlock(&j->m);
  return has;
}

TKStatus journal_config(TKJournal *jp, uint32_t flags, void *arg, TKSink *sink) {
  if (!is_journal(jp)) return TK_E_INVALID;
  Journal *j = journal_of(jp);
  TKStatus rc = TK_OK;
  pthread_mutex_lock(&j->m);
  if (flags & TK_JOURNAL_CONFIG_LOCALE) j->locale = arg;
  if (flags & TK_JOURNAL_CONFIG_SINK) {
    j->sink = sink;
    // Hands over the backlog at once. On an error the new sink stays set and the undelivered
    // reports stay queued; a null sink delivers nothing.
    rc = deliver(j);
  }
  pthread_mutex_unlock(&j->m);
  return rc;
}

// ---- Formatter words ---------------------------------------------------

TKStatus formatter_release(TKJournal *fp) {
  // No mutex to destroy and no queue to drain, unlike journal_release.
  if (!is_object(fp, TK_KIND_FORMATTER)) return TK_E_INVALID;
  Journal *f = journal_of(fp);
  drop_name(f->k, &f->pub.name);
  record_free(f->k, f);
  return TK_OK;
}
TKStatus formatter_ok(TKJournal *) { return TK_OK; }
TKStatus formatter_message_to_jnl(TKJournal *, int32_t, const char32_t *, uint64_t, va_list *) {
  return TK_E_UNSUPPORTED;
}
TKStatus formatter_status_to_jnl(TKJournal *, int32_t, int32_t, va_list *) { return TK_E_UNSUPPORTED; }
TKStatus formatter_tee(TKJournal *, TKJournal *, TKJournal **) { return TK_E_UNSUPPORTED; }
int32_t formatter_has_data(TKJournal *) { return 0; }
TKStatus formatter_config(TKJournal *fp, uint32_t flags, void *arg, TKSink *) {
  // Refuses the whole call if any flag besides the locale is set, before anything is stored.
  if (flags & ~TK_JOURNAL_CONFIG_LOCALE) return TK_E_UNSUPPORTED;
  if (flags & TK_JOURNAL_CONFIG_LOCALE) journal_of(fp)->locale = arg;
  return TK_OK;
}

Journal *journal_make(Kernel *k, uint64_t capacity, uint32_t flags, const char *name) {
  Journal *j = static_cast<Journal *>(record_alloc(k, TK_KIND_JOURNAL, sizeof(Journal)));
  if (!j) return nullptr;
  // Named before the mutex exists, so a failure only has to give back the record. Queue, sink and
  // tee start null because the record is zeroed.
  if (!set_name(k, &j->pub.name, name)) {
    record_free(k, j);
    return nullptr;
  }
  j->k = k;
  j->capacity = capacity ? capacity : kDefaultCapacity;
  j->flags = flags;
  pthread_mutex_init(&j->m, nullptr);
  TKJournal &p = j->pub;
  p.release = journal_release;
  p.flush = journal_flush;
  p.message_to_buf = message_to_buf;
  p.message_to_jnl = message_to_jnl;
  p.status_to_buf = status_to_buf;
  p.status_to_jnl = status_to_jnl;
  p.concat = journal_concat;
  p.tee = journal_tee;
  p.has_data = journal_has_data;
  p.config = journal_config;
  return j;
}

}  // namespace

void journals_boot(Kernel *k) {
  TKSink &s = k->sink;
  s.tag = TK_TAG;
  s.kind = TK_KIND_SINK;
  s.name = "qkrn stderr sink";
  s.release = sink_release;
  s.write = sink_write;
  // Published before the environment is read, so clients have the sink even when the kernel
  // journal is turned off.
  k->handle.stderr_sink = &s;
  const char *off = getenv("QKRN_NO_JOURNAL");
  if (off && strcmp(off, "1") == 0) return;
  Journal *j = journal_make(k, kDefaultCapacity, 0, "qkrn journal");
  if (!j) return;
  const char *to = getenv("QKRN_JOURNAL");
  // Set without the lock, as the journal is not yet on the handle. Otherwise it starts without a
  // sink and keeps the newest 256 reports.
  if (to && strcmp(to, "stderr") == 0) j->sink = &s;
  k->handle.journal = &j->pub;
}

TKJournal *create_journal(TKHandle *h, const TKJournalAttr *attr, TKJournal *parent, const char *name) {
  Kernel *k = live(h);
  if (!k) return nullptr;
  uint64_t cap = attr ? attr->capacity : 0;
  Journal *j = nullptr;
  // The cap of 2^24 characters bounds a report's text at 64 MiB. An oversized request stops here
  // before fail_hit, so it does not count as a matching call.
  if (cap <= (uint64_t(1) << 24) && !fail_hit(k, FAIL_JOURNAL, name))
    j = journal_make(k, cap, attr ? attr->flags : 0, name);
  if (!j) {
    // The parent only receives the failure report; the new journal is not linked to it. An
    // injected failure reads as out of memory.
    report_status(parent, cap > (uint64_t(1) << 24) ? TK_E_INVALID : TK_E_NOMEM);
    return nullptr;
  }
  return &j->pub;
}

TKFormatter *create_formatter(TKHandle *h, const TKFormatterAttr *attr, TKJournal *jnl, const char *name) {
  Kernel *k = live(h);
  if (!k) return nullptr;
  Journal *f = nullptr;
  if (!fail_hit(k, FAIL_FORMATTER, name)) f = static_cast<Journal *>(record_alloc(k, TK_KIND_FORMATTER, sizeof(Journal)));
  if (f && !set_name(k, &f->pub.name, name)) {
    record_free(k, f);
    f = nullptr;
  }
  if (!f) {
    report_status(jnl, TK_E_NOMEM);
    return nullptr;
  }
  // Capacity stays 0 and the mutex uninitialised, because no formatter word queues reports.
  f->k = k;
  f->flags = attr ? attr->flags : 0;
  TKJournal &p = f->pub;
  p.release = formatter_release;
  p.flush = formatter_ok;
  p.message_to_buf = message_to_buf;
  p.message_to_jnl = formatter_message_to_jnl;
  p.status_to_buf = status_to_buf;
  p.status_to_jnl = formatter_status_to_jnl;
  p.concat = journal_concat;
  p.tee = formatter_tee;
  p.has_data = formatter_has_data;
  p.config = formatter_config;
  return &f->pub;
}

}  // namespace zyn::qkrn

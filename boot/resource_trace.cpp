// The resource trace: one line for every file the process opens, closes,
// renames, deletes, references or copies and every module it loads, for
// the user who sets RTRACE ALL. The lines go to the file RTRACELOC names, or
// to the log when none is open. Until the message files that hold the line
// texts are open, events are queued in the supervisor block and written
// once the trace starts (vartrcs).
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "boot_host_services.h"
#include "boot_supervisor.h"
#include "extio_host.h"
#include "options_messages.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "rc_options.h"
#include "rc_supervisor.h"
#include "trace_internal.h"

namespace zyn::boot {
namespace {

constexpr int32_t kTextNumbers[kRtraceTypes] = {37, 38, 39, 40, 41, 61};
// Reporters pass host paths of at most 1,024 bytes; a longer line is cut.
constexpr size_t kLineBytes = 2128;

RtraceText *texts(VAGC *v) { return static_cast<RtraceText *>(v->rtrace_texts); }
HostFileHandle *trace_file(VAGC *v) { return static_cast<HostFileHandle *>(v->rtrace_file); }

char *copy_text(const char *text, size_t length) {
  auto *copy = static_cast<char *>(heap_alloc(length + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void free_text(char *text) {
  if (text) heap_free(text, strlen(text) + 1);
}

void free_texts(VAGC *v) {
  RtraceText *table = texts(v);
  if (!table) return;
  for (int i = 0; i < kRtraceTypes; ++i)
    if (table[i].text) heap_free(table[i].text, static_cast<size_t>(table[i].length) + 1);
  heap_free(table, sizeof(RtraceText) * kRtraceTypes);
  v->rtrace_texts = nullptr;
}

// Reads the six record texts from the message files; false when one
// cannot be read or stored (nothing is kept then).
bool read_texts(VAGC *v) {
  auto *table = static_cast<RtraceText *>(heap_alloc(sizeof(RtraceText) * kRtraceTypes));
  if (!table) return false;
  memset(table, 0, sizeof(RtraceText) * kRtraceTypes);
  v->rtrace_texts = table;
  for (int i = 0; i < kRtraceTypes; ++i) {
    char *text = nullptr;
    int32_t length = 0;
    if (wkread(MSG_SET_SUPERVISOR, kTextNumbers[i], &text, &length) != 0 || !text || length < 0) {
      free_texts(v);
      return false;
    }
    table[i].text = copy_text(text, static_cast<size_t>(length));
    if (!table[i].text) {
      free_texts(v);
      return false;
    }
    table[i].length = length;
  }
  return true;
}

void drop_queue(VAGC *v) {
  auto *e = static_cast<RtraceQueued *>(v->rtrace_head);
  while (e) {
    RtraceQueued *next = e->next;
    free_text(e->first);
    free_text(e->second);
    heap_free(e, sizeof *e);
    e = next;
  }
  v->rtrace_head = v->rtrace_tail = nullptr;
}

// The trace's own file is closed without a line of its own: the close is
// reported while the file is being taken away.
void close_file(VAGC *v) {
  HostFileHandle *file = trace_file(v);
  v->rtrace_file = nullptr;
  if (!file) return;
  const uint32_t writing = v->flags_b & VAGC_B_RTRACE_WRITING;
  v->flags_b |= VAGC_B_RTRACE_WRITING;
  hx_disk_close(file);
  v->flags_b = (v->flags_b & ~VAGC_B_RTRACE_WRITING) | writing;
}

void queue_event(VAGC *v, int32_t type, const char *first, const char *second) {
  auto *e = static_cast<RtraceQueued *>(heap_alloc(sizeof(RtraceQueued)));
  if (!e) return;
  memset(e, 0, sizeof *e);
  e->type = type;
  e->first = first ? copy_text(first, strlen(first)) : nullptr;
  e->second = second ? copy_text(second, strlen(second)) : nullptr;
  // A copy that could not be made loses the event, never half of it.
  if ((first && !e->first) || (second && !e->second)) {
    free_text(e->first);
    free_text(e->second);
    heap_free(e, sizeof *e);
    return;
  }
  if (v->rtrace_tail)
    static_cast<RtraceQueued *>(v->rtrace_tail)->next = e;
  else
    v->rtrace_head = e;
  v->rtrace_tail = e;
}

// The option block says the main image has ended: its log was handed back
// and nothing of the main image's is installed any more.
bool main_image_ended() {
  GCB *g = v_global_gcb_anchor;
  const OptionBlock *ob = g ? g->option_block : nullptr;
  if (!ob) return false;
  return (ob->flags & OPT_LOG_HANDED_BACK) && !(ob->flags & (OPT_MAIN_VECTOR | OPT_HOST_WRITERS | OPT_DELEGATED));
}

// Writes one line. Events after the main image's end are dropped, except
// the end record, which closes the file at shutdown (after that end).
void write_event(VAGC *v, int32_t type, const char *first, const char *second, bool end_record = false) {
  const RtraceText *table = texts(v);
  if (type < 1 || type > kRtraceTypes || !table || (!end_record && main_image_ended())) return;
  const char *text = table[type - 1].text;
  char line[kLineBytes];
  int n;
  if (first && second)
    n = snprintf(line, sizeof line - 1, "%s %s %s", text, first, second);
  else
    n = snprintf(line, sizeof line - 1, "%s %s", text, first ? first : second);
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < sizeof line - 2 ? static_cast<size_t>(n) : sizeof line - 2;
  if (HostFileHandle *file = trace_file(v)) {
    line[length++] = '\n';
    int64_t count = 0;
    hx_disk_write(file, line, static_cast<int64_t>(length), &count);
  } else {
    log_to_current_reb(line);
  }
}

const char *program_name(VAGC *v) { return v->argv && v->argc > 0 ? v->argv[0] : nullptr; }

// The return code of an RTRACELOC that cannot be opened after start-up.
rc_t open_failure(int error, const char *value, int32_t length) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      wrmksub(1, value, static_cast<uint64_t>(length));
      return RC_XIO_NOT_FOUND;
    case EACCES:
      wrmksub(1, value, static_cast<uint64_t>(length));
      return RC_XIO_NO_ACCESS;
    case ENOMEM:
      return RC_NOMEM;
    case ENOTDIR:
      return RC_XIO_NOT_DIRECTORY;
    case EISDIR:
    case kHxNameTooLong:
      return RC_XIO_PATH_TOO_LONG;
    default:
      return RC_OPTION_INVALID;
  }
}

}  // namespace

VAGC *supervisor_block() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->vagc : nullptr;
}

}  // namespace zyn::boot

using namespace zyn::boot;

extern "C" {

int32_t vartrce(WYR_CALLBACK *record) {
  VAGC *v = supervisor_block();
  const char *value = record->value.text;
  const int32_t length = value ? record->value_length : 0;
  auto is = [&](const char *word) { return length == static_cast<int32_t>(strlen(word)) && strncasecmp(value, word, strlen(word)) == 0; };
  if (is("ALL")) {
    if (v) v->flags_b |= VAGC_B_RTRACE_ALL;
    return 0;
  }
  // NONE leaves an ALL given earlier (in a configuration file, say) in force.
  if (is("NONE")) return 0;
  if (v) close_file(v);
  return RC_OPTION_REFUSED_VALUE;
}

int32_t vartrcl(WYR_CALLBACK *record) {
  VAGC *v = supervisor_block();
  const char *value = record->value.text;
  const int32_t length = value ? record->value_length : 0;
  if (!v || length <= 0) return 0;
  // A second RTRACELOC replaces the first file rather than leaking it.
  close_file(v);
  char *expanded = nullptr;
  int32_t expanded_length = 0;
  int error = hx_expand_path(value, length, &expanded, &expanded_length, record->context);
  if (error == 0 && expanded) {
    HostFileHandle *file = nullptr;
    error = hx_disk_open(&file, expanded, expanded_length, kHxModeOutput | kHxModePrivate, nullptr);
    v->rtrace_file = error == 0 ? file : nullptr;
    hx_expand_path_free(expanded, expanded_length, record->context);
  } else if (error == 0) {
    error = -1;
  }
  if (error == 0) return 0;
  // During start-up a file that cannot be opened only sends the lines to the log.
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->option_block || !(g->option_block->flags & OPT_MAIN_VECTOR)) return 0;
  v->flags_b &= ~VAGC_B_RTRACE_ALL;
  return open_failure(error, value, length);
}

int32_t vartrcs(void) {
  VAGC *v = supervisor_block();
  if (!v) return 0;
  if (!(v->flags_b & VAGC_B_RTRACE_ALL)) {
    close_file(v);
    drop_queue(v);
    v->rtrace_state &= ~RTRACE_QUEUEING;
    return 0;
  }
  if (!read_texts(v)) return RC_RTRACE_LOC;
  v->rtrace_state = (v->rtrace_state | RTRACE_ACTIVE) & ~RTRACE_QUEUEING;
  auto *e = static_cast<RtraceQueued *>(v->rtrace_head);
  v->rtrace_head = v->rtrace_tail = nullptr;
  while (e) {
    RtraceQueued *next = e->next;
    vartrct(e->type, e->first, e->second);
    free_text(e->first);
    free_text(e->second);
    heap_free(e, sizeof *e);
    e = next;
  }
  vartrct(RTRACE_OPENED, program_name(v), nullptr);
  hartrcs();
  return 0;
}

void vartrct(int32_t type, const char *first, const char *second) {
  VAGC *v = supervisor_block();
  if (!v || (!first && !second) || (v->flags_b & VAGC_B_RTRACE_WRITING)) return;
  v->flags_b |= VAGC_B_RTRACE_WRITING;
  if (v->rtrace_state & RTRACE_QUEUEING)
    queue_event(v, type, first, second);
  else if (v->rtrace_state != 0)
    write_event(v, type, first, second);
  v->flags_b &= ~VAGC_B_RTRACE_WRITING;
}

int32_t vartrcf(void) {
  VAGC *v = supervisor_block();
  if (!v) return 0;
  if (trace_file(v)) {
    hartrcf();
    const char *name = program_name(v);
    if (v->rtrace_state != 0 && name && !(v->flags_b & VAGC_B_RTRACE_WRITING)) {
      v->flags_b |= VAGC_B_RTRACE_WRITING;
      if (!(v->rtrace_state & RTRACE_QUEUEING)) write_event(v, RTRACE_CLOSED, name, nullptr, true);
      v->flags_b &= ~VAGC_B_RTRACE_WRITING;
    }
    close_file(v);
    v->flags_b &= ~VAGC_B_RTRACE_ALL;
  }
  v->rtrace_state &= ~RTRACE_QUEUEING;
  drop_queue(v);
  free_texts(v);
  return 0;
}

void vartcln(void) {
  VAGC *v = supervisor_block();
  if (!v) return;
  drop_queue(v);
  v->rtrace_state &= ~RTRACE_QUEUEING;
}

}  // extern "C"

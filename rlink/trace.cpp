// The remote link's developer trace. Lines are built in the record's
// 256-byte buffer and written as records of an external file (a disk file or
// the terminal); a write that fails closes the file, which ends tracing for
// good. Nothing here reports an error to its caller.
#include "trace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "extio_files.h"
#include "extio_names.h"
#include "host_text.h"
#include "options_messages.h"
#include "rc_extio.h"
#include "records.h"
#include "tasks_reb.h"
#include "tasks_tcb.h"
#include "util_strings.h"

namespace zyn::rlink {
namespace {

constexpr int64_t kDefaultDumpMaximum = 512;
constexpr int32_t kVariableRoom = 65;       // a debug variable: 64 bytes and the NUL
constexpr int32_t kDumpLineRoom = 120;
constexpr int32_t kDumpHeaderLength = 55;
constexpr int32_t kDumpDataLength = 80;
constexpr int32_t kDumpBytesPerLine = 24;
constexpr int32_t kDumpTitleRoom = 19;
constexpr int32_t kMessageSet = 11;
constexpr int32_t kEnabledMessage = 63;
constexpr uint32_t kOpenOutput = 0x1112;
constexpr uint32_t kRecordsTerminal = 1;
constexpr uint32_t kRecordsDisk = 0x20;
constexpr int64_t kTraceRecordLength = 256;
constexpr char kDefaultFile[] = "tcpdebug.dat";
constexpr char kBanner[] = "TCP Debugging is enabled.";
constexpr char kBannerRule[] = "=========================";

TraceRecord *as_record(void *record) { return static_cast<TraceRecord *>(record); }

void blank_line(TraceRecord *r) { memset(r->line, ' ', sizeof r->line); }

void close_file(TraceRecord *r) {
  if (!r->file) return;
  FCB *f = static_cast<FCB *>(r->file);
  r->file = nullptr;
  wxclose(f);
}

// Writes one record; a failure ends tracing.
bool write_record(TraceRecord *r, const char *text, int64_t length) {
  if (!r || !r->file) return false;
  if (wxwrite(static_cast<FCB *>(r->file), text, length, 0) < 0) {
    close_file(r);
    return false;
  }
  return true;
}

// Copies produced digits into the line, transcoded from the session to the
// host encoding; false when they do not fit.
bool put_digits(TraceRecord *r, int32_t *at, const char *digits, int32_t count) {
  const int32_t room = kTraceLineRoom - *at;
  if (count > room) return false;
  int32_t used = 0;
  if (!recode(digits, count, r->line + *at, room, &used, false)) return false;
  *at += used;
  return true;
}

void put_hex_byte(uint8_t b, char *out) {
  static const char kHex[] = "0123456789ABCDEF";
  out[0] = kHex[b >> 4];
  out[1] = kHex[b & 15];
}

void put_hex32(uint32_t value, char *out) {
  for (int i = 0; i < 4; i++) put_hex_byte(static_cast<uint8_t>(value >> (24 - 8 * i)), out + 2 * i);
}

bool dump_visible(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') return true;
  return c != 0 && strchr("$%(),-./=?\\_", c) != nullptr;
}

bool is_masked(int64_t at, const MaskedRange *masked, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if (masked[i].length > 0 && at >= masked[i].offset && at - masked[i].offset < masked[i].length) return true;
  return false;
}

// The REB of a task handle (1: the main task); the running task's when the
// handle is null.
REB *reb_of(void *task) {
  const GCB *g = v_global_gcb_anchor;
  if (!g || !g->task_block) return nullptr;
  TCB *t = task == reinterpret_cast<void *>(1) ? g->task_block->main_task
           : task                             ? static_cast<TCB *>(task)
                                              : g->task_block->current_task;
  return t ? t->current_reb : nullptr;
}

// The session log's writer, or null.
vy_reb_log_fn session_log() {
  const GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (!mv || !mv->slot[kMvLog] || !mv->slot[kMvRebLog]) return nullptr;
  return reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog]);
}

// Message 63 of set 11 into the session log, when there is a log writer:
// said once the trace file holds its banner, never for a trace that
// writes nothing.
void announce() {
  const vy_reb_log_fn log = session_log();
  if (!log) return;
  char *text = nullptr;
  int32_t length = 0;
  if (wkread(kMessageSet, kEnabledMessage, &text, &length) != 0 || !text || length <= 0) return;
  char line[kTraceLineRoom + 1];
  const int32_t n = length < kTraceLineRoom ? length : kTraceLineRoom;
  memcpy(line, text, static_cast<size_t>(n));
  line[n] = '\0';
  log(reb_of(nullptr), "%s", line);
}

// Why tracing asked for did not start: the file named and the code of the
// step that failed (the external-file layer has logged the path walker's
// reason, when it refused the path).
void refuse_tracing(const char *file, int32_t code) {
  const vy_reb_log_fn log = session_log();
  if (!log) return;
  log(reb_of(nullptr), "ERROR: Debug tracing of the TCP/IP access method is off: %s cannot be written (%08X).",
      file, static_cast<unsigned>(code));
}

// The trace may hold what the link carries: its file is the caller's alone.
// The disk open (a private one) creates it 0600, follows no link at its
// name, and takes a file that was there only when it is the caller's
// regular file with one name (the path walker looks before anything is
// emptied); that one is made private on the descriptor the open gave.
bool private_trace_file(FCB *file) {
  struct stat st {};
  const int fd = file->host.fd;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 077) == 0 || fchmod(fd, st.st_mode & 0700) == 0;
}

}  // namespace

void *dump_masked(void *record, const char *title, const char *tag, const void *data, int64_t length,
                  const MaskedRange *masked, int32_t masked_count) {
  TraceRecord *r = as_record(record);
  if (!r || !r->file) return record;
  char line[kDumpLineRoom];
  if (!write_record(r, " ", 1)) return record;
  memset(line, ' ', sizeof line);
  int32_t t = 0;
  while (title && t < kDumpTitleRoom && title[t] != '\0') {
    line[t] = title[t];
    t++;
  }
  if (tag) {
    memcpy(line + 20, tag, 8);
    memcpy(line + 29, tag + 8, 8);
  } else {
    memcpy(line + 20, "???????? ????????", 17);
  }
  put_hex32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)), line + 38);
  put_hex32(static_cast<uint32_t>(length), line + 47);
  if (!write_record(r, line, kDumpHeaderLength) || !write_record(r, " ", 1)) return record;
  const auto *bytes = static_cast<const uint8_t *>(data);
  int64_t shown = length < r->dump_maximum ? length : r->dump_maximum;
  if (!bytes) shown = 0;
  for (int64_t start = 0; start < shown; start += kDumpBytesPerLine) {
    memset(line, ' ', sizeof line);
    const int64_t left = shown - start;
    const int32_t n = left < kDumpBytesPerLine ? static_cast<int32_t>(left) : kDumpBytesPerLine;
    for (int32_t i = 0; i < n; i++) {
      const bool hidden = is_masked(start + i, masked, masked_count);
      const uint8_t c = bytes[start + i];
      char *hex = line + 9 * (i / 4) + 2 * (i % 4);
      if (hidden) {
        hex[0] = hex[1] = '*';
        line[55 + i] = '*';
      } else {
        put_hex_byte(c, hex);
        line[55 + i] = dump_visible(c) ? static_cast<char>(c) : '~';
      }
    }
    line[54] = '*';
    line[79] = '*';
    if (!write_record(r, line, kDumpDataLength)) return record;
  }
  write_record(r, " ", 1);
  return record;
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" {

int32_t vqtdnum(const char *name, int32_t fallback) {
  if (!name) return fallback;
  char host[kVariableRoom];
  int32_t length = 0;
  if (!environment_value(name, static_cast<int32_t>(strlen(name)), host, kVariableRoom, &length)) return fallback;
  char text[kVariableRoom];
  int32_t used = 0;
  if (!recode(host, length, text, kVariableRoom - 1, &used, true)) return fallback;
  int32_t taken = 0;
  int64_t value = 0;
  if (wzrlchr(text, used, 1, &taken, &value) != 0) return fallback;
  while (taken < used && text[taken] == ' ') taken++;
  if (taken != used || value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int32_t>(value);
}

AMCB *vqtdini(AMCB *amcb, TraceRecord *r, void *task, uint64_t flags) {
  if (!r) return amcb;
  memset(r, 0, sizeof *r);
  blank_line(r);
  char name[9] = "        ";
  flags |= static_cast<uint32_t>(vqtdnum("TCPDEBUG", 0));
  if (flags == 0) return amcb;
  r->flags = flags;
  r->dump_maximum = vqtdnum("TCPDUMPM", static_cast<int32_t>(kDefaultDumpMaximum));
  REB *reb = reb_of(task);
  const bool terminal = flags & 1;
  int32_t rc = 0;
  char physical[kVariableRoom] = "the terminal";
  if (terminal) {
    rc = wxasgn(name, reb, "TERMINAL", nullptr, 0, nullptr);
  } else {
    char host[kVariableRoom];
    int32_t length = 0;
    if (!environment_value("TCPDFILE", 8, host, kVariableRoom, &length) || length == 0) {
      memcpy(host, kDefaultFile, sizeof kDefaultFile);
      length = static_cast<int32_t>(sizeof kDefaultFile - 1);
    }
    int32_t used = 0;
    if (!recode(host, length, physical, kVariableRoom - 1, &used, true)) {
      refuse_tracing("TCPDFILE", RC_XIO_NO_NAME);
      return amcb;
    }
    physical[used] = '\0';
    rc = wxasgn(name, reb, "DISK    ", physical, used, nullptr);
  }
  if (rc < 0) {
    refuse_tracing(physical, rc);
    return amcb;
  }
  XioOpenRequest open{};
  open.omode = terminal ? kOpenOutput : kOpenOutput | kModePrivate;
  open.recfm = terminal ? kRecordsTerminal : kRecordsDisk;
  open.lrecl = kTraceRecordLength;
  FCB *file = nullptr;
  rc = wxopen(&file, name, reb, &open);
  if (rc < 0 || !file) {
    refuse_tracing(physical, rc);
    return amcb;
  }
  if (!terminal && !private_trace_file(file)) {
    wxclose(file);
    refuse_tracing(physical, RC_XIO_NO_ACCESS);
    return amcb;
  }
  // The banner shows that the file takes what is written (a full disk
  // says so here, not after the announcement).
  rc = wxwrite(file, kBanner, sizeof kBanner - 1, 0);
  if (rc >= 0) rc = wxwrite(file, kBannerRule, sizeof kBannerRule - 1, 0);
  if (rc < 0) {
    wxclose(file);
    refuse_tracing(physical, rc);
    return amcb;
  }
  r->file = file;
  announce();
  return amcb;
}

void vqtdtrm(AMCB *, TraceRecord *r) {
  if (r) close_file(r);
}

void *vqtdwrt(void *record, const char *text, int64_t length) {
  TraceRecord *r = as_record(record);
  if (!r || !r->file || !text) return record;
  if (length < 0) length = static_cast<int64_t>(strlen(text));
  write_record(r, text, length);
  return record;
}

void *vqtdlog(void *record, const char *format, ...) {
  TraceRecord *r = as_record(record);
  if (!r || !format) return record;
  va_list args;
  va_start(args, format);
  int32_t at = 0;
  bool full = false;
  auto end_line = [&]() {
    if (at > 0 && r->file) write_record(r, r->line, at);
    blank_line(r);
    at = 0;
  };
  for (const char *f = format; *f && !full; f++) {
    const int32_t room = kTraceLineRoom - at;
    if (room <= 0) {
      full = true;
      break;
    }
    if (*f != '%') {
      r->line[at++] = *f;
      continue;
    }
    const char d = *++f;
    if (d == '\0') {
      r->line[at++] = '%';
      break;
    }
    switch (d) {
      case 's': {
        const char *text = va_arg(args, const char *);
        size_t n = text ? strlen(text) : 0;
        if (n > static_cast<size_t>(room)) n = static_cast<size_t>(room);
        if (n > 0) memcpy(r->line + at, text, n);
        at += static_cast<int32_t>(n);
        break;
      }
      case 'd': {
        char digits[16];
        const int n = snprintf(digits, sizeof digits, "%d", va_arg(args, int32_t));
        if (!put_digits(r, &at, digits, n)) full = true;
        break;
      }
      case 'c': {
        const int32_t c = va_arg(args, int32_t);
        if (c >= 0x21 && c <= 0x7F) {
          r->line[at++] = static_cast<char>(c);
        } else {
          char shown[4] = {'<', 0, 0, '>'};
          put_hex_byte(static_cast<uint8_t>(c), shown + 1);
          if (!put_digits(r, &at, shown, 4)) full = true;
        }
        break;
      }
      case 'x': {
        const auto *bytes = va_arg(args, const uint8_t *);
        int64_t n = va_arg(args, int64_t);
        if (!bytes || n < 0) n = 0;
        if (n > room / 2) n = room / 2;
        char digits[kTraceLineRoom];
        for (int64_t i = 0; i < n; i++) put_hex_byte(bytes[i], digits + 2 * i);
        if (!put_digits(r, &at, digits, static_cast<int32_t>(2 * n))) full = true;
        break;
      }
      case '%':
        r->line[at++] = '%';
        break;
      case 'n':
        end_line();
        break;
      default:
        r->line[at++] = '%';
        if (at < kTraceLineRoom) r->line[at++] = d;
        break;
    }
  }
  va_end(args);
  end_line();
  return record;
}

void *vqtdump(void *record, const char *title, const char *tag, const void *data, int64_t length) {
  return dump_masked(record, title, tag, data, length, nullptr, 0);
}

}  // extern "C"

// The pipe access method: a shell command's output read as records, or
// records fed to a command, over the host pipes. Input keeps the bytes read
// ahead of the current record (in the record buffer, or in a spill buffer
// after an over-long line); output captures the command's own output in a
// temporary file of the work directory that reaches the log at close.
#include <cerrno>
#include <cstring>

#include "access_methods.h"
#include "base_gcb.h"
#include "base_message_vector.h"
#include "extio_host.h"
#include "extio_names.h"
#include "extio_services.h"
#include "extio_task_log.h"
#include "host/host_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "system_storage.h"
#include "xio_internal.h"

// The work library's directory: vtbl slot 40 (see name_assignment.cpp).
extern "C" int32_t vcgtwrk_DEST_1_40(char *buffer, int32_t length, void *context);

using namespace zyn::extio;

namespace {

constexpr int32_t kPcLineEnd = 4;
constexpr int32_t kCaptureHeading[2] = {17, 58};

// One per open pipe FCB, from the system pool.
struct PipeReadState {
  int64_t next_offset;       // offset of the pending bytes in the record buffer
  int64_t pending;           // bytes read ahead of the current record
  char *spill_buffer;        // the text after an over-long line
  int32_t pending_in_spill;  // the pending bytes lie in the spill buffer
  int32_t reserved;
  HostFileHandle *output_file;  // the capture file of an output pipe
  int64_t spill_size;
};

PipeReadState *state_of(FCB *f) { return static_cast<PipeReadState *>(f->am_data); }

bool pipe_eof(const FCB *f) { return f->fflags & kFcbEndOfHostFile; }

const XioString &newline_of(const FCB *f) { return f->cc_in[0]; }

// The first of the file's terminators at or after `from` in `text`
// (stepping by the new line's length): its offset, with its kind (0 new
// line, 1 new page, 2 overprint) and length; -1 when none. `all` looks for
// the three, else for the new line only.
int64_t find_terminator(const FCB *f, const char *text, int64_t n, int64_t from, bool all, int32_t *kind,
                        int32_t *length) {
  const XioString &nl = newline_of(f);
  const int32_t step = nl.length > 0 ? nl.length : 1;
  for (int64_t j = from; j < n; j += step) {
    const int t = all ? vx_print_terminator_at(f, text + j, n - j)
                      : nl.length > 0 && n - j >= nl.length && memcmp(text + j, nl.text, static_cast<size_t>(nl.length)) == 0 ? 0 : -1;
    if (t >= 0) {
      *kind = t;
      *length = f->cc_in[t].length;
      return j;
    }
  }
  return -1;
}

// The spill buffer, made at its first need for the file's record length.
char *spill_of(FCB *f, PipeReadState *s) {
  const int64_t want = f->lrecl + f->term_len + 8;
  if (s->spill_buffer && s->spill_size >= want) return s->spill_buffer;
  char *b = static_cast<char *>(system_alloc(static_cast<size_t>(want)));
  if (!b) return nullptr;
  if (s->spill_buffer) {
    if (s->pending_in_spill) memcpy(b, s->spill_buffer, static_cast<size_t>(s->pending));
    system_free(s->spill_buffer, static_cast<size_t>(s->spill_size));
  }
  s->spill_buffer = b;
  s->spill_size = want;
  return b;
}

// One read of the pipe into `to`: the bytes read (0 at the end), -1 on an
// error. The file position moves by what came.
int64_t read_some(FCB *f, char *to, int64_t room) {
  int64_t n = 0;
  const int32_t rc = hx_pipe_read(&f->host, to, room, &n);
  if (rc != 0 && rc != kHxShortRead && rc != kHxEndOfFile) return -1;
  if (n > 0) f->position += n;
  return n < 0 ? 0 : n;
}

// Skips the rest of an over-long line: `rest` bytes already held go first,
// then what the pipe gives, until a terminator; the text after it is left
// pending in the spill buffer. Answers the terminator's kind, -1 when the
// input ended first.
int32_t skip_long_line(FCB *f, PipeReadState *s, const char *rest, int64_t rest_len, bool print) {
  char *spill = spill_of(f, s);
  if (!spill) return -1;
  const int64_t room = print ? f->lrecl : f->lrecl + f->term_len;
  int64_t have = 0;
  int64_t from = 0;
  while (rest_len > 0 || !pipe_eof(f)) {
    if (rest_len > 0) {
      const int64_t take = rest_len < s->spill_size - have ? rest_len : s->spill_size - have;
      memcpy(spill + have, rest, static_cast<size_t>(take));
      have += take;
      rest += take;
      rest_len -= take;
    } else {
      const int64_t n = read_some(f, spill + have, room < s->spill_size - have ? room : s->spill_size - have);
      if (n <= 0) {
        if (n == 0) f->fflags |= kFcbEndOfHostFile;
        break;
      }
      have += n;
    }
    int32_t kind = 0, length = 0;
    const int64_t at = find_terminator(f, spill, have, from, true, &kind, &length);
    if (at >= 0) {
      s->pending = have - at - length;
      memmove(spill, spill + at + length, static_cast<size_t>(s->pending));
      s->pending_in_spill = s->pending > 0;
      s->next_offset = 0;
      return kind;
    }
    // Keep what could begin a terminator that the next read completes.
    const int64_t keep = f->term_len > 1 ? f->term_len - 1 : 0;
    const int64_t kept = have < keep ? have : keep;
    memmove(spill, spill + have - kept, static_cast<size_t>(kept));
    have = kept;
    from = 0;
  }
  return -1;
}

// Moves the pending bytes to the start of the record buffer: how many.
int64_t take_pending(FCB *f, PipeReadState *s) {
  if (s->pending <= 0) return 0;
  const int64_t n = s->pending;
  if (s->pending_in_spill) {
    memcpy(f->inrec, s->spill_buffer, static_cast<size_t>(n));
  } else {
    memmove(f->inrec, f->inrec + s->next_offset, static_cast<size_t>(n));
  }
  s->pending = 0;
  s->pending_in_spill = 0;
  s->next_offset = 0;
  return n;
}

// The length of the byte-order mark the text starts with, 0 when none.
// The length of the byte-order mark `text` starts with, or 0. Only the
// first bytes of the stream can be a mark (the file position counts every
// byte read, the n at `text` among them): later the same bytes are data.
int32_t leading_bom(const FCB *f, const char *text, int64_t n) {
  if (f->position != n) return 0;
  uint8_t mark[4];
  const int32_t m = vx_bom_of(f->encoding, mark);
  if (m <= 0 || n < m || memcmp(text, mark, static_cast<size_t>(m)) != 0) return 0;
  return m;
}

int32_t read_lines(FCB *f, char **record, int64_t *length, char *cc, bool print) {
  PipeReadState *s = state_of(f);
  char *buf = f->inrec;
  int64_t held = take_pending(f, s);
  int32_t kind = 0, tlen = 0;
  // A whole record already held is taken without reading (also when it
  // lies in the text after an over-long line).
  int64_t at = held > 0 ? find_terminator(f, buf, held, 0, print, &kind, &tlen) : -1;
  int64_t start = 0;
  if (at < 0) {
    const int64_t cap = print ? f->lrecl : f->lrecl + f->term_len;
    bool error = false;
    int64_t gathered = 0;
    while (held < cap && !pipe_eof(f)) {
      const int64_t n = read_some(f, buf + held, cap - held);
      if (n <= 0) {
        error = n < 0;
        if (gathered == 0 || (print && !error)) f->fflags |= kFcbEndOfHostFile;
        break;
      }
      // A record that is complete is not held back for more input.
      const int64_t search_from = held > f->term_len ? held - f->term_len : 0;
      held += n;
      gathered += n;
      int32_t k = 0, l = 0;
      if (find_terminator(f, buf, held, search_from, print, &k, &l) >= 0) break;
    }
    if (held == 0) {
      *length = 0;
      *record = nullptr;
      return error ? RC_XIO_HOST_FAILURE : RC_XIO_END_OF_FILE;
    }
    if (error && print) {
      *length = 0;
      return RC_XIO_HOST_FAILURE;
    }
    start = leading_bom(f, buf, held);
    at = find_terminator(f, buf + start, held - start, 0, print, &kind, &tlen);
  }
  char code = 0;
  if (print) {
    code = static_cast<char>(f->cc_state);
    const XioString &page = f->cc_in[1];
    if (code == 0 && page.length > 0 && held - start >= page.length &&
        memcmp(buf + start, page.text, static_cast<size_t>(page.length)) == 0) {
      code = 3;
      start += page.length;
      at = find_terminator(f, buf + start, held - start, 0, true, &kind, &tlen);
    }
  }
  const char *rec = buf + start;
  const int64_t body = held - start;
  int32_t rc = 0;
  int64_t out = 0;
  if (at < 0) {
    out = body < f->lrecl ? body : f->lrecl;
    rc = RC_XIO_RECORD_CUT;
    const int32_t ended = pipe_eof(f) && body <= f->lrecl ? -1 : skip_long_line(f, s, rec + out, body - out, print);
    if (print && ended >= 0) f->cc_state = vx_print_action_after(ended);
  } else {
    out = at < f->lrecl ? at : f->lrecl;
    if (!print && f->line_end == kPcLineEnd) {
      const XioString &over = f->cc_in[2];
      if (over.length > 0 && at >= over.length &&
          memcmp(rec + at - over.length, over.text, static_cast<size_t>(over.length)) == 0) {
        const int64_t shorter = at - over.length;
        out = shorter < f->lrecl ? shorter : f->lrecl;
      }
    }
    if (print) f->cc_state = vx_print_action_after(kind);
    s->next_offset = start + at + tlen;
    s->pending = held - s->next_offset;
    s->pending_in_spill = 0;
  }
  if (print && cc) *cc = code;
  *record = const_cast<char *>(rec);
  *length = out;
  return rc;
}

int32_t read_counted(FCB *f, char **record, int64_t *length, bool binary) {
  const int64_t want = binary ? *length : f->lrecl;
  int64_t held = 0;
  while (held < want) {
    const int64_t n = read_some(f, f->inrec + held, want - held);
    if (n < 0) {
      *length = 0;
      return RC_XIO_HOST_FAILURE;
    }
    if (n == 0) {
      f->fflags |= kFcbEndOfHostFile;
      break;
    }
    held += n;
  }
  if (held == 0 && want > 0) {
    *length = 0;
    *record = nullptr;
    return RC_XIO_END_OF_FILE;
  }
  int64_t skip = binary ? leading_bom(f, f->inrec, held) : 0;
  *record = f->inrec + skip;
  *length = held - skip;
  return held < want ? RC_XIO_RECORD_CUT : 0;
}

int32_t write_bytes(FCB *f, const char *data, int64_t n) {
  if (n <= 0) return 0;
  int64_t count = 0;
  const int32_t e = hx_pipe_write(&f->host, data, n, &count);
  if (e != 0) return vx_host_write_error(f, e);
  f->position += count;
  return 0;
}

int32_t write_cc(FCB *f, int32_t action) {
  const char *text = nullptr;
  int32_t n = 0;
  if (vx_convert_cc2os(f, action, &text, &n) != 0 || !text) return 0;
  return write_bytes(f, text, n);
}

// The work directory the capture file goes in, NUL-terminated in `buffer`:
// its length, or -1 without a work library.
int32_t capture_directory(char *buffer, int32_t room) {
  const int32_t n = vcgtwrk_DEST_1_40(buffer, room - 1, nullptr);
  if (n < 0 || n >= room) return -1;
  buffer[n] = '\0';
  return n;
}

// One line of captured output into the log: a line longer than a log line
// takes is written in pieces, so that none of it is dropped.
constexpr int64_t kCapturePiece = 255;
void log_captured(const char *text, int64_t n) {
  char piece[kCapturePiece + 1];
  do {
    const int64_t k = n < kCapturePiece ? n : kCapturePiece;
    memcpy(piece, text, static_cast<size_t>(k));
    piece[k] = '\0';
    task_log("%s", piece);
    text += k;
    n -= k;
  } while (n > 0);
}

void free_state(PipeReadState *s) {
  if (!s) return;
  if (s->spill_buffer) system_free(s->spill_buffer, static_cast<size_t>(s->spill_size));
  system_free(s, sizeof *s);
}

}  // namespace

extern "C" {

int32_t vx_pipe_open_code(int32_t host, const char *command, int32_t length) {
  // As for disk files, but a missing directory names nothing, a full disk
  // names the command with its length, and what only a disk open can meet
  // is a host failure here.
  switch (host) {
    case ENOTDIR: return RC_XIO_NOT_DIRECTORY;
    case ENOSPC: return with_length_and_text(RC_NO_SPACE, command, length);
    case ENXIO: case EAGAIN: case ETXTBSY: case EEXIST: case kHxNoStream: case -1: case 4116:
      return RC_XIO_HOST_FAILURE;
    default: return vx_openwrcode(host, command, length);
  }
}

void vx_pipe_slots(FCB *f) {
  f->am_open = vx_pipe_open;
  f->am_read = vx_pipe_read;
  f->am_write = vx_pipe_write;
  f->am_note = vx_pipe_note;
  f->am_point = vx_pipe_point;
  f->am_flush = vx_pipe_flush;
  f->am_close = vx_pipe_close;
}

int32_t vx_pipe_redirectopen(HostFileHandle **file, void *) {
  if (!file) return RC_XIO_HOST_FAILURE;
  *file = nullptr;
  HostTaskBlock *b = running_path_scratch();
  if (!b) return RC_XIO_HOST_FAILURE;
  char *path = b->buffers[0];
  const int32_t room = b->sizes[0];
  int32_t n = capture_directory(path, room);
  if (n < 0 || n + 1 + 8 + 1 > room) return RC_XIO_HOST_FAILURE;
  path[n++] = '/';
  int32_t name_length = 8;
  if (vx_new_tname(path + n, &name_length) != 0) return RC_XIO_HOST_FAILURE;
  n += name_length;
  path[n] = '\0';
  uint32_t lock = 0;
  if (hx_disk_open(file, path, n, kHxModeOutput, &lock) != 0) {
    *file = nullptr;
    return RC_XIO_HOST_FAILURE;
  }
  return 0;
}

int32_t vx_pipe_redirectclose(HostFileHandle *file, FCB *) {
  if (!file) return 0;
  HostTaskBlock *b = running_path_scratch();
  if (!b) return RC_NOMEM;
  char *text = b->buffers[0];
  const int64_t room = b->sizes[0] - 1;
  int64_t at = 0;
  if (hx_disk_lseek(file, 0, SEEK_SET, &at) == 0) {
    int64_t held = 0;
    bool first = true;
    for (;;) {
      int64_t n = 0;
      const int32_t rc = hx_disk_read(file, text + held, room - held, &n);
      if (n < 0 || (rc != 0 && rc != kHxShortRead && rc != kHxEndOfFile)) n = 0;
      if (first && n > 0) {
        char *heading = b->buffers[1];
        int32_t length = b->sizes[1] - 1;
        if (wkrread(kCaptureHeading[0], kCaptureHeading[1], &heading, &length, nullptr) == 0 && length >= 0) {
          heading[length < b->sizes[1] - 1 ? length : b->sizes[1] - 1] = '\0';
          task_log("%s", heading);
        }
      }
      first = false;
      held += n;
      // Every complete line; a line that fills the buffer is written as it
      // stands.
      int64_t begin = 0;
      for (int64_t i = 0; i < held; ++i) {
        if (text[i] != '\n') continue;
        log_captured(text + begin, i - begin);
        begin = i + 1;
      }
      if (begin == 0 && held == room) {
        log_captured(text, held);
        begin = held;
      }
      memmove(text, text + begin, static_cast<size_t>(held - begin));
      held -= begin;
      if (n == 0) break;
    }
    if (held > 0) log_captured(text, held);
  }
  task_log("%s", "");
  char *path = b->buffers[1];
  int32_t length = file->path_len < b->sizes[1] - 1 ? file->path_len : b->sizes[1] - 1;
  memcpy(path, file->path, static_cast<size_t>(length));
  path[length] = '\0';
  hx_disk_close(file);
  hx_disk_delete(path, length);
  return 0;
}

int32_t vx_pipe_open(FCB *f, const char *command, int32_t length) {
  vx_pipe_slots(f);
  const uint32_t access = f->omode & (kModeInput | kModeOutput | kModeAppend);
  if (!access) return RC_XIO_BAD_OPEN_MODE;
  if (!command || length <= 0) return RC_XIO_PATH_TOO_LONG;
  HostFileHandle *output = nullptr;
  // A predefined descriptor or a socket runs no command: nothing to capture.
  const bool runs_command = !(f->omode & kHxModeStandard) && hx_sockq(command, length) != 0;
  if ((access & (kModeOutput | kModeAppend)) && runs_command) {
    if (const int32_t rc = vx_pipe_redirectopen(&output, nullptr)) return rc;
  }
  if (const int32_t host = hhx_pipe_open(&f->host, command, length, f->omode, output)) {
    if (output) vx_pipe_redirectclose(output, f);
    return vx_pipe_open_code(host, command, length);
  }
  if (f->lrecl < 0) f->lrecl = -f->lrecl;
  auto *s = static_cast<PipeReadState *>(system_alloc(sizeof(PipeReadState)));
  if (s) memset(s, 0, sizeof *s);
  if (!s) {
    hx_pipe_close(&f->host);
    if (output) vx_pipe_redirectclose(output, f);
    return RC_NOMEM;
  }
  s->output_file = output;
  f->am_data = s;
  return 0;
}

int32_t vx_pipe_read(FCB *f, char **record, int64_t *length, char *cc) {
  PipeReadState *s = state_of(f);
  if (!s || !f->inrec) return RC_XIO_HOST_FAILURE;
  if (pipe_eof(f) && s->pending == 0) {
    *length = 0;
    *record = nullptr;
    return RC_XIO_END_OF_FILE;
  }
  if ((f->recfm & kRecfmV) && (f->recfm & kRecfmP)) return read_lines(f, record, length, cc, true);
  if (f->recfm & kRecfmV) return read_lines(f, record, length, cc, false);
  if (f->recfm & kRecfmN) return read_counted(f, record, length, true);
  if (f->recfm & kRecfmF) return read_counted(f, record, length, false);
  *length = 0;
  *record = nullptr;
  return RC_NOT_AVAILABLE;
}

int32_t vx_pipe_write(FCB *f, const char *data, int64_t length, int32_t action) {
  if (f->fflags & kFcbBomPending) {
    f->fflags &= ~kFcbBomPending;
    if (!(f->omode & kModeNoBom) && f->bom_len > 0)
      if (const int32_t rc = write_bytes(f, reinterpret_cast<const char *>(f->bom), f->bom_len)) return rc;
  }
  if (f->recfm & kRecfmV) {
    const bool print = f->recfm & kRecfmP;
    if (print) {
      if (const int32_t rc = write_cc(f, action)) return rc;
      f->cc_pending = 1;
    }
    if (const int32_t rc = write_bytes(f, data, length)) return rc;
    if (!print) {
      if (const int32_t rc = write_cc(f, 0)) return rc;
      f->cc_pending = 0;
    }
    return 0;
  }
  if (f->recfm & kRecfmN) return write_bytes(f, data, length);
  if (f->recfm & kRecfmF) {
    if (const int32_t rc = write_bytes(f, data, length)) return rc;
    const XioString &blank = f->cc_out[8];
    for (int64_t left = f->lrecl - length; blank.length > 0 && left >= blank.length; left -= blank.length)
      if (const int32_t rc = write_bytes(f, blank.text, blank.length)) return rc;
    return 0;
  }
  return RC_NOT_AVAILABLE;
}

int32_t vx_pipe_note(FCB *, XioPosition *) { return RC_NOT_AVAILABLE; }
int32_t vx_pipe_point(FCB *, const XioPosition *) { return RC_NOT_AVAILABLE; }
int32_t vx_pipe_flush(FCB *) { return 0; }

int32_t vx_pipe_close(FCB *f) {
  const int32_t closed = hx_pipe_close(&f->host);
  PipeReadState *s = state_of(f);
  if (s && s->output_file) vx_pipe_redirectclose(s->output_file, f);
  free_state(s);
  f->am_data = nullptr;
  return closed != 0 ? RC_XIO_HOST_FAILURE : 0;
}

}  // extern "C"

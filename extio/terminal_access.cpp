// The terminal access method without a terminal descriptor: records read
// from standard input through the display layer (which waits as a task
// until input is ready) and written to standard output.
#include <cerrno>
#include <cstring>

#include "extio_host.h"
#include "extio_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "terminal_access.h"

namespace {

constexpr int32_t kTerminalPcLineEnd = 4;
constexpr int32_t kNotStream = 89;  // the host's answer for a read that cannot be made here

// One piece of standard input, the new line counted: 0, kHxShortRead,
// kHxEndOfFile or an errno.
int32_t stdin_piece(char *to, int64_t size, int64_t *count) {
  const int32_t rc = hx_terminal_read(to, size, count);
  if ((rc == 0 || rc == kHxShortRead) && *count < size && to[*count] == '\n') ++*count;
  return rc;
}


}  // namespace

extern "C" {

int32_t vx_terminal_read(FCB *f, char **record, int64_t *length, char *cc) {
  *length = 0;
  *record = nullptr;
  if (f->fflags & kFcbEndOfHostFile) return RC_XIO_END_OF_FILE;
  char code = f->cc_state == 4 ? 4 : 0;
  char *buf = f->inrec;
  int64_t n = 0;
  int32_t rc = stdin_piece(buf, 1, &n);
  if (rc == kHxEndOfFile || (rc == 0 && n == 0)) return RC_XIO_END_OF_FILE;
  if (rc == kHxShortRead) {
    f->position += n;
    *record = buf;
    *length = n;
    return RC_XIO_RECORD_CUT;
  }
  if (rc == kNotStream) return RC_NOT_AVAILABLE;
  if (rc != 0) return RC_XIO_HOST_FAILURE;
  const XioString &nl = f->cc_in[0];
  const XioString &page = f->cc_in[1];
  if (page.length == 1 && buf[0] == page.text[0]) code = 3;
  int64_t got = 1;
  const int32_t step = nl.length > 0 ? nl.length : 1;
  const bool first_is_newline = nl.length == 1 && buf[0] == nl.text[0];
  int64_t end = first_is_newline ? 0 : -1;
  while (end < 0) {
    if (got + step > f->lrecl) {
      end = got;
      break;
    }
    rc = stdin_piece(buf + got, step, &n);
    if (rc == kHxEndOfFile || n < step) {
      if (rc == kHxEndOfFile || n == 0) f->fflags |= kFcbEndOfHostFile;
      end = got + (n > 0 && rc != kHxEndOfFile ? n : 0);
      if (nl.length > 0 && end >= nl.length && memcmp(buf + end - nl.length, nl.text, static_cast<size_t>(nl.length)) == 0)
        end -= nl.length;
      break;
    }
    if (rc != 0) return RC_XIO_HOST_FAILURE;
    if (memcmp(buf + got, nl.text, static_cast<size_t>(step)) == 0) {
      end = got;
      break;
    }
    got += step;
  }
  // Only the first bytes of the input can be a byte-order mark; the file
  // position counts the bytes read, so it is 0 only for the first record.
  int64_t start = 0;
  uint8_t mark[4];
  const int32_t m = f->position == 0 ? vx_bom_of(f->encoding, mark) : 0;
  if (m > 0 && end >= m && memcmp(buf, mark, static_cast<size_t>(m)) == 0) start = m;
  f->position += got;
  const XioString &over = f->cc_in[2];
  if (f->line_end == kTerminalPcLineEnd && over.length > 0 && end - start >= over.length &&
      memcmp(buf + end - over.length, over.text, static_cast<size_t>(over.length)) == 0)
    end -= over.length;
  if (cc) *cc = code;
  *record = buf + start;
  *length = end - start;
  return 0;
}

// Standard output; unlike the process that only lost its output, a failed
// write is reported.
int32_t vx_terminal_write(FCB *f, const char *data, int64_t length, int32_t action) {
  if (!(f->recfm & kRecfmV)) return RC_NOT_AVAILABLE;
  const int32_t rc = zyn::extio::terminal_record(
      f, data, length, action, [](FCB *, const char *bytes, int64_t n) { return hx_terminal_write(bytes, n); });
  f->cc_pending = 1;
  f->position = 1;
  return rc;
}

int32_t vx_terminal_note(FCB *, XioPosition *) { return RC_NOT_AVAILABLE; }
int32_t vx_terminal_point(FCB *, const XioPosition *) { return RC_NOT_AVAILABLE; }
int32_t vx_terminal_flush(FCB *) { return 0; }
int32_t vx_terminal_close(FCB *) { return 0; }

}  // extern "C"

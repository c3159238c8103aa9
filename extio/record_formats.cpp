// Buffered record formats: variable records ended by a terminator (V),
// print records with carriage control (V with P), binary records of a
// requested length (N) and fixed records padded with blanks (F), moved
// between the caller and the FCB's block buffer, which the host slots fill
// and empty a block at a time. Each routine has a fast-path twin that
// modules reach through the FCB's fast-path vector; the first call of a
// routine puts its twin there.
#include <cerrno>
#include <cstring>

#include "extio_files.h"
#include "file_options.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "util_transcoding.h"
#include "xio_internal.h"

using namespace zyn::extio;

namespace {

bool output(const FCB *f) { return (f->omode & (kModeOutput | kModeAppend | kModeUpdate | kModeFifth)) != 0; }

// The end of the input: a disk file goes on with the next file of its
// concatenation (its block buffer starts again empty).
int32_t end_of_input(FCB *f, char **record, int64_t *length) {
  *record = nullptr;
  *length = 0;
  if (f->device != kXioDeviceDisk || !f->pfi) return RC_XIO_END_OF_FILE;
  const int32_t rc = vx_handle_concatenation(f);
  if (rc == RC_XIO_NEXT_FILE) f->buf_pos = f->buf_size;
  return rc;
}

}  // namespace

extern "C" {

int32_t vx_host_write_error(FCB *f, int32_t e) {
  if (e == ENOSPC || e == EDQUOT) {
    const bool named = f->lname && f->lname->phys;
    return with_length_and_text(RC_NO_SPACE, named ? f->lname->phys : "", named ? f->lname->phys_len : 0);
  }
  if (e == EPIPE) return RC_XIO_NOT_OUTPUT;
  return RC_XIO_HOST_FAILURE;
}

int32_t vx_host_write_counted(FCB *f, const char *data, int64_t n, int32_t *error) {
  int64_t done = 0;
  while (done < n) {
    int64_t count = 0;
    const int32_t e = f->host_write(f, data + done, n - done, &count);
    if (e != 0 || count <= 0) {
      *error = e != 0 ? e : EIO;
      return vx_host_write_error(f, *error);
    }
    done += count;
  }
  return 0;
}

int32_t vx_host_write_all(FCB *f, const char *data, int64_t n) {
  int32_t error = 0;
  return vx_host_write_counted(f, data, n, &error);
}


int vx_print_terminator_at(const FCB *f, const char *p, int64_t avail) {
  for (int t = 0; t < 3; ++t) {
    const XioString &s = f->cc_in[t];
    if (s.length > 0 && avail >= s.length && memcmp(p, s.text, static_cast<size_t>(s.length)) == 0) return t;
  }
  return -1;
}

int vx_print_action_after(int t) { return t == 0 ? 0 : t == 1 ? 3 : 4; }

void vx_take_print_terminator(FCB *f, const char *base, int t) {
  const XioString &term = f->cc_in[t], &nl = f->cc_in[0];
  const char *p = base + f->buf_pos + term.length;
  const int64_t behind = f->buf_avail - term.length;
  if (t == 2 && f->line_end == 4 && nl.length > 0 && behind >= nl.length &&
      memcmp(p, nl.text, static_cast<size_t>(nl.length)) == 0) {
    vx_consume(f, term.length + nl.length);
    f->cc_state = 0;
    return;
  }
  vx_consume(f, term.length);
  f->cc_state = vx_print_action_after(t);
}

int32_t vx_print_record(FCB *f, char *base, char **record, int64_t *length, char *cc) {
  char action = static_cast<char>(f->cc_state);
  const XioString &np = f->cc_in[1];
  if (f->cc_state == 0 && np.length > 0 && f->buf_avail >= np.length &&
      memcmp(base + f->buf_pos, np.text, static_cast<size_t>(np.length)) == 0) {
    vx_consume(f, np.length);
    action = 3;
  }
  if (cc) *cc = action;
  const int64_t lrecl = f->lrecl;
  const int64_t step = f->cc_in[0].length > 0 ? f->cc_in[0].length : 1;
  char *p = base + f->buf_pos;
  *record = p;
  for (int64_t k = 0; k <= lrecl && k < f->buf_avail; k += step) {
    const int t = vx_print_terminator_at(f, p + k, f->buf_avail - k);
    if (t < 0) continue;
    *length = k;
    vx_consume(f, k);
    vx_take_print_terminator(f, base, t);
    return 0;
  }
  const int64_t n = f->buf_avail < lrecl ? f->buf_avail : lrecl;
  *length = n;
  vx_consume(f, n);
  // The rest of the line is skipped at the next read; the record after it
  // starts a new line.
  f->cc_state = 0;
  if ((f->fflags & kFcbEndOfHostFile) && f->buf_avail == 0) return 0;  // a last line without its end
  f->fflags |= kFcbSkipLine;
  return RC_XIO_RECORD_CUT;
}
}  // extern "C"

namespace {

// A block that cannot be written takes with it records whose writes had
// answered success: from then on every write, flush and the close answer
// the loss, so that nothing claims them written.
int32_t lost(FCB *f) { return vx_host_write_error(f, f->lost_output); }

// A record written into the block ends at the block's next byte. The bit
// of a record that filled the block is bit 0 of the next one (the block is
// written before the record's write returns).
inline void mark_record_end(FCB *f) {
  if (uint8_t *ends = f->record_ends) ends[f->buf_pos >> 3] |= static_cast<uint8_t>(1u << (f->buf_pos & 7));
}

// The offset in the block of the last record end at or before `limit`, or
// -1 when no record ends there.
int64_t last_record_end(const FCB *f, int64_t limit) {
  const uint8_t *ends = f->record_ends;
  if (!ends) return -1;
  for (int64_t k = limit; k >= 0; --k)
    if (ends[k >> 3] & (1u << (k & 7))) return k;
  return -1;
}

// The block of `n` bytes written from file offset `start` is on disk: the
// last record that ends in it is the last whole one, and the marks start
// again for the next block.
void block_written(FCB *f, int64_t start, int64_t n) {
  if (!f->record_ends) return;
  const int64_t end = last_record_end(f, n - 1);
  if (end >= 0) f->whole_end = start + end;
  memset(f->record_ends, 0, static_cast<size_t>(n / 8 + 1));
}

// The disk took only the first `taken` bytes of the block (none, or part),
// so the file may end in the head of a record whose writes had answered
// success, which a reader would take for a whole record: when the block
// was the end of the file, the file is cut back to the end of the last
// record it holds whole, as an unbuffered write that the disk took only
// part of is. Inside a file (after a point) the old bytes behind stay.
void cut_to_whole_record(FCB *f, int64_t start, int64_t n) {
  const int64_t taken = f->host.host_pos - start;
  if (f->device != kXioDeviceDisk || start < 0 || taken < 0 || taken > n) return;
  const int64_t end = last_record_end(f, taken < n ? taken : n - 1);
  const int64_t keep = end >= 0 ? start + end : f->whole_end;
  int64_t size = 0;
  if (keep < 0 || keep > start + taken || hx_disk_fsize(&f->host, &size) != 0 || size <= keep || size > start + n)
    return;
  if (hx_disk_truncate(&f->host, keep) != 0) return;
  int64_t now = 0;
  f->host_lseek(f, keep, SEEK_SET, &now);
  f->whole_end = keep;
}

int32_t write_block(FCB *f, int64_t n) {
  if (f->lost_output) return lost(f);
  const int64_t start = f->host.host_pos;
  int32_t error = 0;
  const int32_t rc = vx_host_write_counted(f, f->blkbuf, n, &error);
  if (rc) {
    f->lost_output = error;
    cut_to_whole_record(f, start, n);
    return rc;
  }
  block_written(f, start, n);
  return 0;
}

// Reads blocks behind the unconsumed bytes until `need` bytes are buffered
// or the host file ends (called when fewer are buffered).
[[gnu::noinline]] int32_t fill_more(FCB *f, int64_t need) {
  if (f->buf_avail > 0 && f->buf_pos > 0) memmove(f->blkbuf, f->blkbuf + f->buf_pos, static_cast<size_t>(f->buf_avail));
  f->buf_pos = 0;
  const int64_t capacity = f->buf_size + f->bom_len;
  while (f->buf_avail < need) {
    int64_t ask = capacity - f->buf_avail;
    if (ask > f->blksize) ask = f->blksize;
    if (ask <= 0) break;
    int64_t got = 0;
    const int32_t rc = f->host_read(f, f->blkbuf + f->buf_avail, ask, &got);
    if (got > 0) f->buf_avail += got;
    if (rc == kHxEndOfFile || (rc == 0 && got <= 0)) {
      f->fflags |= kFcbEndOfHostFile;
      break;
    }
    if (rc != 0 && rc != kHxShortRead) return RC_XIO_HOST_FAILURE;
  }
  return 0;
}

// Every read asks for its bytes here: most find them buffered already.
inline int32_t fill(FCB *f, int64_t need) {
  if (f->buf_avail >= need || (f->fflags & kFcbEndOfHostFile)) return 0;
  return fill_more(f, need);
}

// A byte-order mark at the start of the file is passed over and not
// counted in the position.
[[gnu::noinline]] void skip_mark_at_start(FCB *f) {
  if (f->encoding == kEncUtf16) return;
  uint8_t mark[4];
  const int32_t n = vx_bom_of(f->encoding, mark);
  if (n > 0 && f->buf_avail >= n && memcmp(f->blkbuf + f->buf_pos, mark, static_cast<size_t>(n)) == 0) {
    f->buf_pos += n;
    f->buf_avail -= n;
  }
}

inline void skip_mark(FCB *f) {
  if (f->position == 0) skip_mark_at_start(f);
}

bool at(const FCB *f, int64_t k, const XioString &s) {
  return s.length > 0 && k + s.length <= f->buf_avail &&
         memcmp(f->blkbuf + f->buf_pos + k, s.text, static_cast<size_t>(s.length)) == 0;
}

// Starts a record read: the buffer filled with up to `need` bytes and a
// leading mark skipped. Answers 1 when the input has ended (the result set).
[[gnu::always_inline]] inline int32_t start_read(FCB *f, int64_t need, char **record, int64_t *length,
                                                 int32_t *result) {
  *record = nullptr;
  if (const int32_t rc = fill(f, need)) {
    *length = 0;
    *result = rc;
    return 1;
  }
  skip_mark(f);
  if (f->buf_avail == 0 && (f->fflags & kFcbEndOfHostFile)) {
    *result = end_of_input(f, record, length);
    return 1;
  }
  return 0;
}

// Finds a one-byte line end among the `span` bytes at `p`. False when none
// is there; else the record's length (less the carriage-return string just
// before the end, in a CRLF file) and the bytes it takes with its end.
[[gnu::always_inline]] inline bool one_byte_line_end(const FCB *f, const char *p, int64_t span, int64_t *n,
                                                        int64_t *used) {
  const void *hit = memchr(p, f->cc_in[0].text[0], static_cast<size_t>(span));
  if (!hit) return false;
  const int64_t k = static_cast<const char *>(hit) - p;
  int64_t length = k;
  if (f->line_end == 4) {
    const XioString &cr = f->cc_in[2];
    if (cr.length == 1 ? k >= 1 && p[k - 1] == cr.text[0]
                       : cr.length > 0 && k >= cr.length &&
                             memcmp(p + k - cr.length, cr.text, static_cast<size_t>(cr.length)) == 0)
      length -= cr.length;
  }
  *n = length;
  *used = k + 1;
  return true;
}

// The usual V record of a block-buffered file: a whole line buffered past
// the start of the file, its one-byte end within LRECL. Delivers it and
// answers true; anything else answers false with nothing consumed, for the
// full way of the V reader.
inline bool usual_var_record(FCB *f, char **record, int64_t *length) {
  const int64_t lrecl = f->lrecl;
  if (f->buf_avail <= lrecl || (f->fflags & kFcbSkipLine) || f->cc_in[0].length != 1 || f->position == 0)
    return false;
  const int64_t pos = f->buf_pos;
  char *p = f->blkbuf + pos;
  int64_t n = 0, used = 0;
  if (!one_byte_line_end(f, p, lrecl + 1, &n, &used)) return false;
  *record = p;
  *length = n;
  // vx_consume's work, from the offset already at hand: three plain
  // additions, where the compiler would pair the two buffer fields in
  // vector registers.
  f->buf_pos = pos + used;
  f->buf_avail -= used;
  f->position += used;
  return true;
}

// The full way of a V read: any record the usual one above is not. It is
// also where `twin` (vx_read_var's, null for the twin itself) goes into the
// fast-path slot: every file's first read comes this way (nothing is
// buffered yet), so the usual read stores nothing per call.
[[gnu::noinline]] int32_t read_var_slow(FCB *f, char **record, int64_t *length, AmReadFn twin) {
  if (twin && f->fast.self) f->fast.read = twin;
  const int64_t lrecl = f->lrecl;
  *length = lrecl;
  if (f->fflags & kFcbSkipLine)
    if (const int32_t rc = vx_buf_read_trunc(f)) return rc;
  int32_t result = 0;
  if (start_read(f, lrecl + f->term_len, record, length, &result)) return result;
  const XioString &nl = f->cc_in[0], &cr = f->cc_in[2];
  const bool crlf = f->line_end == 4;
  const int64_t step = nl.length > 0 ? nl.length : 1;
  const int64_t limit = lrecl < f->buf_avail ? lrecl : f->buf_avail;
  char *p = f->blkbuf + f->buf_pos;
  *record = p;
  int64_t first = 0;
  if (nl.length == 1) {
    // A one-byte line end (the usual case): the C library's scan finds it,
    // and the record ends there without another look at the bytes.
    const int64_t span = limit + 1 < f->buf_avail ? limit + 1 : f->buf_avail;
    int64_t n = 0, used = 0;
    if (one_byte_line_end(f, p, span, &n, &used)) {
      *length = n;
      vx_consume(f, used);
      return 0;
    }
    first = limit + 1;
  }
  for (int64_t k = first; k <= limit; k += step) {
    if (!at(f, k, nl)) continue;
    int64_t n = k;
    if (crlf && k >= cr.length && cr.length > 0 && memcmp(p + k - cr.length, cr.text, static_cast<size_t>(cr.length)) == 0)
      n -= cr.length;
    *length = n;
    vx_consume(f, k + nl.length);
    return 0;
  }
  if (crlf && at(f, lrecl, cr) && at(f, lrecl + cr.length, nl)) {
    *length = lrecl;
    vx_consume(f, lrecl + cr.length + nl.length);
    return 0;
  }
  *length = limit;
  vx_consume(f, limit);
  if ((f->fflags & kFcbEndOfHostFile) && f->buf_avail == 0) return 0;
  f->fflags |= kFcbSkipLine;
  return RC_XIO_RECORD_CUT;
}

inline int32_t read_var(FCB *f, char **record, int64_t *length, AmReadFn twin) {
  if (usual_var_record(f, record, length)) return 0;
  return read_var_slow(f, record, length, twin);
}

int32_t read_prmod(FCB *f, char **record, int64_t *length, char *cc) {
  const int64_t lrecl = f->lrecl;
  *length = lrecl;
  if (f->fflags & kFcbSkipLine)
    if (const int32_t rc = vx_buf_read_trunc(f)) return rc;
  int32_t result = 0;
  if (start_read(f, lrecl + f->term_len, record, length, &result)) return result;
  return vx_print_record(f, f->blkbuf, record, length, cc);
}

int32_t read_counted(FCB *f, char **record, int64_t *length, int64_t wanted) {
  int32_t result = 0;
  if (start_read(f, wanted, record, length, &result)) return result;
  const int64_t n = wanted < f->buf_avail ? wanted : f->buf_avail;
  *record = f->blkbuf + f->buf_pos;
  *length = n;
  vx_consume(f, n);
  return 0;
}

int32_t read_bin(FCB *f, char **record, int64_t *length) {
  if (*length > f->lrecl) return RC_XIO_TOO_LARGE;
  const int64_t wanted = *length < 0 ? 0 : *length;
  return read_counted(f, record, length, wanted);
}

int32_t put_mark(FCB *f) {
  if (!(f->fflags & kFcbBomPending)) return 0;
  f->fflags &= ~kFcbBomPending;
  if (f->omode & kModeNoBom) return 0;
  return vx_buf_write(f, reinterpret_cast<const char *>(f->bom), f->bom_len);
}

int32_t write_var(FCB *f, const char *data, int64_t length) {
  if (const int32_t rc = put_mark(f)) return rc;
  if (const int32_t rc = vx_buf_write(f, data, length)) return rc;
  if (const int32_t rc = vx_buf_write(f, f->cc_out[0].text, f->cc_out[0].length)) return rc;
  mark_record_end(f);
  return 0;
}

// A print record ends with its data: its line end is the next record's
// carriage control (a last line without one is whole to a reader).
int32_t write_prmod(FCB *f, const char *data, int64_t length, int32_t action) {
  if (const int32_t rc = put_mark(f)) return rc;
  const char *control = nullptr;
  int32_t n = 0;
  vx_convert_cc2os(f, action, &control, &n);
  if (const int32_t rc = vx_buf_write(f, control, n)) return rc;
  if (const int32_t rc = vx_buf_write(f, data, length)) return rc;
  f->cc_pending = 1;
  mark_record_end(f);
  return 0;
}

int32_t write_bin(FCB *f, const char *data, int64_t length) {
  if (const int32_t rc = put_mark(f)) return rc;
  if (const int32_t rc = vx_buf_write(f, data, length)) return rc;
  mark_record_end(f);
  return 0;
}

int32_t write_fixed(FCB *f, const char *data, int64_t length) {
  if (const int32_t rc = vx_buf_write(f, data, length)) return rc;
  const XioString &blank = f->cc_out[8];
  if (blank.length > 0)
    for (int64_t left = f->lrecl - length; left >= blank.length; left -= blank.length)
      if (const int32_t rc = vx_buf_write(f, blank.text, blank.length)) return rc;
  mark_record_end(f);
  return 0;
}

// The fast-path writers' own checks: a record cut to LRECL reports 4105.
int32_t cut_result(int32_t rc, bool cut) { return rc == 0 && cut ? RC_XIO_RECORD_CUT : rc; }

// The line end a pending print record still owes, written before a note or
// a point.
int32_t end_pending_line(FCB *f) {
  int32_t rc = 0;
  if (output(f) && f->cc_pending && f->cc_out[f->cc_state].length > 0) rc = f->am_write(f, "", 0, f->cc_state);
  f->cc_pending = 0;
  return rc;
}

int32_t note(FCB *f, XioPosition *out) {
  int32_t rc = 0;
  if ((f->recfm & kRecfmP) && (f->fflags & (kFcbSkipLine | kFcbEndOfHostFile)) == kFcbSkipLine)
    rc = f->blkbuf ? vx_buf_read_trunc(f) : vx_disk_read_trunc(f);
  else
    rc = end_pending_line(f);
  if (out) {
    memset(out, 0, sizeof *out);
    out->kind = kXioPositionOffset;
    out->value = f->position;
  }
  return rc;
}

int32_t point(FCB *f, const XioPosition *position) {
  int32_t flushed = 0;
  if (output(f)) {
    flushed = end_pending_line(f);
    const int32_t rc = wxflush(f);
    if (!flushed) flushed = rc;
    f->buf_pos = 0;
    f->buf_avail = f->buf_size;
  } else {
    f->buf_avail = 0;
    f->buf_pos = f->buf_size;
  }
  f->fflags &= ~(kFcbEndOfHostFile | kFcbSkipLine);
  int64_t offset = 0;
  int32_t whence = SEEK_SET;
  if (position && position->kind == 255)
    whence = SEEK_END;
  else if (position && position->kind != 0)
    offset = position->value;
  int64_t now = 0;
  const int32_t seek = f->host_lseek(f, offset, whence, &now);
  if (seek == 0) f->position = now;
  // Output goes on from here: a cut never reaches before it.
  if (seek == 0 && output(f)) f->whole_end = now;
  if (seek == 0 && now == 0 && !(f->omode & kModeNoBom)) {
    const int32_t e = f->encoding;
    const bool dbcs = double_byte_session();
    if ((e >= kEncUcs2Be && e <= kEncUcs4Le) || (e == kEncUtf8 && !dbcs) || (e == kEncUtf16 && dbcs))
      f->fflags |= kFcbBomPending;
  }
  if (flushed) return flushed;
  return seek == 0 ? 0 : RC_XIO_HOST_FAILURE;
}

}  // namespace

extern "C" {

int32_t vx_bom_of(int32_t encoding, uint8_t mark[4]) {
  static const uint8_t utf8[] = {0xEF, 0xBB, 0xBF}, be[] = {0xFE, 0xFF}, le[] = {0xFF, 0xFE},
                       be4[] = {0, 0, 0xFE, 0xFF}, le4[] = {0xFF, 0xFE, 0, 0};
  const uint8_t *m = nullptr;
  int32_t n = 0;
  switch (encoding) {
    case kEncUtf16:
      if (double_byte_session()) m = be, n = 2;
      break;
    case kEncUtf8: m = utf8, n = 3; break;
    case kEncUcs2Be: m = be, n = 2; break;
    case kEncUcs2Le: m = le, n = 2; break;
    case kEncUcs4Be: m = be4, n = 4; break;
    case kEncUcs4Le: m = le4, n = 4; break;
    default: break;
  }
  if (m) memcpy(mark, m, static_cast<size_t>(n));
  return n;
}

int32_t vx_buf_write(FCB *f, const char *data, int64_t length) {
  if (f->lost_output) return lost(f);
  while (length > 0) {
    const int64_t n = length < f->buf_avail ? length : f->buf_avail;
    memcpy(f->blkbuf + f->buf_pos, data, static_cast<size_t>(n));
    f->buf_pos += n;
    f->buf_avail -= n;
    f->position += n;
    data += n;
    length -= n;
    if (f->buf_avail == 0) {
      const int32_t rc = write_block(f, f->buf_pos);
      f->buf_pos = 0;
      f->buf_avail = f->buf_size;
      if (rc) return rc;
    }
  }
  return 0;
}

int32_t vx_buf_read_trunc(FCB *f) {
  const XioString &nl = f->cc_in[0];
  for (;;) {
    for (int64_t k = 0; k < f->buf_avail; ++k)
      if (at(f, k, nl)) {
        f->buf_pos += k + nl.length;
        f->buf_avail -= k + nl.length;
        f->position += k + nl.length;
        f->fflags &= ~kFcbSkipLine;
        return 0;
      }
    // Keep a partial terminator at the end for the next block.
    const int64_t keep = nl.length > 1 && f->buf_avail > 0 ? (f->buf_avail < nl.length - 1 ? f->buf_avail : nl.length - 1) : 0;
    vx_consume(f, f->buf_avail - keep);
    if (f->fflags & kFcbEndOfHostFile) {
      vx_consume(f, f->buf_avail);
      f->fflags &= ~kFcbSkipLine;
      return 0;
    }
    if (fill(f, f->buf_avail + 1)) return RC_XIO_HOST_FAILURE;
  }
}

int32_t vx_read_var(FCB *f, char **record, int64_t *length, char *) {
  return read_var(f, record, length, vx_fpread_var);
}
int32_t vx_fpread_var(FCB *f, char **record, int64_t *length, char *) { return read_var(f, record, length, nullptr); }

int32_t vx_read_prmod(FCB *f, char **record, int64_t *length, char *cc) {
  if (f->fast.self) f->fast.read = vx_fpread_prmod;
  return read_prmod(f, record, length, cc);
}
int32_t vx_fpread_prmod(FCB *f, char **record, int64_t *length, char *cc) { return read_prmod(f, record, length, cc); }

int32_t vx_read_bin(FCB *f, char **record, int64_t *length, char *) {
  if (f->fast.self) f->fast.read = vx_fpread_bin;
  return read_bin(f, record, length);
}
int32_t vx_fpread_bin(FCB *f, char **record, int64_t *length, char *) { return read_bin(f, record, length); }

int32_t vx_read_fixed(FCB *f, char **record, int64_t *length, char *) {
  if (f->fast.self) f->fast.read = vx_fpread_fixed;
  return read_counted(f, record, length, f->lrecl);
}
int32_t vx_fpread_fixed(FCB *f, char **record, int64_t *length, char *) {
  *length = f->lrecl;
  return read_counted(f, record, length, f->lrecl);
}

int32_t vx_write_var(FCB *f, const char *data, int64_t length, int32_t) {
  if (f->fast.self) f->fast.write = vx_fpwrite_var;
  return write_var(f, data, length);
}
int32_t vx_fpwrite_var(FCB *f, const char *data, int64_t length, int32_t) {
  const bool cut = length > f->lrecl;
  return cut_result(write_var(f, data, cut ? f->lrecl : length), cut);
}

int32_t vx_write_prmod(FCB *f, const char *data, int64_t length, int32_t action) {
  if (f->fast.self) f->fast.write = vx_fpwrite_prmod;
  return write_prmod(f, data, length, action);
}
int32_t vx_fpwrite_prmod(FCB *f, const char *data, int64_t length, int32_t action) {
  const bool cut = length > f->lrecl;
  const bool taken_as_0 = action < 0 || action > 6;
  const int32_t rc = write_prmod(f, data, cut ? f->lrecl : length, taken_as_0 ? 0 : action);
  if (rc != 0 || cut) return cut_result(rc, cut);
  return taken_as_0 ? RC_XIO_END_OF_HOST_FILE : 0;
}

int32_t vx_write_bin(FCB *f, const char *data, int64_t length, int32_t) {
  if (f->fast.self) f->fast.write = vx_fpwrite_bin;
  return write_bin(f, data, length);
}
int32_t vx_fpwrite_bin(FCB *f, const char *data, int64_t length, int32_t) {
  const bool cut = length > f->lrecl;
  return cut_result(write_bin(f, data, cut ? f->lrecl : length), cut);
}

int32_t vx_write_fixed(FCB *f, const char *data, int64_t length, int32_t) {
  if (f->fast.self) f->fast.write = vx_fpwrite_fixed;
  return write_fixed(f, data, length);
}
int32_t vx_fpwrite_fixed(FCB *f, const char *data, int64_t length, int32_t) {
  const bool cut = length > f->lrecl;
  return cut_result(write_fixed(f, data, cut ? f->lrecl : length), cut);
}

int32_t vx_note(FCB *f, XioPosition *out) {
  if (f->fast.self) f->fast.note = vx_fpnote;
  return note(f, out);
}
int32_t vx_fpnote(FCB *f, XioPosition *out) { return note(f, out); }

int32_t vx_point(FCB *f, const XioPosition *position) {
  if (f->fast.self) f->fast.point = vx_fppoint;
  return point(f, position);
}
int32_t vx_fppoint(FCB *f, const XioPosition *position) { return point(f, position); }

int32_t vx_flush(FCB *f) {
  if (!output(f) || !(f->omode & kModeBuffered)) return 0;
  if (f->lost_output) {
    f->buf_pos = 0;
    f->buf_avail = f->buf_size;
    return lost(f);
  }
  int32_t rc = 0;
  if (f->buf_pos > 0) {
    rc = write_block(f, f->buf_pos);
    f->buf_pos = 0;
    f->buf_avail = f->buf_size;
  }
  if (rc == 0 && f->host_flush && f->host_flush(f) != 0) rc = RC_XIO_HOST_FAILURE;
  return rc;
}

int32_t vx_close(FCB *f) { return f->host_close && f->host_close(f) != 0 ? RC_XIO_HOST_FAILURE : 0; }

// The dummy device.
int32_t vx_dummy_open(FCB *, const char *, int32_t) { return 0; }
int32_t vx_dummy_read(FCB *, char **record, int64_t *length, char *) {
  if (record) *record = nullptr;
  if (length) *length = 0;
  return RC_XIO_END_OF_FILE;
}
int32_t vx_dummy_write(FCB *, const char *, int64_t, int32_t) { return 0; }
int32_t vx_dummy_flush(FCB *) { return 0; }
int32_t vx_dummy_close(FCB *) { return 0; }

}  // extern "C"

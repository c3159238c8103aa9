// The tape access method: records packed into blocks of BLKSIZE bytes on
// output and cut out of the blocks read on input, through one block buffer
// per open file. Tapes are sequential: input, output or append, never
// update, note or point.
#include <cerrno>
#include <climits>
#include <cstring>

#include "access_methods.h"
#include "extio_host.h"
#include "extio_names.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "system_storage.h"
#include "tasks_identity.h"
#include "xio_internal.h"

using namespace zyn::extio;

namespace zyn::extio::tape_method {

constexpr int32_t kPcLineEnd = 4;
constexpr int32_t kBlankPiece = 71;  // blanks of F padding appended at a time

// One per open tape FCB (its am_data), from the system pool. Writing:
// `current` is the next free byte of the block and `avail` the room left
// in it (0 after open: the first byte starts a block). Reading: the bytes
// not yet returned are `avail` bytes at `current`; `ended_unmarked` is set
// once the input ended at the end of the recorded data with no tape mark:
// its writer never ended the file, and its last record may be cut. The
// buffer holds a block and a record behind it, and the longest terminator
// twice, so that the part of an over-long line kept while the next block
// comes in always leaves room for that block.
struct TapeBufferState {
  char *block_buffer;
  char *current;
  int32_t buffer_size;
  int32_t block_size;
  int32_t avail;
  int32_t ended_unmarked;
};
static_assert(sizeof(TapeBufferState) == 32);

TapeBufferState *state_of(FCB *f) { return static_cast<TapeBufferState *>(f->am_data); }
bool at_end(const FCB *f) { return f->fflags & kFcbEndOfHostFile; }
bool writing(const FCB *f) { return (f->omode & kModeAccess) != kModeInput; }

int64_t longest_terminator(const FCB *f) {
  int64_t longest = 1;
  for (const XioString &s : f->cc_in) longest = s.length > longest ? s.length : longest;
  return longest;
}

// The buffer for the file's BLKSIZE and LRECL as they stand (LRECL may
// grow after the open, when the record length becomes bytes of the file's
// encoding): the held bytes move along. False without storage.
bool ensure_buffer(FCB *f, TapeBufferState *s) {
  const int64_t want = static_cast<int64_t>(s->block_size) + f->lrecl + 4 * longest_terminator(f);
  if (s->block_buffer && s->buffer_size >= want) return true;
  if (want > INT32_MAX) return false;
  auto *b = static_cast<char *>(system_alloc(static_cast<size_t>(want)));
  if (!b) return false;
  if (s->block_buffer) {
    const int64_t held = writing(f) ? s->current - s->block_buffer : s->avail;
    memcpy(b, writing(f) ? s->block_buffer : s->current, static_cast<size_t>(held));
    system_free(s->block_buffer, static_cast<size_t>(s->buffer_size));
    s->current = writing(f) ? b + held : b;
  } else {
    s->current = b;
  }
  s->block_buffer = b;
  s->buffer_size = static_cast<int32_t>(want);
  return true;
}

int32_t write_failure(FCB *f, int32_t error) {
  if (error != ENOSPC) return RC_XIO_HOST_FAILURE;
  const LogicalName *e = f->lname;
  const bool named = e && e->phys;
  return with_length_and_text(RC_NO_SPACE, named ? e->phys : "", named ? e->phys_len : 0);
}

// A block the tape refused takes with it records whose writes had answered
// success, and the head of the record being written: from then on every
// write, flush and the close answer that failure and nothing more is
// written (a block behind the lost one would join the cut record's head to
// the next record, and a drive may take writes again past the end-of-tape
// warning after refusing one).
int32_t lost(FCB *f) { return write_failure(f, f->lost_output); }

// Writes the bytes of the block and starts a new one. Every record that
// ended before the block was full is on the tape now (`whole_end`); the
// host position counts the bytes the tape holds.
int32_t write_block(FCB *f, TapeBufferState *s) {
  if (f->lost_output) return lost(f);
  const int64_t n = s->current - s->block_buffer;
  if (n > 0) {
    if (const int32_t e = hx_tape_write(f, s->block_buffer, n)) {
      f->lost_output = e;
      return lost(f);
    }
    f->whole_end = f->record_end;
  }
  s->current = s->block_buffer;
  s->avail = s->block_size;
  return 0;
}

// A record has been appended whole; one that ends where the tape's bytes
// end (it filled the block) is on the tape.
void record_written(FCB *f) {
  f->record_end = f->position;
  if (f->position == f->host.host_pos) f->whole_end = f->position;
}

// Whether the tape ends in the head of a record whose tail it refused: the
// tape holds more bytes than its last whole record takes.
bool ends_in_a_cut_record(const FCB *f) { return f->lost_output && f->whole_end < f->host.host_pos; }

int32_t append(FCB *f, TapeBufferState *s, const char *data, int64_t n, int64_t *taken) {
  *taken = 0;
  if (f->lost_output) return lost(f);
  while (n > 0) {
    if (s->avail == 0) {
      if (const int32_t rc = write_block(f, s)) return rc;
    }
    const int64_t k = n < s->avail ? n : s->avail;
    memcpy(s->current, data, static_cast<size_t>(k));
    s->current += k;
    s->avail -= static_cast<int32_t>(k);
    f->position += k;
    *taken += k;
    data += k;
    n -= k;
    if (s->avail == 0)
      if (const int32_t rc = write_block(f, s)) return rc;
  }
  return 0;
}

int32_t append_all(FCB *f, TapeBufferState *s, const char *data, int64_t n) {
  int64_t taken = 0;
  return append(f, s, data, n, &taken);
}

int32_t append_cc(FCB *f, TapeBufferState *s, int32_t action) {
  const char *text = nullptr;
  int32_t n = 0;
  if (vx_convert_cc2os(f, action, &text, &n) != 0 || !text) return 0;
  return append_all(f, s, text, n);
}

int32_t pad_with_blanks(FCB *f, TapeBufferState *s, int64_t bytes) {
  const XioString &blank = f->cc_out[8];
  const char *one = blank.length > 0 ? blank.text : " ";
  const int64_t width = blank.length > 0 ? blank.length : 1;
  char piece[kBlankPiece * 4];
  if (width > 4) return 0;
  for (int k = 0; k < kBlankPiece; ++k) memcpy(piece + k * width, one, static_cast<size_t>(width));
  for (int64_t left = bytes / width; left > 0;) {
    const int64_t k = left < kBlankPiece ? left : kBlankPiece;
    if (const int32_t rc = append_all(f, s, piece, k * width)) return rc;
    left -= k;
  }
  return 0;
}

int32_t read_code(int32_t error) { return error == ENOMEM ? RC_NOMEM : RC_XIO_HOST_FAILURE; }

// Reads one block behind the held bytes (which start the buffer): a read of
// nothing marks the end of the input.
int32_t read_behind(FCB *f, TapeBufferState *s) {
  const int64_t room = s->buffer_size - s->avail;
  const int64_t ask = room < s->block_size ? room : s->block_size;
  int64_t n = 0;
  if (const int32_t e = hx_tape_read(f, s->block_buffer + s->avail, ask, &n)) return read_code(e);
  if (n == 0) {
    f->fflags |= kFcbEndOfHostFile;
    s->ended_unmarked = hx_tape_data_ended_unmarked(f);
  }
  s->avail += static_cast<int32_t>(n);
  return 0;
}

// Holds more than `want` bytes unless the input ends first. A failed read
// behind bytes already held leaves them to be returned first: the failure
// comes again at the read that needs the bytes behind them.
int32_t fill(FCB *f, TapeBufferState *s, int64_t want) {
  if (s->avail > want) return 0;
  memmove(s->block_buffer, s->current, static_cast<size_t>(s->avail));
  s->current = s->block_buffer;
  while (s->avail <= want && !at_end(f))
    if (const int32_t rc = read_behind(f, s)) return s->avail > 0 ? 0 : rc;
  return 0;
}

void consume(FCB *f, TapeBufferState *s, int64_t n) {
  s->current += n;
  s->avail -= static_cast<int32_t>(n);
  f->position += n;
}

// The file's byte-order mark, passed over at the start of the input only:
// later the same bytes are data.
void skip_bom(FCB *f, TapeBufferState *s) {
  if (f->position != 0) return;
  uint8_t mark[4];
  const int32_t m = vx_bom_of(f->encoding, mark);
  if (m > 0 && s->avail >= m && memcmp(s->current, mark, static_cast<size_t>(m)) == 0) consume(f, s, m);
}

int32_t end_of_input(char **record, int64_t *length) {
  *record = nullptr;
  *length = 0;
  return RC_XIO_END_OF_FILE;
}

int32_t read_counted(FCB *f, TapeBufferState *s, char **record, int64_t *length, bool binary) {
  const int64_t want = *length;
  if (const int32_t rc = fill(f, s, want)) {
    *length = 0;
    return rc;
  }
  if (binary) {
    skip_bom(f, s);
    if (const int32_t rc = fill(f, s, want)) {
      *length = 0;
      return rc;
    }
  }
  if (s->avail == 0) return end_of_input(record, length);
  const int64_t n = s->avail < want ? s->avail : want;
  *record = s->current;
  *length = n;
  consume(f, s, n);
  return n < want && s->ended_unmarked ? RC_XIO_RECORD_CUT : 0;
}

int64_t round_up(int64_t n, int64_t step) { return (n + step - 1) / step * step; }

// Where a terminator begins in `text` at or after `from` (stepping by the
// new line's length): its offset, kind (0 new line, 1 new page, 2
// overprint) and length, or -1. A PC overprint whose new line may still
// follow in bytes not read yet is not decided either (-1).
int64_t find_end(const FCB *f, const char *text, int64_t n, int64_t from, bool print, int32_t *kind,
                 int32_t *length) {
  const XioString &nl = f->cc_in[0];
  const int64_t step = nl.length > 0 ? nl.length : 1;
  for (int64_t j = from; j < n; j += step) {
    int t = -1;
    if (print) {
      t = vx_print_terminator_at(f, text + j, n - j);
    } else if (nl.length > 0 && n - j >= nl.length && memcmp(text + j, nl.text, static_cast<size_t>(nl.length)) == 0) {
      t = 0;
    }
    if (t < 0) continue;
    if (t == 2 && f->line_end == kPcLineEnd && !at_end(f) && n - j - f->cc_in[2].length < nl.length) return -1;
    *kind = t;
    *length = f->cc_in[t].length;
    return j;
  }
  return -1;
}

int32_t read_line(FCB *f, TapeBufferState *s, char **record, int64_t *length, char *cc, bool print) {
  const int64_t want = *length;
  const XioString &nl = f->cc_in[0], &page = f->cc_in[1], &over = f->cc_in[2];
  int32_t rc = fill(f, s, want);
  if (rc == 0) {
    skip_bom(f, s);
    rc = fill(f, s, want);
  }
  if (rc != 0) {
    *length = 0;
    return rc;
  }
  if (s->avail == 0) return end_of_input(record, length);
  char code = 0;
  if (print) {
    code = static_cast<char>(f->cc_state);
    if (code == 0 && page.length > 0 && s->avail >= page.length &&
        memcmp(s->current, page.text, static_cast<size_t>(page.length)) == 0) {
      code = 3;
      consume(f, s, page.length);
    }
  }
  // Search the held bytes, reading block after block while no end is held.
  // Of an over-long line only the wanted bytes stay at the buffer start,
  // with the bytes that could begin a terminator the next block completes:
  // the search goes on there, so no byte read is passed over unseen.
  const int64_t step = nl.length > 0 ? nl.length : 1;
  const int64_t span = longest_terminator(f) + (f->line_end == kPcLineEnd ? nl.length : 0);
  const int64_t keep = round_up(want, step);
  int64_t scan = 0, dropped = 0;
  int32_t kind = 0, tlen = 0;
  int64_t at = -1;
  for (;;) {
    at = find_end(f, s->current, s->avail, scan, print, &kind, &tlen);
    if (at >= 0 || at_end(f)) break;
    char *rec = s->current;
    int64_t n = s->avail;
    const int64_t undecided = n - (span - 1) > 0 ? n - (span - 1) : 0;
    if (n > keep) {
      int64_t from = round_up(undecided > keep ? undecided : keep, step);
      if (from > n) from = n / step * step > keep ? n / step * step : keep;
      memmove(rec + keep, rec + from, static_cast<size_t>(n - from));
      dropped += from - keep;
      n -= from - keep;
    }
    scan = undecided / step * step < keep ? undecided / step * step : keep;
    memmove(s->block_buffer, rec, static_cast<size_t>(n));
    s->current = s->block_buffer;
    s->avail = static_cast<int32_t>(n);
    if ((rc = read_behind(f, s)) != 0) {
      *length = 0;
      return rc;
    }
  }
  f->position += dropped;
  char *rec = s->current;
  int64_t body, used;
  const bool unended = at < 0;
  if (unended) {  // the input ended without an end string: the rest is the last record
    body = s->avail;
    used = s->avail;
  } else {
    body = at;
    used = at + tlen;
    if (print) {
      f->cc_state = vx_print_action_after(kind);
      if (kind == 2 && f->line_end == kPcLineEnd && nl.length > 0 && s->avail - used >= nl.length &&
          memcmp(rec + used, nl.text, static_cast<size_t>(nl.length)) == 0) {
        used += nl.length;
        f->cc_state = 0;
      }
    } else if (f->line_end == kPcLineEnd && over.length > 0 && at - over.length >= (dropped ? keep : 0) &&
               memcmp(rec + at - over.length, over.text, static_cast<size_t>(over.length)) == 0) {
      body -= over.length;
    }
  }
  const int64_t whole = body + dropped;
  *record = rec;
  *length = whole < want ? whole : want;
  if (print && cc) *cc = code;
  consume(f, s, used);
  // A last line without its end is whole behind a tape mark, cut where the
  // data ended unmarked.
  return whole > want || (unended && s->ended_unmarked) ? RC_XIO_RECORD_CUT : 0;
}

void free_state(FCB *f) {
  TapeBufferState *s = state_of(f);
  if (!s) return;
  if (s->block_buffer) system_free(s->block_buffer, static_cast<size_t>(s->buffer_size));
  system_free(s, sizeof *s);
  f->am_data = nullptr;
}

}  // namespace zyn::extio::tape_method

namespace tape_am = zyn::extio::tape_method;

extern "C" {

// As for disk files, but a missing directory names nothing, a full tape
// names the device with its length, a write-protected one has its own code,
// and what only a disk open can meet is a host failure here.
int32_t vx_tape_open_code(int32_t host, const char *path, int32_t length) {
  switch (host) {
    case ENOTDIR: return RC_XIO_NOT_DIRECTORY;
    case ENOSPC: return with_length_and_text(RC_NO_SPACE, path, length);
    case EROFS: return RC_XIO_READ_ONLY;
    case EEXIST: case 4113: case kHxNoStream: case -1: case 4116: return RC_XIO_HOST_FAILURE;
    default: return vx_openwrcode(host, path, length);
  }
}

void vx_tape_slots(FCB *f) {
  f->am_open = vx_tape_open;
  f->am_read = vx_tape_read;
  f->am_write = vx_tape_write;
  f->am_flush = vx_tape_flush;
  f->am_close = vx_tape_close;
}

int32_t vx_tape_open(FCB *f, const char *name, int32_t length) {
  const uint32_t access = f->omode & kModeAccess;
  if (access == kModeUpdate) return RC_NOT_AVAILABLE;
  if (!name || length <= 0) return RC_XIO_PATH_TOO_LONG;
  if (htchauth(name, length, access == kModeInput ? 1 : 2, f->reb) != 0)
    return with_length_and_text(RC_XIO_NO_ACCESS, name, length);
  if (f->lrecl < 0) f->lrecl = -f->lrecl;
  uint32_t flags = 0;
  if (const int32_t host = hx_tape_open(f, name, length, f->omode, &flags)) return vx_tape_open_code(host, name, length);
  auto *s = static_cast<tape_am::TapeBufferState *>(system_alloc(sizeof(tape_am::TapeBufferState)));
  const bool sized = f->blksize > 0 && f->blksize <= INT32_MAX;
  if (s && sized) {
    s->block_size = static_cast<int32_t>(f->blksize);
    f->am_data = s;
    if (tape_am::ensure_buffer(f, s)) {
      s->avail = 0;
      f->position = 0;
      return 0;
    }
  }
  if (s) system_free(s, sizeof *s);
  f->am_data = nullptr;
  hx_tape_close(f);
  return RC_XIO_HOST_FAILURE;
}

int32_t vx_tape_buffer_write(FCB *f, const char *data, int64_t length, int64_t *count) {
  int64_t taken = 0;
  tape_am::TapeBufferState *s = tape_am::state_of(f);
  const int32_t rc = !s || !tape_am::ensure_buffer(f, s) ? RC_XIO_HOST_FAILURE : tape_am::append(f, s, data, length, &taken);
  if (count) *count = taken;
  if (rc == 0) tape_am::record_written(f);  // the caller's bytes are its record
  return rc;
}

int32_t vx_tape_write(FCB *f, const char *data, int64_t length, int32_t action) {
  tape_am::TapeBufferState *s = tape_am::state_of(f);
  if (!s || !tape_am::ensure_buffer(f, s)) return RC_XIO_HOST_FAILURE;
  if (f->fflags & kFcbBomPending) {
    f->fflags &= ~kFcbBomPending;
    if (!(f->omode & kModeNoBom) && f->bom_len > 0)
      if (const int32_t rc = tape_am::append_all(f, s, reinterpret_cast<const char *>(f->bom), f->bom_len)) return rc;
  }
  const bool variable = f->recfm & kRecfmV, print = variable && (f->recfm & kRecfmP);
  if (print) {
    if (const int32_t rc = tape_am::append_cc(f, s, action)) return rc;
    f->cc_pending = 1;
  }
  if (const int32_t rc = tape_am::append_all(f, s, data, length)) return rc;
  if (variable && !print) {
    if (const int32_t rc = tape_am::append_cc(f, s, 0)) return rc;
    f->cc_pending = 0;
  } else if (!variable && (f->recfm & kRecfmF) && length < f->lrecl) {
    if (const int32_t rc = tape_am::pad_with_blanks(f, s, f->lrecl - length)) return rc;
  }
  tape_am::record_written(f);
  return 0;
}

int32_t vx_tape_flush(FCB *f) {
  tape_am::TapeBufferState *s = tape_am::state_of(f);
  if (!s) return RC_XIO_HOST_FAILURE;
  if (!tape_am::writing(f) || s->current == s->block_buffer) return 0;
  return tape_am::write_block(f, s);
}

int32_t vx_tape_read(FCB *f, char **record, int64_t *length, char *cc) {
  tape_am::TapeBufferState *s = tape_am::state_of(f);
  if (!s || !tape_am::ensure_buffer(f, s)) return RC_XIO_HOST_FAILURE;
  if (tape_am::at_end(f) && s->avail == 0) return tape_am::end_of_input(record, length);
  if (f->recfm & kRecfmV) return tape_am::read_line(f, s, record, length, cc, f->recfm & kRecfmP);
  if (f->recfm & kRecfmN) return tape_am::read_counted(f, s, record, length, true);
  if (f->recfm & kRecfmF) return tape_am::read_counted(f, s, record, length, false);
  *record = nullptr;
  *length = 0;
  return RC_NOT_AVAILABLE;
}

// A file that lost a block ending in the head of a record is left without
// its tape mark: a reader meets the end of the recorded data there and
// answers the last record cut (4105), where behind a mark it would take
// the head for a whole record. A cut that fell on a record's end leaves
// whole records only, and they are ended as usual.
int32_t vx_tape_close(FCB *f) {
  if (tape_am::state_of(f) && tape_am::writing(f) && tape_am::ends_in_a_cut_record(f)) hx_tape_leave_unmarked(f);
  const int32_t closed = hx_tape_close(f);
  tape_am::free_state(f);
  return closed != 0 ? RC_XIO_HOST_FAILURE : 0;
}

}  // extern "C"

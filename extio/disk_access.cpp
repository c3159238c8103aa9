// The disk access method: the open of every disk file (buffered or not),
// with the error codes all disk opens share, and the direct record reader
// and writer of files without a block buffer, which move one record per
// call between the caller and the host file (V, P, N and F), skipping a
// byte-order mark at the start of each file and going on through the files
// of a concatenation.
#include <cerrno>
#include <cstring>
#include <vector>

#include "extio_files.h"
#include "extio_services.h"
#include "file_options.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "tasks_identity.h"
#include "util_transcoding.h"
#include "xio_internal.h"

using zyn::extio::with_length_and_text;

namespace {

constexpr uint32_t kLockMayCreate = 0x40, kLockUnbuffered = 0x20, kLockBuffered = 0x10;

uint32_t open_lock_flags(const FCB *f) {
  const bool unbuffered = (f->omode & kModeUnbuffered) || f->blksize == 0;
  return kLockMayCreate | (unbuffered ? kLockUnbuffered : kLockBuffered);
}

// What an open that found no free descriptor tries again.
struct OpenRetry {
  FCB *fcb;
  const char *path;
  int32_t length;
  uint32_t mode;
  uint32_t *lock_flags;
  int32_t result;
};

extern "C" int32_t vxrtf(void *arg) {
  auto *r = static_cast<OpenRetry *>(arg);
  r->result = hhx_disk_open(&r->fcb->host, r->path, r->length, r->mode, r->lock_flags);
  return r->result == 0 ? 1 : 0;
}

// Opens into the FCB's host part; a descriptor shortage is retried once
// through the shortage handler. The open error code, 0 on success.
int32_t open_host(FCB *f, const char *path, int32_t length, uint32_t mode, uint32_t *lock) {
  const int32_t rc = hhx_disk_open(&f->host, path, length, mode, lock);
  if (rc != EMFILE) return vx_openwrcode(rc, path, length);
  OpenRetry retry{f, path, length, mode, lock, EMFILE};
  vx_shortage(16, 0x211, vxrtf, &retry);
  return retry.result == 0 ? 0 : RC_XIO_NO_DESCRIPTORS;
}

// Writes all of `n` bytes through the host slot and counts them in the
// file's position. A record the disk took only part of is cut off again
// when it was the end of the file, so that no reader takes its head for a
// record; the next write starts where it started.
int32_t write_all(FCB *f, const char *data, int64_t n) {
  const int64_t start = f->host.host_pos;
  if (const int32_t rc = vx_host_write_all(f, data, n)) {
    int64_t size = 0;
    if (hx_disk_fsize(&f->host, &size) == 0 && size > start && size <= start + n &&
        hx_disk_truncate(&f->host, start) == 0) {
      int64_t now = 0;
      f->host_lseek(f, start, SEEK_SET, &now);
    }
    return rc;
  }
  f->position += n;
  return 0;
}

bool starts(const char *p, int64_t avail, const XioString &s) {
  return s.length > 0 && avail >= s.length && memcmp(p, s.text, static_cast<size_t>(s.length)) == 0;
}

// The length of the file encoding's mark at `p`, 0 when none is there. A
// mark is looked for only at the start of the file: anywhere else the
// bytes are data (a record may begin with them, and binary data surely).
int64_t mark_at(const FCB *f, const char *p, int64_t avail) {
  if (f->position != 0) return 0;
  uint8_t mark[4];
  const int32_t n = vx_bom_of(f->encoding, mark);
  return n > 0 && avail >= n && memcmp(p, mark, static_cast<size_t>(n)) == 0 ? n : 0;
}

int32_t reposition(FCB *f) {
  int64_t now = 0;
  return f->host_lseek(f, f->position, SEEK_SET, &now) == 0 ? 0 : RC_XIO_HOST_FAILURE;
}

// Reads until `size` bytes came or the file ended. The readers take what
// one read gives for all the file has there: a read the host cut short (a
// slow or remote file system) would otherwise cut a record, or leave a
// carriage return at the end of the bytes with its new line unseen.
int32_t host_read_some(FCB *f, char *buffer, int64_t size, int64_t *got) {
  *got = 0;
  while (*got < size) {
    int64_t n = 0;
    const int32_t e = f->host_read(f, buffer + *got, size - *got, &n);
    if (n > 0) *got += n;
    if (e != 0 && e != kHxShortRead) return e == kHxEndOfFile ? 0 : RC_XIO_HOST_FAILURE;
    if (n <= 0) break;
  }
  return 0;
}

int32_t end_of_file(FCB *f, char **record, int64_t *length) {
  *record = nullptr;
  *length = 0;
  return vx_handle_concatenation(f);
}

int32_t direct_read_var(FCB *f, char **record, int64_t *length) {
  const int64_t lrecl = f->lrecl;
  int64_t got = 0;
  if (host_read_some(f, f->inrec, lrecl + f->term_len, &got)) return RC_XIO_HOST_FAILURE;
  if (got == 0) return end_of_file(f, record, length);
  const XioString &nl = f->cc_in[0], &cr = f->cc_in[2];
  const bool crlf = f->line_end == 4;
  const int64_t step = nl.length > 0 ? nl.length : 1;
  const int64_t start = mark_at(f, f->inrec, got);
  char *p = f->inrec + start;
  const int64_t avail = got - start;
  *record = p;
  int64_t consumed = -1, n = 0;
  for (int64_t k = 0; k + nl.length <= avail && k <= lrecl + (crlf ? cr.length : 0); k += step) {
    if (!starts(p + k, avail - k, nl)) continue;
    n = k;
    if (crlf && k >= cr.length && starts(p + k - cr.length, cr.length, cr)) n -= cr.length;
    if (n > lrecl) break;
    consumed = k + nl.length;
    break;
  }
  int32_t rc = 0;
  if (consumed < 0) {
    // No line end within the record: the record is cut unless the line
    // ends (or the file does) right behind it.
    n = avail < lrecl ? avail : lrecl;
    consumed = n;
    char ahead[8];
    const int64_t in_buffer = avail - n < static_cast<int64_t>(sizeof ahead) ? avail - n : sizeof ahead;
    memcpy(ahead, p + n, static_cast<size_t>(in_buffer));
    int64_t more = in_buffer;
    // A full buffer may have the line end just behind it: read on.
    if (in_buffer < static_cast<int64_t>(sizeof ahead) && got == lrecl + f->term_len) {
      int64_t extra = 0;
      if (host_read_some(f, ahead + in_buffer, static_cast<int64_t>(sizeof ahead) - in_buffer, &extra))
        return RC_XIO_HOST_FAILURE;
      more += extra;
    }
    if (more == 0) {
      rc = 0;
    } else if (starts(ahead, more, nl)) {
      consumed += nl.length;
    } else if (crlf && starts(ahead, more, cr) && starts(ahead + cr.length, more - cr.length, nl)) {
      consumed += cr.length + nl.length;
    } else {
      rc = RC_XIO_RECORD_CUT;
    }
  }
  *length = n;
  f->position += start + consumed;
  if (reposition(f) != 0) return RC_XIO_HOST_FAILURE;
  return rc;
}

int32_t direct_read_bin(FCB *f, char **record, int64_t *length) {
  int64_t got = 0;
  if (host_read_some(f, f->inrec, *length, &got)) return RC_XIO_HOST_FAILURE;
  if (got == 0) return end_of_file(f, record, length);
  const int64_t mark = mark_at(f, f->inrec, got);
  f->position += got;
  *record = f->inrec + mark;
  *length = got - mark;
  return 0;
}

int32_t read_fixed(FCB *f, char **record, int64_t *length) {
  int64_t got = 0;
  if (host_read_some(f, f->inrec, f->lrecl, &got)) return RC_XIO_HOST_FAILURE;
  if (got == 0) return end_of_file(f, record, length);
  f->position += got;
  *record = f->inrec;
  *length = got;
  return 0;
}

// Refills the print buffer behind its unconsumed bytes.
int32_t refill(FCB *f) {
  if (f->buf_avail > 0 && f->buf_pos > 0) memmove(f->inrec, f->inrec + f->buf_pos, static_cast<size_t>(f->buf_avail));
  f->buf_pos = 0;
  if (f->fflags & kFcbEndOfHostFile) return 0;
  int64_t got = 0;
  if (host_read_some(f, f->inrec + f->buf_avail, f->lrecl + f->term_len - f->buf_avail, &got))
    return RC_XIO_HOST_FAILURE;
  if (got == 0) f->fflags |= kFcbEndOfHostFile;
  f->buf_avail += got;
  return 0;
}

int32_t read_print(FCB *f, char **record, int64_t *length, char *cc) {
  *record = nullptr;
  *length = 0;
  if ((f->fflags & kFcbEndOfHostFile) && f->buf_avail == 0) return vx_handle_concatenation(f);
  if (f->fflags & kFcbSkipLine)
    if (const int32_t rc = vx_disk_read_trunc(f)) return rc;
  *cc = static_cast<char>(f->cc_state);
  if (refill(f)) return RC_XIO_HOST_FAILURE;
  if (f->buf_avail == 0) return vx_handle_concatenation(f);
  const int64_t mark = mark_at(f, f->inrec + f->buf_pos, f->buf_avail);
  f->buf_pos += mark;
  f->buf_avail -= mark;
  return vx_print_record(f, f->inrec, record, length, cc);
}

}  // namespace

extern "C" {

int32_t vx_openwrcode(int32_t host, const char *path, int32_t length) {
  switch (host) {
    case 0: return 0;
    case ENOENT: return with_length_and_text(RC_XIO_NOT_FOUND, path, length);
    case ENXIO: return RC_XIO_NO_DEVICE;
    case EAGAIN: case ETXTBSY: return with_length_and_text(RC_XIO_LOCKED, path, length);
    case ENOMEM: return RC_NOMEM;
    case EACCES: return with_length_and_text(RC_XIO_NO_ACCESS, path, length);
    case EEXIST: return with_length_and_text(RC_XIO_EXISTS, path, length);
    case ENODEV: return RC_XIO_BAD_DEVICE;
    case ENOTDIR: return with_length_and_text(RC_XIO_NOT_DIRECTORY, path, length);
    case EISDIR: case kHxNameTooLong: return RC_XIO_PATH_TOO_LONG;
    case EINVAL: return RC_XIO_INVALID_REQUEST;
    case EMFILE: return RC_XIO_NO_DESCRIPTORS;
    case ENOSPC: wrmksub(1, path ? path : "", static_cast<uint64_t>(length < 0 ? 0 : length)); return RC_NO_SPACE;
    case 4103: return RC_XIO_TOO_LARGE;
    case 4104: return RC_XIO_BAD_FORMAT;
    case 4112: return RC_XIO_NOTE_ON_PIPE;
    case 4113: return RC_XIO_NOT_OUTPUT;
    case kHxNoStream: case -1: return RC_XIO_BAD_OPEN_MODE;
    case 4116: return with_length_and_text(RC_XIO_NOT_REGULAR, path, length);
    default: return RC_XIO_HOST_FAILURE;
  }
}

int32_t vx_disk_open(FCB *f, const char *path, int32_t length) {
  if (!path || length <= 0) return RC_XIO_PATH_TOO_LONG;
  if (length > kHxPathMax) return vx_openwrcode(kHxNameTooLong, path, length);
  const uint32_t access = f->omode & 0xF;
  if (htchauth(path, length, static_cast<int32_t>(access), f->reb) != 0)
    return with_length_and_text(RC_XIO_NO_ACCESS, path, length);
  if (hx_disk_is_dir(path, length) == 0) return with_length_and_text(RC_XIO_IS_DIRECTORY, path, length);
  uint32_t lock = open_lock_flags(f);
  int64_t size = 0;
  if (hx_disk_exist(path, length, &size) == 0 && size > 0) {
    if (access == kModeAppend && (f->recfm & kRecfmP)) f->fflags |= kFcbAppendPrint;
    if (access == kModeAppend || access == kModeUpdate) f->fflags &= ~kFcbBomPending;
  }
  if (const int32_t rc = open_host(f, path, length, f->omode, &lock)) return rc;
  f->position = 0;
  if (access == kModeAppend) {
    int64_t end = 0;
    if (f->host_lseek(f, 0, SEEK_END, &end) == 0) f->position = end;
  }
  // A block-buffered writer never cuts the file back before where it began.
  f->whole_end = f->position;
  return 0;
}

int32_t vx_handle_concatenation(FCB *f) {
  if (!f->pfi || f->path_index + 1 >= f->pfi->count) return RC_XIO_END_OF_FILE;
  const int32_t next = f->path_index + 1;
  const char *path = f->pfi->paths[next];
  const int32_t length = f->pfi->lengths[next];
  FCB t = *f;
  HostFileHandle *links[2] = {f->host.next, f->host.prev};
  t.host = HostFileHandle{};
  t.host.next = links[0];
  t.host.prev = links[1];
  uint32_t lock = open_lock_flags(f);
  if (const int32_t rc = open_host(&t, path, length, (f->omode & 0xF) | kModeShare, &lock)) return rc;
  f->host_close(f);
  hx_handle_concatenation(path, &t.host);
  *f = t;
  f->path_index = next;
  f->buf_avail = 0;
  f->buf_pos = 0;
  f->position = 0;
  f->fflags &= ~kFcbEndOfHostFile;
  return RC_XIO_NEXT_FILE;
}

int32_t vx_disk_read(FCB *f, char **record, int64_t *length, char *cc) {
  if ((f->recfm & kRecfmV) && (f->recfm & kRecfmP)) return read_print(f, record, length, cc);
  if (f->recfm & kRecfmV) return direct_read_var(f, record, length);
  if (f->recfm & kRecfmN) return direct_read_bin(f, record, length);
  if (f->recfm & kRecfmF) return read_fixed(f, record, length);
  *record = nullptr;
  return RC_NOT_AVAILABLE;
}

int32_t vx_disk_read_trunc(FCB *f) {
  if (!(f->fflags & kFcbSkipLine)) return 0;
  for (;;) {
    const char *p = f->inrec + f->buf_pos;
    const int64_t step = f->cc_in[0].length > 0 ? f->cc_in[0].length : 1;
    for (int64_t k = 0; k < f->buf_avail; k += step) {
      const int t = vx_print_terminator_at(f, p + k, f->buf_avail - k);
      if (t < 0) continue;
      vx_consume(f, k);
      // A carriage return at the end of the buffer may have its new line
      // still to come.
      if (t == 2 && f->line_end == 4 && f->buf_avail - f->cc_in[2].length < f->cc_in[0].length)
        if (refill(f)) return RC_XIO_HOST_FAILURE;
      vx_take_print_terminator(f, f->inrec, t);
      f->fflags &= ~kFcbSkipLine;
      return 0;
    }
    vx_consume(f, f->buf_avail);
    if (f->fflags & kFcbEndOfHostFile) {
      f->fflags &= ~kFcbSkipLine;
      return 0;
    }
    if (refill(f)) return RC_XIO_HOST_FAILURE;
  }
}

int32_t vx_disk_write(FCB *f, const char *data, int64_t length, int32_t action) {
  const bool mark = (f->fflags & kFcbBomPending) && !(f->omode & kModeNoBom) && f->bom_len > 0;
  f->fflags &= ~kFcbBomPending;
  const uint32_t kind = f->recfm & (kRecfmV | kRecfmN | kRecfmF);
  if (kind & kRecfmV) {
    const char *control = nullptr;
    int32_t control_len = 0;
    const bool print = (f->recfm & kRecfmP) != 0;
    if (print) vx_convert_cc2os(f, action, &control, &control_len);
    const XioString &nl = f->cc_out[0];
    const int64_t total = (mark ? f->bom_len : 0) + control_len + length + (print ? 0 : nl.length);
    std::vector<char> big;
    char *line = f->outrec;
    if (!line || total > f->lrecl + f->term_len + f->bom_len) {
      big.resize(static_cast<size_t>(total));
      line = big.data();
    }
    int64_t at = 0;
    if (mark) memcpy(line, f->bom, static_cast<size_t>(f->bom_len)), at += f->bom_len;
    if (control_len > 0) memcpy(line + at, control, static_cast<size_t>(control_len)), at += control_len;
    if (length > 0) memcpy(line + at, data, static_cast<size_t>(length)), at += length;
    if (!print && nl.length > 0) memcpy(line + at, nl.text, static_cast<size_t>(nl.length)), at += nl.length;
    if (print) f->cc_pending = 1;
    return write_all(f, line, at);
  }
  if (kind & kRecfmN) {
    if (mark)
      if (const int32_t rc = write_all(f, reinterpret_cast<const char *>(f->bom), f->bom_len)) return rc;
    return write_all(f, data, length);
  }
  if (kind & kRecfmF) {
    std::vector<char> big;
    char *line = f->outrec;
    if (!line) {
      big.resize(static_cast<size_t>(f->lrecl));
      line = big.data();
    }
    if (length > 0) memcpy(line, data, static_cast<size_t>(length));
    const XioString &blank = f->cc_out[8];
    for (int64_t at = length; at < f->lrecl;) {
      const int64_t n = blank.length > 0 ? blank.length : 1;
      for (int64_t i = 0; i < n && at < f->lrecl; ++i) line[at++] = blank.length > 0 ? blank.text[i] : ' ';
    }
    return write_all(f, line, f->lrecl);
  }
  return RC_NOT_AVAILABLE;
}

int32_t vx_disk_note(FCB *f, XioPosition *out) { return vx_note(f, out); }

int32_t vx_disk_point(FCB *f, const XioPosition *position) {
  f->buf_avail = 0;
  f->buf_pos = 0;
  return vx_point(f, position);
}

int32_t vx_disk_flush(FCB *f) {
  if ((f->omode & kModeBuffered) && f->blkbuf) return vx_flush(f);
  return f->host_flush(f) == 0 ? 0 : RC_XIO_HOST_FAILURE;
}

int32_t vx_disk_close(FCB *f) { return vx_close(f); }

}  // extern "C"

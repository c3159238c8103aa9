// Variable-length records with binary length prefixes, as System/370 style
// systems write them: blocks that begin with a block descriptor word and
// hold records (or, for spanned files, segments of records) behind record
// descriptor words; every length big-endian and 16 bits wide. Over a disk
// file or a pipe.
#include <cerrno>
#include <cstring>

#include "access_methods.h"
#include "base_gcb.h"
#include "base_message_vector.h"
#include "extio_host.h"
#include "memory_pool.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "record_routines.h"
#include "host/host_internal.h"
#include "system_storage.h"
#include "xio_internal.h"

using namespace zyn::extio;

namespace {

constexpr int64_t kS370DefaultLrecl = 32763;
constexpr int64_t kS370DefaultBlksize = 32767;
// Descriptor words hold 16-bit lengths: no block, and no record with its
// two descriptor words, may pass this.
constexpr int64_t kS370LongestBlock = 65535;
constexpr int64_t kS370Buffer = 4 + 65536;
constexpr int32_t kBrokenSpan[2] = {17, 63};

enum : uint8_t { kSegWhole = 0, kSegFirst = 1, kSegLast = 2, kSegMiddle = 3 };

using S370ReadFn = int32_t (*)(FCB *fcb, void *buffer, int64_t size, int64_t *count);

// One per open file, from the REB's pool, in the FCB's access-method word.
struct S370Block {
  HostFileFn close;
  HostFileFn flush;      // none for pipes
  S370ReadFn read;
  HostWriteFn write;
  int64_t current;       // offset of the next record in the block buffer
  int64_t end;           // input: the length of the block held
  int64_t blksize;       // 0 for input
  int32_t message_given;
  int32_t reserved;
  uint8_t buffer[kS370Buffer];
};

S370Block *s370_block_of(FCB *f) { return static_cast<S370Block *>(f->am_data); }

uint32_t s370_be16(const uint8_t *p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }
void s370_put_be16(uint8_t *p, int64_t v) {
  p[0] = static_cast<uint8_t>((v >> 8) & 0xFF);
  p[1] = static_cast<uint8_t>(v & 0xFF);
}

// The one-time message of a file whose spanned records are broken.
void drop370msg(FCB *f, S370Block *c) {
  if (c->message_given) return;
  c->message_given = 1;
  if (void *log = message_slot(kMvRebMessageLog))
    reinterpret_cast<vy_reb_msg_log_fn>(log)(f->reb, kBrokenSpan[0], kBrokenSpan[1]);
}

// Reads exactly `size` bytes unless the file ends: how many came, -1 on an
// error.
int64_t s370_read_exact(FCB *f, S370Block *c, uint8_t *to, int64_t size) {
  int64_t got = 0;
  while (got < size) {
    int64_t n = 0;
    const int32_t rc = c->read(f, to + got, size - got, &n);
    if (rc != 0 && rc != kHxShortRead && rc != kHxEndOfFile) return -1;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

int32_t s370_disk_read(FCB *f, void *buffer, int64_t size, int64_t *count) {
  return f->host_read(f, buffer, size, count);
}

// Pipe adapters: the command started for the file, and one read of what
// the pipe delivers (s370_read_exact gathers the parts); nothing more comes
// once the command's output has ended.
int32_t my_pipe_open(FCB *f, const char *command, int32_t length) {
  const int32_t host = hhx_pipe_open(&f->host, command, length, f->omode, nullptr);
  return vx_pipe_open_code(host, command, length);
}

int32_t my_pipe_read(FCB *f, void *buffer, int64_t size, int64_t *count) {
  *count = 0;
  if (f->fflags & kFcbEndOfHostFile) return kHxEndOfFile;
  if (size == 0) return 0;
  int64_t got = 0;
  const int32_t rc = hx_pipe_read(&f->host, buffer, size, &got);
  if (rc != 0 && rc != kHxShortRead && rc != kHxEndOfFile) return rc;
  *count = got > 0 ? got : 0;
  if (*count == 0) {
    f->fflags |= kFcbEndOfHostFile;
    return kHxEndOfFile;
  }
  return *count == size ? 0 : kHxShortRead;
}

int32_t s370_pipe_write(FCB *f, const void *data, int64_t length, int64_t *count) {
  return hx_pipe_write(&f->host, data, length, count);
}
int32_t s370_pipe_close(FCB *f) { return hx_pipe_close(&f->host); }

// The next record or segment of the block buffer, reading a new block when
// the buffer is used up: 0 with its data, length and segment control; the
// end of the file (length 0, control 2) answers the next file's open.
int32_t next370(FCB *f, S370Block *c, const uint8_t **data, int64_t *length, uint8_t *control) {
  if (c->current >= c->end) {
    const int64_t n = s370_read_exact(f, c, c->buffer, 4);
    if (n == 0) {
      *length = 0;
      *control = kSegLast;
      c->current = c->end = 0;
      return vx_handle_concatenation(f);
    }
    if (n != 4) return RC_XIO_HOST_FAILURE;
    f->position += 4;
    const int64_t block = s370_be16(c->buffer);
    if (block < 8) return RC_XIO_HOST_FAILURE;
    if (s370_read_exact(f, c, c->buffer + 4, block - 4) != block - 4) return RC_XIO_HOST_FAILURE;
    f->position += block - 4;
    c->current = 4;
    c->end = block;
  }
  if (c->end - c->current < 4) return RC_XIO_HOST_FAILURE;
  const uint8_t *rdw = c->buffer + c->current;
  const int64_t record = s370_be16(rdw);
  if (record < 4 || c->current + record > c->end) return RC_XIO_HOST_FAILURE;
  *control = rdw[2];
  *data = rdw + 4;
  *length = record - 4;
  c->current += record;
  return 0;
}

// Appends one record or segment behind the current position.
void putrec(S370Block *c, const char *data, int64_t length, uint8_t control) {
  uint8_t *rdw = c->buffer + c->current;
  s370_put_be16(rdw, length + 4);
  rdw[2] = control;
  rdw[3] = 0;
  if (length > 0) memcpy(rdw + 4, data, static_cast<size_t>(length));
  c->current += length + 4;
}

// A spanned record: whole when it fits, else a first segment that fills
// the block, middle segments that fill blocks of their own, and a last
// segment that stays in the buffer.
int32_t putspan(FCB *f, S370Block *c, const char *data, int64_t length) {
  if (c->current + 4 + length <= c->blksize) {
    putrec(c, data, length, kSegWhole);
    return 0;
  }
  if (c->blksize - c->current < 5) {
    if (const int32_t rc = vx_s370_flush(f)) return rc;
    if (length < c->blksize - 8) {
      putrec(c, data, length, kSegWhole);
      return 0;
    }
  }
  const int64_t first = c->blksize - c->current - 4;
  putrec(c, data, first, kSegFirst);
  data += first;
  length -= first;
  if (const int32_t rc = vx_s370_flush(f)) return rc;
  const int64_t middle = c->blksize - 8;
  while (length > middle) {
    putrec(c, data, middle, kSegMiddle);
    data += middle;
    length -= middle;
    if (const int32_t rc = vx_s370_flush(f)) return rc;
  }
  putrec(c, data, length, kSegLast);
  return 0;
}

void s370_free_block(FCB *f) {
  if (S370Block *c = s370_block_of(f)) pool_free(f->pool, c, sizeof *c);
  f->am_data = nullptr;
}

}  // namespace

extern "C" {

int32_t vx_s370_open(FCB *f, const char *path, int32_t length) {
  if (f->omode & (kModeNotePoint | kModeUpdate)) return RC_NOT_AVAILABLE;
  if (f->device != kXioDeviceDisk && f->device != kXioDevicePipe) return RC_NOT_AVAILABLE;
  if (f->lrecl < 0) f->lrecl = -f->lrecl;
  if (f->lrecl == 0) f->lrecl = kS370DefaultLrecl;
  if (f->blksize <= 0) f->blksize = kS370DefaultBlksize;
  const bool output = f->omode & (kModeOutput | kModeAppend);
  const bool spanned = (f->recfm & kRecfmS370) == kRecfmS370VBS;
  if (output && (f->blksize > kS370LongestBlock || (!spanned && f->blksize < f->lrecl) ||
                 (!spanned && f->lrecl + 8 > kS370LongestBlock) || f->blksize < 9))
    return RC_XIO_S370_BLOCK_SIZE;
  auto *c = static_cast<S370Block *>(pool_alloc(f->pool, sizeof(S370Block), true));
  if (!c) return RC_NOMEM;
  c->current = output ? 4 : 0;
  c->end = 0;
  c->blksize = output ? f->blksize : 0;
  f->am_data = c;
  int32_t rc;
  if (f->device == kXioDeviceDisk) {
    c->read = s370_disk_read;
    c->write = f->host_write;
    c->close = f->host_close;
    c->flush = f->host_flush;
    rc = vx_disk_open(f, path, length);
  } else {
    c->read = my_pipe_read;
    c->write = s370_pipe_write;
    c->close = s370_pipe_close;
    c->flush = nullptr;
    rc = path && length > 0 ? my_pipe_open(f, path, length) : RC_XIO_PATH_TOO_LONG;
  }
  if (rc != 0) {
    s370_free_block(f);
    return rc;
  }
  return 0;
}

int32_t vx_s370_read(FCB *f, char **record, int64_t *length, char *) {
  S370Block *c = s370_block_of(f);
  const int64_t wanted = *length;
  *length = 0;
  const uint8_t *data = nullptr;
  int64_t n = 0;
  uint8_t control = 0;
  int64_t got = 0;
  for (;;) {
    if (const int32_t rc = next370(f, c, &data, &n, &control)) return rc;
    if (control == kSegLast || control == kSegMiddle) {
      drop370msg(f, c);  // a piece whose record began elsewhere
      continue;
    }
    break;
  }
  got = n < wanted ? n : wanted;
  memcpy(f->inrec, data, static_cast<size_t>(got));
  while (control == kSegFirst || control == kSegMiddle) {
    if (const int32_t rc = next370(f, c, &data, &n, &control)) {
      // The file ended inside a spanned record: what was gathered is
      // dropped with the message.
      drop370msg(f, c);
      return rc;
    }
    if (control == kSegWhole || control == kSegFirst) {
      drop370msg(f, c);
      got = n < wanted ? n : wanted;
      memcpy(f->inrec, data, static_cast<size_t>(got));
      continue;
    }
    const int64_t take = n < wanted - got ? n : wanted - got;
    if (take > 0) memcpy(f->inrec + got, data, static_cast<size_t>(take));
    got += take;
  }
  *record = f->inrec;
  *length = got;
  return 0;
}

int32_t vx_s370_write(FCB *f, const char *data, int64_t length, int32_t) {
  S370Block *c = s370_block_of(f);
  if ((f->recfm & kRecfmS370) == kRecfmS370VBS) return putspan(f, c, data, length);
  if (c->current + 4 + length > c->blksize && c->current > 4)
    if (const int32_t rc = vx_s370_flush(f)) return rc;
  putrec(c, data, length, kSegWhole);
  return 0;
}

int32_t vx_s370_flush(FCB *f) {
  S370Block *c = s370_block_of(f);
  if (!c || c->blksize == 0 || c->current <= 4) return 0;
  s370_put_be16(c->buffer, c->current);
  c->buffer[2] = c->buffer[3] = 0;
  int64_t count = 0;
  const int32_t e = c->write(f, c->buffer, c->current, &count);
  if (e != 0) return vx_host_write_error(f, e);
  f->position += count;
  c->current = 4;
  if (c->flush) c->flush(f);
  return 0;
}

int32_t vx_s370_close(FCB *f) {
  S370Block *c = s370_block_of(f);
  const int32_t rc = c && c->close ? c->close(f) : 0;
  s370_free_block(f);
  return rc != 0 ? RC_XIO_HOST_FAILURE : 0;
}

}  // extern "C"

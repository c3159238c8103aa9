// The host level of an open file: opening it through the lock manager with
// the open flags and lock type its mode and disposition call for, closing it
// by releasing the lock, and the plain reads, writes, flushes, positioning
// and truncation the record layer and the file's slots use. Interrupted
// system calls are retried; a write that makes no progress is an error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fxfil_internal.h"
#include "kernelhelp.h"
#include "rc_lkmgr.h"

using namespace zyn::fileext;

namespace {

// Gives an FxfilFile its descriptor and takes it away again. bkfxf_open picks an OpenChoice, gets
// a lock with it, and keeps the lock and its descriptor in an FxfilHostBlock at f->host;
// bkfxf_close undoes this. The read, write, flush, note, point and truncate calls work through
// that block and answer FXFIL_E_NO_OBJECT without it, so a successful open must come first. Open
// and point also keep bom_pending and note_counter in step with where the descriptor stands.
struct OpenChoice {
  uint32_t flags;
  uint32_t lock_type;
};

// By mode (append, input, output, update) and disposition (default, none,
// shared, exclusive, cooperative).
constexpr uint32_t kAppend = O_WRONLY | O_CREAT;
constexpr uint32_t kOutput = O_WRONLY | O_CREAT | O_TRUNC;
constexpr uint32_t kOutputRW = O_RDWR | O_CREAT | O_TRUNC;
constexpr uint32_t kUpdate = O_RDWR | O_CREAT;
// Mode and disposition index this table directly, so its order must match their values: modes 0 to
// 3, dispositions 0 to 4. Input with exclusive is row 1, column 3, which gives O_RDWR and lock
// type 2, the one input entry that opens for writing.
constexpr OpenChoice kOpenTable[4][5] = {
    {{kAppend, 2}, {kAppend, 0}, {kUpdate, 1}, {kAppend, 2}, {kAppend, 10}},
    {{O_RDONLY, 1}, {O_RDONLY, 0}, {O_RDONLY, 1}, {O_RDWR, 2}, {O_RDONLY, 9}},
    {{kOutput, 2}, {kOutput, 0}, {kOutputRW, 1}, {kOutput, 2}, {kOutput, 10}},
    {{kUpdate, 2}, {kUpdate, 0}, {kUpdate, 1}, {kUpdate, 2}, {kUpdate, 10}},
};

// Data files are not programs: created readable and writable, under the
// process's creation mask.
constexpr uint32_t kPermission = 0666;

// Six different refusals fold into FXFIL_E_BUSY, so the status alone does not tell a caller which
// one it met. A code with no case becomes FXFIL_E_OS.
TKStatus lock_status(TKStatus rc) {
  switch (rc) {
    case LKMGR_E_NOMEM: return TK_E_NOMEM;
    case LKMGR_E_NOENT: return FXFIL_E_NOTFOUND;
    case LKMGR_E_NOTDIR: return FXFIL_E_NOTDIR;
    case LKMGR_E_ACCESS: return FXFIL_E_ACCESS;
    case LKMGR_E_OS_NOMEM: return FXFIL_E_OS_NOMEM;
    case LKMGR_E_SHARED_ELSEWHERE:
    case LKMGR_E_SHARED_HERE:
    case LKMGR_E_EXCLUSIVE_ELSEWHERE:
    case LKMGR_E_EXCLUSIVE_HERE:
    case LKMGR_E_OS_REFUSED:
    case LKMGR_E_COOPERATIVE_MISMATCH: return FXFIL_E_BUSY;
    default: return FXFIL_E_OS;
  }
}

TKStatus write_status(int error_number) {
  return error_number == EFBIG || error_number == ENOSPC || error_number == EDQUOT ? FXFIL_E_NOSPACE : FXFIL_E_OS;
}

}  // namespace

extern "C" {

// Best effort: with no journal, no file or no convertible text it returns silently, and the
// caller's own status still reports the failure.
void bkfxferror(FxfilFile *f, TKJournal *jnl, int error_number) {
  if (!jnl || !f) return;
  const char *text = strerror(error_number);
  if (!text || !*text) return;
  char32_t kernel[256];
  uint64_t chars = 0;
  const uint64_t n = strnlen(text, sizeof kernel - 1);
  // The capacity passed is 255, one less than the array, which leaves room for the terminator
  // written below.
  if (to_kernel(f->owner, text, n, kernel, sizeof kernel / sizeof kernel[0] - 1, &chars) != TK_OK || chars == 0)
    return;
  kernel[chars] = 0;
  tklStatusToJnl(jnl, 4, FXFIL_E_OS, kernel, chars);
}

TKStatus bkfxf_open(FxfilFile *f) {
  if (!f) return FXFIL_E_NO_OBJECT;
  FxfilExtension *fx = f->owner;
  if (!fx->lkmgr) return FXFIL_E_FAILED;
  auto *host = static_cast<FxfilHostBlock *>(fx_alloc(f->pool, sizeof(FxfilHostBlock)));
  if (!host) return TK_E_NOMEM;
  const OpenChoice choice = kOpenTable[f->mode][f->disposition];
  const char32_t *path = f->path_copy;
  int64_t length = f->path_length;
  char32_t *expanded = nullptr;
  if (!(f->flags & FXFIL_OPEN_EXPANDED)) {
    TKStatus rc = bkfxfexpand_path(fx, path, length, &expanded, &length);
    if (rc != TK_OK) {
      fx_free(f->pool, host);
      return rc;
    }
    path = expanded;
  }
  LockRequest request;
  memset(&request, 0, sizeof request);
  request.path = path;
  request.path_length = length;
  request.permission = kPermission;
  // An output file is emptied only once its lock is granted: truncating
  // at the open would destroy the data of a holder that refuses the lock.
  request.open_flags = choice.flags & ~static_cast<uint32_t>(O_TRUNC);
  TKStatus rc = TK_OK;
  LockHandle *lock = fx->lkmgr->lkmgrlockget(fx->lkmgr, &request, LKMGR_CLASS_FILE, choice.lock_type, f->journal, &rc);
  // The request points at this text, so it is freed only after the lock call has returned.
  bkfxfexpand_path_free(fx->pool, expanded);
  if (!lock) {
    fx_free(f->pool, host);
    return lock_status(rc);
  }
  host->lock = lock;
  // The descriptor comes from the lock's file and is not closed by this code; bkfxf_close only
  // gives the lock back.
  host->descriptor = lock->file->descriptor;
  f->host = host;
  // O_TRUNC was masked out of the request only; choice still has it, so this test picks out the
  // output entries.
  if (choice.flags & O_TRUNC) {
    int rc2;
    do {
      rc2 = ftruncate(host->descriptor, 0);
    } while (rc2 != 0 && errno == EINTR);
    // Devices and pipes have nothing to empty.
    if (rc2 != 0 && errno != EINVAL) {
      const int error_number = errno;
      bkfxferror(f, f->journal, error_number);
      // f->host is already set, so bkfxf_close can release the lock and free the block. The error
      // number was saved earlier because these calls may change errno.
      bkfxf_close(f);
      return error_number == EACCES || error_number == EPERM || error_number == EROFS ? FXFIL_E_ACCESS : FXFIL_E_OS;
    }
  }
  if (f->mode == FXFIL_MODE_APPEND) {
    // The open flags hold no O_APPEND, so this seek is what puts the first write after existing
    // data. On a pipe it gives -1, which clears bom_pending but leaves note_counter alone.
    const off_t end = lseek(host->descriptor, 0, SEEK_END);
    // The mark belongs at the start of a file only: an append to a file
    // that already holds data continues it without one.
    if (end != 0) f->bom_pending = 0;
    if (end > 0) f->note_counter = end;
  }
  return TK_OK;
}

// A second close, or one after a failed open, finds no block and returns TK_OK.
TKStatus bkfxf_close(FxfilFile *f) {
  if (!f) return FXFIL_E_NO_OBJECT;
  FxfilHostBlock *host = f->host;
  if (!host) return TK_OK;
  if (host->lock) {
    LockRequest release;
    memset(&release, 0, sizeof release);
    LockHandle *lock = host->lock;
    lock->owner->lkmgrlockrelease(lock, &release, f->journal);
  }
  f->host = nullptr;
  fx_free(f->pool, host);
  return TK_OK;
}

// Makes one successful read per call, so *got may be less than size. With an offset, neither the
// descriptor's position nor *offset moves; the caller advances it, unlike in bkfxf_write.
TKStatus bkfxf_read(FxfilFile *f, void *buffer, int64_t size, int64_t *got, int64_t *offset) {
  if (got) *got = 0;
  if (!f || !f->host) return FXFIL_E_NO_OBJECT;
  if (size < 0 || (size > 0 && !buffer)) return TK_E_INVALID;
  ssize_t n;
  do {
    n = offset ? pread(f->host->descriptor, buffer, static_cast<size_t>(size), *offset)
               : read(f->host->descriptor, buffer, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    bkfxferror(f, f->journal, errno);
    return FXFIL_E_OS;
  }
  // Zero bytes mean the end only if some were asked for; a size of 0 gives TK_OK.
  if (n == 0 && size > 0) return FXFIL_E_END;
  if (got) *got = n;
  return TK_OK;
}

// Loops over short writes and keeps the counts true on failure. If 60 of 100 bytes are taken and
// the next call fails with ENOSPC, *written is 60, *offset has moved by 60 and the status is
// FXFIL_E_NOSPACE.
TKStatus bkfxf_write(FxfilFile *f, const void *data, int64_t length, int64_t *written, int64_t *offset) {
  if (written) *written = 0;
  if (!f || !f->host) return FXFIL_E_NO_OBJECT;
  if (length < 0 || (length > 0 && !data)) return TK_E_INVALID;
  const auto *p = static_cast<const uint8_t *>(data);
  int64_t done = 0;
  while (done < length) {
    const size_t want = static_cast<size_t>(length - done);
    const ssize_t n = offset ? pwrite(f->host->descriptor, p + done, want, *offset)
                             : write(f->host->descriptor, p + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing would be retried for ever.
      const int error_number = n < 0 ? errno : ENOSPC;
      if (written) *written = done;
      return write_status(error_number);
    }
    done += n;
    if (offset) *offset += n;
  }
  if (written) *written = done;
  return TK_OK;
}

TKStatus bkfxf_flush(FxfilFile *f) {
  if (!f || !f->host) return FXFIL_E_NO_OBJECT;
  if (fsync(f->host->descriptor) == 0) return TK_OK;
  switch (errno) {
    case EIO: return FXFIL_E_OS;
    case EBADF: return FXFIL_E_NO_OBJECT;
    case ENOSPC: return FXFIL_E_NOSPACE;
    default: bkfxferror(f, f->journal, errno); return FXFIL_E_FAILED;
  }
}

// A failed seek, as on a pipe, shows as a *position of -1 while the status stays TK_OK, so callers
// must test the position.
TKStatus bkfxf_note(FxfilFile *f, int64_t *position) {
  if (!f || !f->host) return FXFIL_E_NO_OBJECT;
  if (f->buffered) return FXFIL_E_UNSUPPORTED;
  if (!position) return TK_E_INVALID;
  const off_t at = lseek(f->host->descriptor, 0, SEEK_CUR);
  if (at < 0) bkfxferror(f, f->journal, errno);
  *position = at < 0 ? -1 : at;
  return TK_OK;
}

// *position goes in as a target or distance and comes back as the absolute offset: at 100, -10
// with FXFIL_POINT_RELATIVE gives 90. The start and end flags ignore the incoming value, and start
// wins over end.
TKStatus bkfxf_point(FxfilFile *f, int64_t *position, uint32_t flags) {
  if (!f || !f->host) return FXFIL_E_NO_OBJECT;
  if (f->buffered) return FXFIL_E_UNSUPPORTED;
  if (!position) return TK_E_INVALID;
  off_t at;
  if (flags & FXFIL_POINT_START) {
    *position = 0;
    at = lseek(f->host->descriptor, 0, SEEK_SET);
  } else if (flags & FXFIL_POINT_END) {
    at = lseek(f->host->descriptor, 0, SEEK_END);
  } else {
    at = lseek(f->host->descriptor, *position, (flags & FXFIL_POINT_RELATIVE) ? SEEK_CUR : SEEK_SET);
  }
  if (at < 0) {
    bkfxferror(f, f->journal, errno);
    f->bom_pending = 0;
    f->note_counter = -1;
    *position = -1;
    return FXFIL_E_FAILED;
  }
  // At offset 0 the next write begins the file again, so the mark falls due once more, if the file
  // has one and its flags allow it.
  f->bom_pending = at == 0 && f->bom_length > 0 && !(f->flags & FXFIL_OPEN_NO_BOM);
  f->note_counter = at;
  *position = at;
  return TK_OK;
}

// Changes the length but not the descriptor's position; after a cut below that position, a caller
// must point before writing or leave a gap.
TKStatus bkfxftruncate(FxfilFile *f, const int64_t *offset) {
  if (!f || !f->host) return FXFIL_E_NO_OBJECT;
  if (f->mode == FXFIL_MODE_INPUT) return FXFIL_E_TRUNCATE_INPUT;
  if (!offset || *offset < 0) return TK_E_INVALID;
  int rc;
  do {
    rc = ftruncate(f->host->descriptor, *offset);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    bkfxferror(f, f->journal, errno);
    return FXFIL_E_OS;
  }
  return TK_OK;
}

TKStatus fxfilposition2record(FxfilFile *, const int64_t *, int64_t *) { return FXFIL_E_UNSUPPORTED; }
TKStatus fxfilrecord2position(FxfilFile *, const int64_t *, int64_t *) { return FXFIL_E_UNSUPPORTED; }

// Positions are plain byte offsets, so this and its inverse just copy; a null pointer copies
// nothing and still gives TK_OK.
TKStatus bkfxfposition2byte(FxfilFile *, const int64_t *position, int64_t *byte) {
  if (position && byte) *byte = *position;
  return TK_OK;
}

TKStatus bkfxfbyte2position(FxfilFile *, const int64_t *byte, int64_t *position) {
  if (byte && position) *position = *byte;
  return TK_OK;
}

// The journal changes only while open_mutex is held; if the lock fails, the old one stays. A null
// jnl silences bkfxferror for this file.
TKStatus fxfilattachjnl(FxfilFile *f, TKJournal *jnl) {
  if (!f) return FXFIL_E_NO_OBJECT;
  TKMutex *m = f->open_mutex;
  TKStatus rc = m->lock(m, 1, 1);
  if (rc != TK_OK) return rc;
  f->journal = jnl;
  return m->unlock(m);
}

}  // extern "C"

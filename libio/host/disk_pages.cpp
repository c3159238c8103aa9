// The disk back end's transfers: pages (reads in 16 MiB pieces), the member
// header, flush and truncation, and the check of a member file's size
// against its header. Host reads, writes, flushes and truncations go
// through the host layer's call table, so tests can make them fail.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base_gcb.h"
#include "disk_internal.h"
#include "host/host_calls.h"
#include "libio_datarep.h"
#include "libio_debug.h"
#include "libio_internal.h"
#include "member_files.h"
#include "rc_libio.h"
#include "tasks_tcb.h"

using namespace zyn::libio;
using zyn::extio::hx_host_calls;

namespace {

constexpr int64_t kReadPiece = 16 * 1024 * 1024;

wcuhb *header_of(const HC_FCB *f) { return f && f->owner ? f->owner->header : nullptr; }

int64_t page_offset(const wcuhb *h, int64_t page) {
  return static_cast<int64_t>(h->header_length) + (page - 1) * static_cast<int64_t>(h->page_size);
}

void lose_position(WCPF *w) {
  if (w) w->file_position = -1;
}

bool seek_to(HC_FCB *f, int64_t offset) {
  if (lseek(f->fd, static_cast<off_t>(offset), SEEK_SET) >= 0) return true;
  lose_position(f->owner);
  return false;
}

bool space_error(int e) { return e == ENOSPC || e == EDQUOT || e == EFBIG; }

// Page data moves outside the scheduler, so that the other tasks run while
// the disk works, unless synchronous I/O was asked for or the process runs
// at most two tasks.
bool split_page_io() {
  const VC_GCB *g = vc_gcb();
  return !(g && g->sync_io) && zyn::extio::more_than_two_tasks();
}

// An interrupted write is made again: nothing of it was written.
ssize_t write_once(int fd, const void *data, size_t length) {
  ssize_t n;
  do n = zyn::extio::host_call_split_if(split_page_io(), [&] { return hx_host_calls().write(fd, data, length); });
  while (n < 0 && errno == EINTR);
  return n;
}

// A write retried once the shortage handler has freed what it could.
struct WriteRetry {
  int fd;
  const char *data;
  int64_t length;
  int64_t result;  // the bytes written, or -1
  int error;       // errno of the last failed try, 0 once all went out
};

extern "C" int32_t hc_try_write_again(void *arg) {
  auto *r = static_cast<WriteRetry *>(arg);
  const ssize_t n = write_once(r->fd, r->data, static_cast<size_t>(r->length));
  if (n == r->length) {
    r->result = n;
    r->error = 0;
    return 1;
  }
  r->result = -1;
  r->error = n < 0 ? errno : ENOSPC;
  return 0;
}

// The page count a file of `size` bytes holds.
int64_t pages_in(const wcuhb *h, int64_t size) {
  return h->page_size > 0 && size > h->header_length ? (size - h->header_length) / h->page_size : 0;
}

// The buffers of a write that failed are no longer to be written; the
// header's page count is taken again from the file's size.
void release_buffers(WCBC *first) {
  for (WCBC *b = first; b; b = b->chain) b->flags &= ~WCBC_DIRTY;
}

}  // namespace

extern "C" {

int32_t hc_disk_read_page(HC_FCB *fcb, WCLF *wclf, WCBC *first, char **data, int64_t page, int64_t count,
                          uint32_t flags) {
  WCPF *w = fcb ? fcb->owner : nullptr;
  wcuhb *h = header_of(fcb);
  if (!w || !h || !data || !*data || page < 1 || count < 1) return RC_LIB_HOST_FAILURE;
  auto fail = [&](int32_t rc) {
    for (WCBC *b = first; b; b = b->chain) {
      b->flags &= ~WCBC_BUSY;
      b->page = 0;
      b->spare1 = b->spare2 = 0;
    }
    return rc;
  };
  if (page != w->file_position && !seek_to(fcb, page_offset(h, page))) return fail(RC_LIB_HOST_FAILURE);
  vc_wcio_trace(wclf, w, first, page, (flags & 0x20) ? '1' : 'R');
  const int64_t wanted = count * h->page_size;
  int64_t done = 0;
  while (done < wanted) {
    const int64_t piece = wanted - done >= kReadPiece ? kReadPiece : wanted - done;
    const ssize_t n = zyn::extio::host_call_split_if(
        split_page_io(), [&] { return hx_host_calls().read(fcb->fd, *data + done, static_cast<size_t>(piece)); });
    if (n < 0) {
      lose_position(w);
      return fail(RC_LIB_HOST_FAILURE);
    }
    if (n == 0) break;
    done += n;
  }
  if (done < wanted) {
    lose_position(w);
    return fail(RC_LIB_END_OF_DATA);
  }
  const bool enciphered = marks_enciphered(h->enc_marker);
  for (WCBC *b = first; b; b = b->chain) {
    b->flags &= ~WCBC_BUSY;
    w->file_position = b->page + 1;
    if (h->page_count == 0 && b->page > w->page_count) w->page_count = w->highest_page = b->page;
    if (enciphered) b->enciphered = 1;
  }
  if (!first) w->file_position = page + count;
  return 0;
}

int32_t hc_disk_write(HC_FCB *fcb, WCBC *first, const char *data, int64_t page, int64_t count) {
  WCPF *w = fcb ? fcb->owner : nullptr;
  wcuhb *h = header_of(fcb);
  if (!w || !h || !data || page < 1 || count < 1) return RC_LIB_HOST_FAILURE;
  const int64_t start = page_offset(h, page);
  if (page != w->file_position && !seek_to(fcb, start)) return RC_LIB_HOST_FAILURE;
  const int64_t length = count * h->page_size;
  auto complete = [&] {
    for (WCBC *b = first; b; b = b->chain) {
      b->flags &= ~WCBC_DIRTY;
      w->file_position = b->page + 1;
    }
    if (!first) w->file_position = page + count;
    if (w->highest_page < w->file_position - 1) w->highest_page = w->file_position - 1;
    w->flags &= ~WCPF_DISK_FULL;  // the disk has room again
    return 0;
  };
  const ssize_t n = write_once(fcb->fd, data, static_cast<size_t>(length));
  int error = n < 0 ? errno : 0;
  if (n == length) return complete();
  if (n >= 0 && error == 0) error = ENOSPC;  // a short write: the disk filled
  bool retry_possible = true;
  if (n > 0) {
    // Back to the start of this transfer when it was an append; a file
    // that reaches past what was written held those pages before, and
    // keeps them.
    struct stat after {};
    const bool appended = fstat(fcb->fd, &after) != 0 || after.st_size <= start + n;
    if (appended && hx_host_calls().ftruncate(fcb->fd, static_cast<off_t>(start)) != 0) retry_possible = false;
    if (retry_possible && lseek(fcb->fd, static_cast<off_t>(start), SEEK_SET) < 0) retry_possible = false;
  }
  WriteRetry retry{fcb->fd, data, length, -1, error};
  if (retry_possible) vx_shortage(4, 0x201, hc_try_write_again, &retry);
  if (retry.result == length) return complete();
  const int last_error = retry.error;  // the first failure when no retry ran
  w->flags |= WCPF_DISK_FULL;
  struct stat st {};
  const int64_t size = fstat(fcb->fd, &st) == 0 ? st.st_size : 0;
  const int64_t on_disk = pages_in(h, size);
  if (first) {
    // The chain's pages are given up: the member ends where the file does.
    w->page_count = page - 1;
    release_buffers(first);
    h->page_count = on_disk;
    w->flags |= WCPF_HEADER_DIRTY;
  }
  // A write without a chain leaves its page dirty in the caller's buffer,
  // to be written once the disk has room: the member still counts it and
  // the pages after it, or their reads would answer past the end.
  lose_position(w);
  w->highest_page = on_disk;
  int32_t rc = RC_LIB_HOST_FAILURE;
  if (space_error(last_error)) {
    hx_host_calls().ftruncate(fcb->fd, static_cast<off_t>(on_disk * h->page_size + h->header_length));
    rc = RC_LIB_DISK_FULL;
  }
  // A file this output made holds nothing worth keeping: no file of only a
  // header is left behind. An existing member written in place is never
  // removed.
  const bool staged = w->temp_path && !(w->flags & WCPF_IN_PLACE);
  if (page == 1 && (staged || (w->flags & WCPF_NEW_MEMBER))) {
    const char *victim = w->temp_path ? w->temp_path : w->path;
    const int32_t victim_len = w->temp_path ? w->temp_len : w->path_len;
    if (victim) hc_disk_delete(victim, victim_len, nullptr, nullptr);
    w->flags |= WCPF_WRITE_FAILED;
    w->status |= WCPF_STATUS_FAILED;
  }
  return rc;
}

int32_t hc_disk_write_uhb(HC_FCB *fcb, const void *header, int32_t length) {
  WCPF *w = fcb ? fcb->owner : nullptr;
  if (!fcb || !header || length <= 0) return RC_LIB_HOST_FAILURE;
  if (!seek_to(fcb, 0)) return RC_LIB_HOST_FAILURE;
  const ssize_t n = write_once(fcb->fd, header, static_cast<size_t>(length));
  lose_position(w);
  if (n == length) {
    if (w) w->flags &= ~WCPF_HEADER_DIRTY;
    return 0;
  }
  const int error = n < 0 ? errno : ENOSPC;
  if (space_error(error)) {
    WriteRetry retry{fcb->fd, static_cast<const char *>(header), length, -1, error};
    if (lseek(fcb->fd, 0, SEEK_SET) == 0) vx_shortage(4, 0x201, hc_try_write_again, &retry);
    if (retry.result == length) {
      if (w) w->flags &= ~WCPF_HEADER_DIRTY;
      return 0;
    }
    if (w) {
      w->flags |= WCPF_DISK_FULL;
      --w->page_count;
    }
  }
  return RC_LIB_DISK_FULL;
}

int32_t hc_disk_read_uhb(HC_FCB *fcb, void *buffer, int32_t length) {
  if (!fcb || !buffer || length <= 0) return RC_LIB_HOST_FAILURE;
  if (!seek_to(fcb, 0)) return RC_LIB_HOST_FAILURE;
  lose_position(fcb->owner);
  int64_t done = 0;
  while (done < length) {
    ssize_t n;
    do n = hx_host_calls().read(fcb->fd, static_cast<char *>(buffer) + done, static_cast<size_t>(length - done));
    while (n < 0 && errno == EINTR);
    if (n < 0) return RC_LIB_HOST_FAILURE;
    if (n == 0) return RC_LIB_HEADER_SHORT;
    done += n;
  }
  // A member of no pages (a file of exactly its header) is sound.
  return 0;
}

int32_t hc_disk_flush(HC_FCB *fcb) {
  if (!fcb) return RC_LIB_HOST_FAILURE;
  int rc;
  do rc = hx_host_calls().fsync(fcb->fd);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return 0;
  return space_error(errno) ? RC_LIB_DISK_FULL : RC_LIB_FLUSH_FAILED;
}

int32_t hc_disk_truncate(HC_FCB *fcb, int64_t pages) {
  wcuhb *h = header_of(fcb);
  if (!h || pages < 0) return RC_LIB_HOST_FAILURE;
  if (hx_host_calls().ftruncate(fcb->fd, static_cast<off_t>(pages * h->page_size + h->header_length)) != 0)
    return RC_LIB_HOST_FAILURE;
  return 0;
}

int32_t hc_disk_validate_member(WCPF *wcpf, wcuhb *header) {
  if (!wcpf || !header || !wcpf->path) return 0;
  struct stat st {};
  // The open file itself when there is one: its name may meanwhile stand
  // for another file, and the examination costs no walk of the path.
  const auto *fcb = static_cast<const HC_FCB *>(wcpf->file_handle);
  if (fcb && fcb->fd >= 0) {
    if (fstat(fcb->fd, &st) != 0) return 0;
  } else {
    const std::string path(wcpf->path, static_cast<size_t>(wcpf->path_len));
    if (stat(path.c_str(), &st) != 0) return 0;
  }
  const double size = static_cast<double>(st.st_size);
  if (size >= static_cast<double>(header->page_count) * header->page_size + header->header_length) return 0;
  MemberRef edited{};
  edit_member(wcpf, &edited);
  const std::string shown = member_text(edited);
  log_message_text(kLibMessageSet, kMemberShortMessage, shown.c_str());
  const VC_GCB *g = vc_gcb();
  const uint8_t *native = g ? g->native_rep : nullptr;
  const bool v7 = wcpf->pdi && wcpf->pdi->engine >= 0 && wcpf->pdi->engine < kLibEngines &&
                  hc_header_type[wcpf->pdi->engine] == 1;
  // A header of a foreign representation keeps its count; one written in
  // this host's (or in no given) representation takes it from the size.
  if (native && !data_rep_unset(header->data_rep) && data_reps_differ(header->data_rep, native, WC_UHB_mask) && v7)
    return RC_LIB_MEMBER_SHORT;
  header->page_count = pages_in(header, st.st_size);
  return RC_LIB_MEMBER_SHORT;
}

}  // extern "C"

// The pipe back end's member opens: the check before an open (one member
// at a time, read in order, for input or output only), the open of the
// pipe itself (a FIFO is opened, a socket connected to) and the close.
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "disk_internal.h"
#include "host/host_calls.h"
#include "host/pipe_peers.h"
#include "libio_internal.h"
#include "library_common.h"
#include "member_files.h"
#include "pipe_internal.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "system_storage.h"
#include "tasks_identity.h"

using zyn::extio::system_copy;
using zyn::extio::system_free;
using namespace zyn::libio;

namespace {

constexpr uint32_t kSequentialAccess = 0x10, kRandomAccess = 0x20;

// The pipe's descriptor: a socket is connected to (Linux refuses to open
// one), anything else opened. -1 with errno on failure.
int open_pipe(const std::string &library, uint32_t mode) {
  if (zyn::extio::names_socket(library.c_str())) return zyn::extio::connect_socket(library.c_str());
  const int access = mode == HC_OPEN_INPUT ? O_RDONLY : O_WRONLY;
  // Close-on-exec: a child holding the write end would keep the reader
  // from ever seeing the end of the stream. A FIFO's open waits for its
  // peer, so it leaves the scheduler as the transfers do: the other tasks
  // run meanwhile.
  return zyn::extio::host_call_split_if(pipe_io_split(), [&] {
    return zyn::extio::hx_host_calls().open(library.c_str(), access | O_CLOEXEC, 0666);
  });
}

}  // namespace

extern "C" {

int32_t hc_pipe_validate_open(VC_PDI *pdi, WCPF *, WCPF *, WCPF **, void *request) {
  auto *rq = static_cast<MemberOpenRequest *>(request);
  if (!pdi || !rq) return RC_LIB_HOST_FAILURE;
  if (rq->open_flags & kRandomAccess) {
    static const LibraryNameEntry kNoEntry{};
    access_substitution(rq->member ? &rq->member->entry : &kNoEntry, 0);
    return RC_LIB_NOT_A_DIRECTORY;
  }
  rq->open_flags |= kSequentialAccess;
  const uint32_t mode = rq->open_flags & MEMBER_OPEN_MODES;
  if (mode != MEMBER_OPEN_INPUT && mode != MEMBER_OPEN_OUTPUT) return RC_LIB_OPEN_REFUSED;
  if (pdi->device_data) return RC_LIB_FILE_BUSY;
  return 0;
}

int32_t hc_pipe_open_member(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length,
                            uint32_t flags, void *) {
  if (!out) return RC_LIB_HOST_FAILURE;
  *out = nullptr;
  VC_PDI *pdi = wcpf ? wcpf->pdi : nullptr;
  if (!pdi || !pdi->path || pdi->path_len < 0 || pdi->path_len > kPathCapacity || !path || length < 0 ||
      length > kPathCapacity)
    return RC_LIB_HOST_FAILURE;
  const uint32_t mode = flags & HC_OPEN_MODE_MASK;
  if (htchauth(path, length, static_cast<int32_t>(mode), static_cast<REB *>(context)) != 0) return RC_LIB_NO_AUTHORITY;
  if (mode != HC_OPEN_INPUT && mode != HC_OPEN_OUTPUT) return RC_LIB_OPEN_REFUSED;
  // The member-open layer asks before it opens, but only when the member
  // is already open does it stop on the answer: a second member on the
  // same pipe would interleave two streams.
  if (pdi->device_data) return RC_LIB_FILE_BUSY;
  const std::string library(pdi->path, static_cast<size_t>(pdi->path_len));
  const int fd = open_pipe(library, mode);
  if (fd < 0) return member_open_code(errno);
  const std::string member(path, static_cast<size_t>(length));
  resource_trace(kTraceOpened, member.c_str(), nullptr);
  auto *f = static_cast<HC_FCB *>(zyn::extio::system_alloc(sizeof(HC_FCB)));
  char *copy = f ? system_copy(path, static_cast<size_t>(length)) : nullptr;
  if (!f || !copy) {
    if (f) system_free(f, sizeof *f);
    close(fd);
    return RC_NOMEM;
  }
  memcpy(f->tag, "HC_FCB  ", 8);
  f->path = copy;
  f->path_len = length;
  f->fd = fd;
  f->pool = nullptr;  // the system pool
  f->owner = wcpf;
  f->header_done = 0;
  wcpf->file_position = -1;
  pdi->device_data = f;
  *out = f;
  return 0;
}

int32_t hc_pipe_close_member(HC_FCB *fcb, uint32_t) {
  if (!fcb) return RC_LIB_HOST_FAILURE;
  int32_t rc = 0;
  // Linux releases the descriptor even when close is interrupted.
  if (close(fcb->fd) != 0 && errno != EINTR) rc = errno == EACCES ? RC_LIB_NO_AUTHORITY : RC_LIB_HOST_FAILURE;
  if (fcb->path) resource_trace(kTraceClosed, fcb->path, nullptr);
  VC_PDI *pdi = fcb->owner ? fcb->owner->pdi : nullptr;
  if (pdi && pdi->device_data == fcb) pdi->device_data = nullptr;
  if (fcb->path) system_free(fcb->path, static_cast<size_t>(fcb->path_len) + 1);
  fcb->tag[0] = ' ';
  system_free(fcb, sizeof *fcb);
  return rc;
}

}  // extern "C"

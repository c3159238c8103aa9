// Host tape files: a tape device opened for one access kind, its blocks
// read and written one per call, through the tape device layer (the
// driver, or an emulated volume in tests). Transfers leave the scheduler
// under ASYNCIO whenever tasks run, as a tape can keep a read waiting for
// an operator.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mtio.h>

#include "access_methods.h"
#include "extio_hooks.h"
#include "extio_host.h"
#include "extio_names.h"
#include "extio_tape_device.h"
#include "host/host_calls.h"
#include "host/open_report.h"
#include "rc_common.h"
#include "system_storage.h"

using namespace zyn::extio;

namespace {

constexpr int64_t kTapeInputBlock = 65536;   // input and append read whatever block comes
constexpr int64_t kTapeOutputBlock = 8192;   // output without a BLKSIZE

void free_name(HostFileHandle *h) {
  if (h->path) system_free(h->path, static_cast<size_t>(h->device_words[0]));
  h->path = nullptr;
}

}  // namespace

extern "C" {

int32_t hx_tape_open(FCB *f, const char *name, int32_t length, uint32_t mode, uint32_t *flags) {
  if (!f || !name) return EINVAL;
  if (length < 0) length = static_cast<int32_t>(strlen(name));
  int oflags;
  int64_t blksize;
  switch (mode & kModeAccess) {
    case kModeInput: oflags = O_RDONLY, blksize = kTapeInputBlock; break;
    case kModeOutput:
    case kModeFifth: oflags = O_RDWR, blksize = f->blksize > 0 ? f->blksize : kTapeOutputBlock; break;
    case kModeAppend: oflags = O_RDWR, blksize = kTapeInputBlock; break;
    case kModeUpdate: return RC_NOT_AVAILABLE;
    default: return -1;
  }
  if (length > kHxPathMax) {
    report_open(name, length, kHxNameTooLong);
    return kHxNameTooLong;
  }
  char *copy = system_copy(name, static_cast<size_t>(length));
  if (!copy) return ENOMEM;
  const int fd = zyn_tape_open(copy, oflags);
  int32_t error = fd < 0 ? errno : 0;
  // An append adds to what the tape holds: it starts at the end of the
  // data, never over the first file.
  if (error == 0 && (mode & kModeAccess) == kModeAppend && zyn_tape_op(fd, MTEOM, 0) != 0) {
    error = errno;
    zyn_tape_close(fd);
  }
  if (error) {
    system_free(copy, static_cast<size_t>(length) + 1);
    report_open(name, length, error);
    return error;
  }
  HostFileHandle *h = &f->host;
  h->fd = fd;
  h->open_mode = mode;
  h->host_device = kXioDeviceTape;
  h->path = copy;
  h->path_len = length;
  h->host_pos = 0;
  h->device_words[0] = length + 1;  // the size of the name's block, for its free
  f->blksize = blksize;
  if (flags) *flags |= kHxTapeOpened;
  vx_resource_trace(kXioTraceOpened, copy, nullptr);
  report_open(name, length, 0);
  return 0;
}

int32_t hx_tape_read(FCB *f, void *buffer, int64_t size, int64_t *count) {
  *count = 0;
  if (size < 0) return EINVAL;
  const ssize_t n = host_call_split_if(asyncio_split_any(), [&] {
    return hx_host_calls().tape_read(f->host.fd, buffer, static_cast<size_t>(size));
  });
  if (n < 0) return errno;
  *count = n;
  f->host.host_pos += n;
  return 0;
}

int32_t hx_tape_write(FCB *f, const void *data, int64_t length) {
  if (length < 0) return EINVAL;
  const ssize_t n = host_call_split_if(asyncio_split_any(), [&] {
    return hx_host_calls().tape_write(f->host.fd, data, static_cast<size_t>(length));
  });
  if (n < 0) return errno;
  if (n != length) return EIO;  // a block is written whole or not at all
  f->host.host_pos += n;
  return 0;
}

bool hx_tape_data_ended_unmarked(FCB *f) { return zyn_tape_read_at_end_of_data(f->host.fd) == 1; }

// A drive writes a mark at the close after a data write; any motion (here
// to the end of the data, where a write leaves the head) ends that state
// without writing one, as the SCSI tape driver has it.
int32_t hx_tape_leave_unmarked(FCB *f) { return zyn_tape_op(f->host.fd, MTEOM, 0) == 0 ? 0 : errno; }

// The descriptor is gone after close whatever it answers (EINTR too), so
// the close is never asked twice and the name goes with it.
int32_t hx_tape_close(FCB *f) {
  HostFileHandle *h = &f->host;
  const int32_t error = zyn_tape_close(h->fd) == 0 ? 0 : errno;
  h->fd = -1;
  vx_resource_trace(kXioTraceClosed, h->path, nullptr);
  free_name(h);
  return error;
}

int32_t hx_goto_end_of_tape(void) { return 0; }

}  // extern "C"

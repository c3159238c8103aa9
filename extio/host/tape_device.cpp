// The tape device calls: a descriptor of an emulated device (one of the
// mapped paths) is served by its volume image, any other by the driver
// through read, write and ioctl(MTIOCTOP). The mapping of device paths to
// images is the tests' setting; the descriptors open on emulated devices
// are kept in a table by descriptor, each with its own lock so that tasks
// using different devices never wait for each other.
#include "extio_tape_device.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "host/open_report.h"
#include "host/tape_volume.h"
#include "kernelhelp_paths.h"

namespace zyn::extio {
namespace {

// A device path mapped to its volumes. `mounted` indexes `images` (past the
// end: no volume left); `open` is set while a descriptor holds the device.
// Guarded by the table lock.
struct MappedTape {
  std::vector<std::string> images;
  size_t mounted = 0;
  unsigned flags = 0;
  uint64_t capacity = 0;
  bool open = false;
};

// A descriptor open on an emulated device. `wrote` is set while the last
// thing done was a data write (a close or rewind then ends the file with a
// mark); `read_end_of_data` while the last thing done was a read that found
// the end of the data; `offline` after MTOFFL. Guarded by `lock`.
struct OpenTape {
  std::mutex lock;
  std::shared_ptr<MappedTape> device;
  TapeVolume volume;
  uint64_t pos = 0;
  int access = O_RDONLY;
  bool wrote = false;
  bool read_end_of_data = false;
  bool offline = false;
};

struct TapeTables {
  std::mutex lock;
  std::unordered_map<std::string, std::shared_ptr<MappedTape>> devices;
  std::unordered_map<int, std::shared_ptr<OpenTape>> open;
};

TapeTables &tables() {
  static TapeTables t;
  return t;
}

std::shared_ptr<OpenTape> emulated(int td) {
  TapeTables &t = tables();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.open.find(td);
  return it == t.open.end() ? nullptr : it->second;
}

int fail(int error) {
  errno = error;
  return -1;
}

// Refusals of a write or a mark on this descriptor.
int write_refusal(const OpenTape &o) {
  if (o.offline) return EIO;
  if (o.device->flags & ZYN_TAPE_READ_ONLY) return EIO;
  if (o.access == O_RDONLY) return EBADF;
  return 0;
}

// The file mark a drive writes when written data is followed by a close or
// a rewind.
int end_written_file(OpenTape &o) {
  if (!o.wrote) return 0;
  o.wrote = false;
  if (int rc = o.volume.write_marks(o.pos, 1)) return rc;
  o.pos += 4;
  return 0;
}

int read_block(OpenTape &o, void *buf, size_t n, ssize_t *count) {
  if (o.offline) return EIO;
  if (o.access == O_WRONLY) return EBADF;
  o.wrote = false;
  TapeItem item;
  uint64_t length = 0;
  if (int rc = o.volume.read_item(o.pos, buf, n, &item, &length)) return rc;
  *count = 0;
  o.read_end_of_data = item == TapeItem::kEndOfData;
  o.pos += tape_item_bytes(item, length);
  if (item != TapeItem::kBlock) return 0;
  if (n < length) return ENOMEM;
  *count = static_cast<ssize_t>(length);
  return 0;
}

// Spaces `count` items forward or backward; a mark counts when `marks`, and
// stops a block spacing (past it, EIO) when not.
int space(OpenTape &o, bool forward, bool marks, int count) {
  for (int done = 0; done < count;) {
    TapeItem item;
    uint64_t length = 0;
    const int rc = forward ? o.volume.peek(o.pos, &item, &length) : o.volume.peek_back(o.pos, &item, &length);
    if (rc) return rc;
    if (item == TapeItem::kEndOfData) return EIO;
    const uint64_t bytes = tape_item_bytes(item, length);
    o.pos = forward ? o.pos + bytes : o.pos - bytes;
    if (item == TapeItem::kMark && !marks) return EIO;
    if ((item == TapeItem::kMark) == marks) ++done;
  }
  return 0;
}

int operate(OpenTape &o, short mt_op, int count) {
  o.read_end_of_data = false;
  if (o.offline) return EIO;
  if (count < 0) return EINVAL;
  const bool streaming = o.device->flags & ZYN_TAPE_STREAMING;
  switch (mt_op) {
    case MTWEOF: {
      if (int rc = write_refusal(o)) return rc;
      o.wrote = false;
      if (int rc = o.volume.write_marks(o.pos, static_cast<uint64_t>(count))) return rc;
      o.pos += 4 * static_cast<uint64_t>(count);
      return 0;
    }
    case MTFSF:
    case MTBSF:
      o.wrote = false;
      return space(o, mt_op == MTFSF, true, count);
    case MTFSR:
    case MTBSR:
      if (streaming) return EIO;
      o.wrote = false;
      return space(o, mt_op == MTFSR, false, count);
    case MTREW:
    case MTOFFL: {
      const int rc = end_written_file(o);
      o.pos = 0;
      if (mt_op == MTOFFL) o.offline = true;
      return rc;
    }
    case MTEOM:
      o.wrote = false;
      return o.volume.size(&o.pos);
    default:
      return EINVAL;
  }
}

int open_emulated(const std::shared_ptr<MappedTape> &device, int oflags) {
  const int access = oflags & O_ACCMODE;
  if (device->open) return -EBUSY;
  const bool read_only = device->flags & ZYN_TAPE_READ_ONLY;
  if (read_only && access != O_RDONLY) return -EROFS;
  if (device->mounted >= device->images.size()) return -ENXIO;
  const std::string &image = device->images[device->mounted];
  int fd;
  do fd = open(image.c_str(), (read_only ? O_RDONLY : O_RDWR | O_CREAT) | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  auto o = std::make_shared<OpenTape>();
  o->volume.fd = fd;
  if (const int rc = o->volume.load_size()) {
    close(fd);
    return -rc;
  }
  o->device = device;
  o->volume.fd = fd;
  o->volume.capacity = device->capacity;
  o->access = access;
  device->open = true;
  tables().open[fd] = o;
  return fd;
}

}  // namespace
}  // namespace zyn::extio

using zyn::extio::emulated;
using zyn::extio::fail;
using zyn::extio::tables;

extern "C" {

int zyn_tape_open(const char *path, int oflags) {
  if (!path) return fail(EFAULT);
  {
    auto &t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.devices.find(path);
    if (it != t.devices.end()) {
      const int fd = zyn::extio::open_emulated(it->second, oflags);
      return fd < 0 ? fail(-fd) : fd;
    }
  }
  // A tape that may be written is reached by the path walker's rules: no
  // link or folder of another user on the way, no FIFO, nothing of another
  // user's or with a second name where others may put names; the device the
  // caller named is written where nobody else could have put it.
  zyn::kernelhelp::PathWalk walk;
  const int fd = zyn::kernelhelp::path_open(path, oflags, 0, 0, &walk);
  if (fd < 0) {
    zyn::extio::report_refusal(path, static_cast<int32_t>(strlen(path)), static_cast<uint32_t>(walk.refusal));
    errno = walk.error;
  }
  return fd;
}

ssize_t zyn_tape_read(int td, void *buf, size_t n) {
  auto o = emulated(td);
  if (!o) return read(td, buf, n);
  std::lock_guard<std::mutex> hold(o->lock);
  ssize_t count = 0;
  const int rc = zyn::extio::read_block(*o, buf, n, &count);
  return rc ? fail(rc) : count;
}

ssize_t zyn_tape_write(int td, const void *buf, size_t n) {
  auto o = emulated(td);
  if (!o) return write(td, buf, n);
  std::lock_guard<std::mutex> hold(o->lock);
  if (int rc = zyn::extio::write_refusal(*o)) return fail(rc);
  o->read_end_of_data = false;
  if (n == 0) return 0;
  if (int rc = o->volume.write_block(o->pos, buf, n)) return fail(rc);
  o->pos += n + 8;
  o->wrote = true;
  return static_cast<ssize_t>(n);
}

int zyn_tape_read_at_end_of_data(int td) {
  auto o = emulated(td);
  if (!o) {
    struct mtget status{};
    if (ioctl(td, MTIOCGET, &status) != 0) return -1;
    return GMT_EOD(status.mt_gstat) ? 1 : 0;
  }
  std::lock_guard<std::mutex> hold(o->lock);
  return o->read_end_of_data ? 1 : 0;
}

int zyn_tape_fsync(int td) {
  auto o = emulated(td);
  if (!o) return fsync(td);
  std::lock_guard<std::mutex> hold(o->lock);
  return fsync(o->volume.fd);
}

int zyn_tape_close(int td) {
  std::shared_ptr<zyn::extio::OpenTape> o;
  {
    auto &t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.open.find(td);
    if (it == t.open.end()) return close(td);
    o = it->second;
    t.open.erase(it);
  }
  std::lock_guard<std::mutex> hold(o->lock);
  const int rc = o->offline ? 0 : zyn::extio::end_written_file(*o);
  {
    std::lock_guard<std::mutex> table_hold(tables().lock);
    o->device->open = false;
    if (o->offline) ++o->device->mounted;
  }
  close(o->volume.fd);
  return rc ? fail(rc) : 0;
}

int zyn_tape_op(int td, short mt_op, int count) {
  auto o = emulated(td);
  if (!o) {
    struct mtop request{};
    request.mt_op = mt_op;
    request.mt_count = count;
    return ioctl(td, MTIOCTOP, &request);
  }
  std::lock_guard<std::mutex> hold(o->lock);
  const int rc = zyn::extio::operate(*o, mt_op, count);
  return rc ? fail(rc) : 0;
}

bool zyn_tape_is_device(const char *path) {
  if (!path) return false;
  {
    auto &t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.devices.count(path)) return true;
  }
  // Character devices of the tape drivers: SCSI tapes (9), IDE tapes (37)
  // and the OnStream driver (206).
  struct stat st{};
  if (stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m == 9 || m == 37 || m == 206;
}

int zyn_tape_map_device(const char *path, const char *const *images, size_t count, unsigned flags) {
  if (!path || !images || count == 0) return fail(EINVAL);
  auto device = std::make_shared<zyn::extio::MappedTape>();
  for (size_t k = 0; k < count; ++k) {
    if (!images[k]) return fail(EINVAL);
    device->images.emplace_back(images[k]);
  }
  device->flags = flags;
  auto &t = tables();
  std::lock_guard<std::mutex> hold(t.lock);
  auto &slot = t.devices[path];
  if (slot && slot->open) return fail(EBUSY);
  slot = device;
  return 0;
}

int zyn_tape_set_capacity(const char *path, uint64_t bytes) {
  auto &t = tables();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = path ? t.devices.find(path) : t.devices.end();
  if (it == t.devices.end()) return fail(ENOENT);
  it->second->capacity = bytes;
  return 0;
}

void zyn_tape_unmap_all(void) {
  auto &t = tables();
  std::lock_guard<std::mutex> hold(t.lock);
  t.devices.clear();
}

}  // extern "C"

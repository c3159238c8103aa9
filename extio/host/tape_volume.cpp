// The block format of an emulated tape volume: a block is its length as a
// 4-byte little-endian word, the bytes and the length again, so that the
// volume can be walked in both directions; a zero word is a tape mark and
// the end of the image the end of the data. A block whose words are cut off
// or differ is damaged (EIO, as a drive answers a block it cannot read).
#include "host/tape_volume.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zyn::extio {
namespace {

uint32_t le32(const unsigned char *b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

void put_le32(unsigned char *b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(v >> (8 * k));
}

// Reads exactly `n` bytes at `pos`; EIO when the image ends before them.
int read_exact(int fd, uint64_t pos, void *buf, size_t n) {
  auto *out = static_cast<unsigned char *>(buf);
  while (n > 0) {
    const ssize_t got = pread(fd, out, n, static_cast<off_t>(pos));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;
    out += got, pos += static_cast<uint64_t>(got), n -= static_cast<size_t>(got);
  }
  return 0;
}

int write_exact(int fd, uint64_t pos, const void *buf, size_t n) {
  auto *in = static_cast<const unsigned char *>(buf);
  while (n > 0) {
    const ssize_t put = pwrite(fd, in, n, static_cast<off_t>(pos));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    in += put, pos += static_cast<uint64_t>(put), n -= static_cast<size_t>(put);
  }
  return 0;
}

}  // namespace

int TapeVolume::load_size() {
  struct stat st{};
  if (fstat(fd, &st) != 0) return errno;
  end = static_cast<uint64_t>(st.st_size);
  return 0;
}

// The data ends at `pos`: what lay behind it goes (the file is cut only
// when something lies there).
int TapeVolume::end_data_at(uint64_t pos) {
  if (pos < end) {
    while (ftruncate(fd, static_cast<off_t>(pos)) != 0)
      if (errno != EINTR) return errno;
  }
  end = pos;
  return 0;
}

int TapeVolume::peek(uint64_t pos, TapeItem *item, uint64_t *length) const {
  return read_item(pos, nullptr, 0, item, length);
}

int TapeVolume::peek_back(uint64_t pos, TapeItem *item, uint64_t *length) const {
  *length = 0;
  if (pos == 0) {
    *item = TapeItem::kEndOfData;
    return 0;
  }
  unsigned char word[4];
  if (pos < 4) return EIO;
  if (int rc = read_exact(fd, pos - 4, word, 4)) return rc;
  const uint64_t n = le32(word);
  if (n == 0) {
    *item = TapeItem::kMark;
    return 0;
  }
  if (pos - 4 < n + 4) return EIO;
  if (int rc = read_exact(fd, pos - 8 - n, word, 4)) return rc;
  if (le32(word) != n) return EIO;
  *item = TapeItem::kBlock;
  *length = n;
  return 0;
}

int TapeVolume::read_item(uint64_t pos, void *buf, uint64_t room, TapeItem *item, uint64_t *length) const {
  *length = 0;
  if (pos >= end) {
    *item = TapeItem::kEndOfData;
    return 0;
  }
  unsigned char word[4];
  if (end - pos < 4) return EIO;
  if (int rc = read_exact(fd, pos, word, 4)) return rc;
  const uint64_t n = le32(word);
  *item = n == 0 ? TapeItem::kMark : TapeItem::kBlock;
  *length = n;
  if (n == 0) return 0;
  if (end - pos - 4 < n + 4) return EIO;
  // The bytes and the trailing word in one call when the block fits.
  if (n <= room) {
    struct iovec parts[2] = {{buf, static_cast<size_t>(n)}, {word, 4}};
    uint64_t at = pos + 4;
    size_t left = static_cast<size_t>(n) + 4;
    while (left > 0) {
      const ssize_t got = preadv(fd, parts, 2, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (static_cast<size_t>(got) == left) break;
      // A short read: the rest one piece at a time.
      if (int rc = read_exact(fd, pos + 4, buf, static_cast<size_t>(n))) return rc;
      if (int rc = read_exact(fd, pos + 4 + n, word, 4)) return rc;
      break;
    }
  } else if (int rc = read_exact(fd, pos + 4 + n, word, 4)) {
    return rc;
  }
  return le32(word) == n ? 0 : EIO;
}

int TapeVolume::write_block(uint64_t pos, const void *data, uint64_t length) {
  if (length == 0 || length > UINT32_MAX) return EINVAL;
  if (capacity != 0 && (pos > capacity || capacity - pos < length + 8)) return ENOSPC;
  unsigned char head[4], tail[4];
  put_le32(head, static_cast<uint32_t>(length));
  put_le32(tail, static_cast<uint32_t>(length));
  struct iovec parts[3] = {{head, 4}, {const_cast<void *>(data), static_cast<size_t>(length)}, {tail, 4}};
  const size_t whole = static_cast<size_t>(length) + 8;
  ssize_t put;
  do put = pwritev(fd, parts, 3, static_cast<off_t>(pos));
  while (put < 0 && errno == EINTR);
  int rc = put < 0 ? errno : 0;
  if (rc == 0 && static_cast<size_t>(put) != whole) {  // a short write: the rest piece by piece
    rc = write_exact(fd, pos, head, 4);
    if (rc == 0) rc = write_exact(fd, pos + 4, data, static_cast<size_t>(length));
    if (rc == 0) rc = write_exact(fd, pos + 4 + length, tail, 4);
  }
  if (rc == 0) {
    if (pos + whole > end) end = pos + whole;
    return end_data_at(pos + whole);
  }
  // Never leave half a block behind.
  while (ftruncate(fd, static_cast<off_t>(pos)) != 0 && errno == EINTR) {
  }
  end = pos;
  return rc;
}

int TapeVolume::write_marks(uint64_t pos, uint64_t marks) {
  if (capacity != 0 && (pos > capacity || (capacity - pos) / 4 < marks)) return ENOSPC;
  const unsigned char zero[64] = {};
  for (uint64_t done = 0; done < marks;) {
    const uint64_t now = marks - done < 16 ? marks - done : 16;
    if (int rc = write_exact(fd, pos + 4 * done, zero, static_cast<size_t>(4 * now))) return rc;
    done += now;
    if (pos + 4 * done > end) end = pos + 4 * done;
  }
  return end_data_at(pos + 4 * marks);
}

}  // namespace zyn::extio

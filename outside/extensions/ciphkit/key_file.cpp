// A secret kept in a file that a kernel registry setting names. The file
// must be the owner's alone: a key others could read protects nothing, and
// one others could write could be swapped for theirs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cipher_base.h"

namespace cipherkit {

namespace {

constexpr mode_t kOthersMayReadOrWrite = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// Reads the whole of `fd`, at most `most` bytes and one more to tell a
// longer file; false on a read error.
bool read_all(int fd, uint8_t *into, size_t most, size_t *got) {
  *got = 0;
  while (*got <= most) {
    const ssize_t n = read(fd, into + *got, most + 1 - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool key_file_secret(TKHandle *kernel, const char32_t *setting, std::string *secret, const char **why) {
  secret->clear();
  std::string path;
  if (!registry_text(kernel, setting, &path)) {
    *why = "no key file is set";
    return false;
  }
  // Not blocking on a pipe or device put in the key file's place; what it
  // is shows once it is open, on the same file that will be read.
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = "the key file cannot be opened";
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    *why = "the key file is not a regular file";
    ok = false;
  } else if (ok && (st.st_mode & kOthersMayReadOrWrite)) {
    *why = "group or others may read or write the key file";
    ok = false;
  } else if (!ok) {
    *why = "the key file cannot be examined";
  }
  uint8_t bytes[kLongestKeyFile + 1];
  size_t got = 0;
  if (ok && !read_all(fd, bytes, kLongestKeyFile, &got)) {
    *why = "the key file cannot be read";
    ok = false;
  }
  close(fd);
  if (ok && got < kShortestKeyFile) {
    *why = "the key file holds too few bytes";
    ok = false;
  } else if (ok && got > kLongestKeyFile) {
    *why = "the key file holds too many bytes";
    ok = false;
  }
  if (ok) secret->assign(reinterpret_cast<const char *>(bytes), got);
  wipe(bytes, sizeof bytes);
  return ok;
}

}  // namespace cipherkit

// Removal of a dead owner's entry with everything below it, depth first.
// The sweeper may run as root in a directory that anyone can write, so no
// step ever goes through a path that was checked earlier: each entry is
// examined, opened, unlinked and removed relative to its parent directory
// as opened, and opened without following a symbolic link. An entry swapped
// for a link while the walk runs makes that step fail; it never leads the
// walk outside the tree.
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sweeper.h"

namespace zyn::dirsweep {
namespace {

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes every entry of the directory open as fd (which it closes); path
// holds the directory's path.
void empty_directory(int fd, PathBuffer& path) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    report_failure(path.text, errno);
    close(fd);
    return;
  }
  size_t own_length = path.length;
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (!entry) {
      if (errno != 0) report_failure(path.text, errno);
      break;
    }
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    // A path that would not fit is left alone without a word; the directory
    // then stays non-empty and its own removal reports that.
    if (!path.append(entry->d_name)) continue;
    remove_entry(dirfd(dir), entry->d_name, path);
    path.truncate(own_length);
  }
  closedir(dir);
}

}  // namespace

bool PathBuffer::assign(const char* s) {
  size_t n = strlen(s);
  if (n >= kPathCapacity) return false;
  memcpy(text, s, n + 1);
  length = n;
  return true;
}

bool PathBuffer::append(const char* name) {
  size_t n = strlen(name);
  if (length + 1 + n >= kPathCapacity) return false;
  text[length] = '/';
  memcpy(text + length + 1, name, n + 1);
  length += 1 + n;
  assert(sane());
  return true;
}

void report_failure(const char* path, int err) {
  fprintf(stderr, kFailureFormat, kProgramName, shown(path).c_str(), strerror(err));
}

void remove_entry(int parent_fd, const char* name, PathBuffer& path) {
  struct stat status;
  if (fstatat(parent_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    report_failure(path.text, errno);
    return;
  }
  if (!S_ISDIR(status.st_mode)) {
    // Plain files, symbolic links, sockets...: the entry itself goes, never
    // what a link points at.
    if (unlinkat(parent_fd, name, 0) != 0) report_failure(path.text, errno);
    return;
  }
  int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    report_failure(path.text, errno);
  else
    empty_directory(fd, path);
  // Tried even when the directory could not be opened: an empty one that
  // cannot be read can still go.
  if (unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) report_failure(path.text, errno);
}

}  // namespace zyn::dirsweep

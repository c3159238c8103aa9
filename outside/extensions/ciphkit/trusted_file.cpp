#include "trusted_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cipher_base.h"
#include "kernelhelp_paths.h"

namespace cipherkit {
namespace {

constexpr mode_t kGroupOrOthersRead = S_IRGRP | S_IROTH;
constexpr mode_t kGroupOrOthersWrite = S_IWGRP | S_IWOTH;

// What is wrong with a file of this status under the rule; null when
// nothing is.
const char *breach(const struct stat &st, Trust trust, bool folder) {
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return folder ? "is not a folder" : "is not a regular file";
  if (st.st_uid != geteuid() && st.st_uid != 0) return "belongs to another user";
  if (st.st_mode & kGroupOrOthersWrite) return "may be written by group or others";
  if (trust == Trust::kSecret && (st.st_mode & kGroupOrOthersRead)) return "may be read by group or others";
  return nullptr;
}

void say(std::string *why, const std::string &path, const char *what) { *why = path + " " + what; }

// Checks and reads the open file `fd` (which it closes).
bool read_checked(int fd, const std::string &path, Trust trust, size_t most, std::string *bytes, std::string *why) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    say(why, path, "cannot be examined");
    return false;
  }
  if (const char *wrong = breach(st, trust, false)) {
    close(fd);
    say(why, path, wrong);
    return false;
  }
  bytes->clear();
  char chunk[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      say(why, path, "cannot be read");
      ok = false;
      break;
    }
    if (n == 0) break;
    if (bytes->size() + static_cast<size_t>(n) > most) {
      say(why, path, "holds too many bytes");
      ok = false;
      break;
    }
    bytes->append(chunk, static_cast<size_t>(n));
  }
  wipe(chunk, sizeof chunk);
  close(fd);
  if (!ok) wipe(bytes);
  return ok;
}

// Why the path walker did not open `path`: the file's own faults in the
// words of the rule above, the path's in the walker's.
void refused(const std::string &path, const zyn::kernelhelp::PathWalk &walk, std::string *why) {
  switch (walk.refusal) {
    case zyn::kernelhelp::PathRefusal::kNone: say(why, path, "cannot be opened"); return;
    case zyn::kernelhelp::PathRefusal::kFileOfAnotherUser: say(why, path, "belongs to another user"); return;
    case zyn::kernelhelp::PathRefusal::kFileOthersMayWrite: say(why, path, "may be written by group or others"); return;
    default: *why = path + " is refused: " + zyn::kernelhelp::path_refusal_text(walk.refusal); return;
  }
}

// Opens `path` by the path walker's trusted rule: every folder and link on
// the way the caller's or root's, the folder holding it one nobody else may
// write, no FIFO waited on.
int open_trusted(const std::string &path, int flags, std::string *why) {
  zyn::kernelhelp::PathWalk walk;
  const int fd = zyn::kernelhelp::path_open(path.c_str(), flags | O_NOCTTY, 0, zyn::kernelhelp::kPathTrusted, &walk);
  if (fd < 0) refused(path, walk, why);
  return fd;
}

}  // namespace

bool read_trusted_file(const std::string &path, Trust trust, size_t most, std::string *bytes, std::string *why) {
  const int fd = open_trusted(path, O_RDONLY, why);
  if (fd < 0) return false;
  return read_checked(fd, path, trust, most, bytes, why);
}

bool read_trusted_folder(const std::string &path, size_t most, bool (*take)(void *context, const std::string &bytes),
                         void *context, std::string *why) {
  const int dfd = open_trusted(path, O_RDONLY | O_DIRECTORY, why);
  if (dfd < 0) return false;
  struct stat st;
  if (const char *wrong = fstat(dfd, &st) != 0 ? "cannot be examined" : breach(st, Trust::kAuthority, true)) {
    say(why, path, wrong);
    close(dfd);
    return false;
  }
  DIR *dir = fdopendir(dfd);
  if (!dir) {
    close(dfd);
    say(why, path, "cannot be read");
    return false;
  }
  bool ok = true;
  while (ok) {
    errno = 0;
    const dirent *entry = readdir(dir);
    if (!entry) {
      if (errno != 0) {
        say(why, path, "cannot be read");
        ok = false;
      }
      break;
    }
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    const std::string name = path + "/" + entry->d_name;
    // A link of the folder is followed by the same rule, every hop.
    struct stat lst;
    if (fstatat(dirfd(dir), entry->d_name, &lst, 0) != 0 || !S_ISREG(lst.st_mode))
      continue;  // gone, dangling, or a folder or device beside the certificates
    zyn::kernelhelp::PathWalk walk;
    const int fd = zyn::kernelhelp::path_open_at(dirfd(dir), entry->d_name, O_RDONLY | O_NOCTTY, 0,
                                                 zyn::kernelhelp::kPathTrusted, &walk);
    if (fd < 0 && walk.refusal == zyn::kernelhelp::PathRefusal::kNone) continue;  // nothing this user may read
    if (fd < 0) {
      refused(name, walk, why);
      ok = false;
      break;
    }
    std::string bytes;
    ok = read_checked(fd, name, Trust::kAuthority, most, &bytes, why) && take(context, bytes);
  }
  closedir(dir);
  return ok;
}

}  // namespace cipherkit

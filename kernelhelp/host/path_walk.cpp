// The path walker (include/kernelhelp_paths.h): paths resolved one component
// at a time from an open folder, every folder and link on the way checked
// before a step goes through it, the final name opened from the folder the
// walk holds and checked on its descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernelhelp_paths.h"

namespace zyn::kernelhelp {
namespace {

constexpr int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// The rounds of make-or-open while another process makes and removes the
// name between two tries; then the last answer stands.
constexpr int kRounds = 4;

int host_open_at(int folder, const char *name, int flags, mode_t mode) { return openat(folder, name, flags, mode); }
int host_examine(int fd, struct stat *st) { return fstat(fd, st); }

constexpr PathCalls kHostCalls = {host_open_at, host_examine};

void close_quietly(int fd) {
  if (fd >= 0) close(fd);
}

bool link_may_be_followed(const struct stat &link) { return owned_by_caller_or_root(link); }

int failed(PathWalk *w, int error) {
  w->error = error;
  errno = error;
  return -1;
}

int refused(PathWalk *w, PathRefusal why, int error = EACCES) {
  w->refusal = why;
  return failed(w, error);
}

// One open, made again while interrupted and once after ESTALE.
int open_retried(const PathCalls &calls, int folder, const char *name, int flags, mode_t mode) {
  bool stale_retried = false;
  for (;;) {
    const int fd = calls.open_at(folder, name, flags, mode);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno == ESTALE && !stale_retried) {
      stale_retried = true;
      continue;
    }
    return -1;
  }
}

// The walk of one path: the folder it stands in and the part of the path
// still to resolve (a link's target goes in front of it).
class Walker {
 public:
  Walker(PathWalk *walk, bool trusted) : w_(walk), trusted_(trusted) {}
  ~Walker() { close_quietly(folder_); }
  Walker(const Walker &) = delete;
  Walker &operator=(const Walker &) = delete;

  // Stands in `from` (AT_FDCWD: the current folder) or, for an absolute
  // path, in "/".
  bool start(int from, const char *path);
  // Resolves every component but the last, whose name goes to w_->name.
  bool to_last();
  // The link open as `link` (and examined) becomes the path still to walk,
  // in front of what is left; the descriptor is closed.
  bool follow(int link);

  int folder() const { return folder_; }
  const struct stat &folder_st() const { return folder_st_; }
  bool ends_in_slash() const { return ends_in_slash_; }
  int release() {
    const int fd = folder_;
    folder_ = -1;
    return fd;
  }
  PathWalk *walk() const { return w_; }

 private:
  bool enter(int fd);
  bool at_root();
  bool may_pass();
  bool stop(int error) {
    failed(w_, error);
    return false;
  }
  bool refuse(PathRefusal why, int error = EACCES) {
    refused(w_, why, error);
    return false;
  }

  PathWalk *w_;
  bool trusted_;
  bool ends_in_slash_ = false;
  int folder_ = -1;
  struct stat folder_st_ {};
  int links_ = 0;
  char rest_[2 * kPathTextMax + 2];
  size_t at_ = 0, end_ = 0;
};

// `fd` (a folder just opened) becomes the folder the walk stands in.
bool Walker::enter(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    return stop(e);
  }
  close_quietly(folder_);
  folder_ = fd;
  folder_st_ = st;
  return true;
}

// The process's root folder, through /proc where the host has it: a
// user-mode emulator given a library prefix answers "/" itself with that
// prefix, and every path would then be walked inside it.
// Whether "/" is the process's root is asked once (0 not yet, 1 it is, 2
// the root is reached through /proc).
std::atomic<int> g_root_way{0};

int root_way() {
  int way = g_root_way.load(std::memory_order_relaxed);
  if (way != 0) return way;
  struct stat slash, own;
  way = stat("/", &slash) == 0 && stat("/proc/self/root/", &own) == 0 &&
                (slash.st_dev != own.st_dev || slash.st_ino != own.st_ino)
            ? 2
            : 1;
  g_root_way.store(way, std::memory_order_relaxed);
  return way;
}

bool Walker::at_root() {
  int fd = root_way() == 2 ? open("/proc/self/root", kFolderFlags) : -1;
  if (fd < 0) fd = open("/", kFolderFlags);
  return fd >= 0 ? enter(fd) : stop(errno);
}

// Whether a further component may be resolved in the folder: it is the
// caller's or root's, and for trusted reading no one else may put names in
// it unless it is sticky (where only a name's owner may replace it, and the
// next step checks that owner).
bool Walker::may_pass() {
  if (!owned_by_caller_or_root(folder_st_)) return refuse(PathRefusal::kForeignFolder);
  if (trusted_ && others_may_write(folder_st_) && !(folder_st_.st_mode & S_ISVTX))
    return refuse(PathRefusal::kOthersMayWrite);
  return true;
}

bool Walker::start(int from, const char *path) {
  const size_t n = path ? strlen(path) : 0;
  if (n == 0) return stop(ENOENT);
  if (n >= kPathTextMax) return stop(ENAMETOOLONG);
  ends_in_slash_ = path[n - 1] == '/';
  if (path[0] == '/') {
    memcpy(rest_, path, n);
    end_ = n;
    return at_root();
  }
  if (trusted_ && from == AT_FDCWD) {
    // Trust reaches back to "/": a relative path is walked from there
    // through the current folder's own path.
    if (!getcwd(rest_, kPathTextMax)) return stop(errno);
    const size_t cwd = strlen(rest_);
    if (cwd + 1 + n > sizeof rest_) return stop(ENAMETOOLONG);
    rest_[cwd] = '/';
    memcpy(rest_ + cwd + 1, path, n);
    end_ = cwd + 1 + n;
    return at_root();
  }
  memcpy(rest_, path, n);
  end_ = n;
  const int fd = openat(from, ".", kFolderFlags);
  return fd >= 0 ? enter(fd) : stop(errno);
}

bool Walker::follow(int link) {
  // What is left of the path goes to the end of the buffer; the target is
  // read in front of it, then joined to it by a slash.
  const size_t left = end_ - at_;
  memmove(rest_ + sizeof rest_ - left, rest_ + at_, left);
  at_ = 0;
  end_ = 0;
  const size_t room = sizeof rest_ - left - 1;
  const ssize_t n = readlinkat(link, "", rest_, room);
  const int e = errno;
  close(link);
  if (n < 0) return stop(e);
  if (n == 0) return stop(ENOENT);
  const size_t length = static_cast<size_t>(n);
  if (++links_ > kPathMostLinks || length >= room) return refuse(PathRefusal::kTooManyLinks, ELOOP);
  rest_[length] = '/';
  memmove(rest_ + length + 1, rest_ + sizeof rest_ - left, left);
  end_ = length + 1 + left;
  return rest_[0] == '/' ? at_root() : true;
}

bool Walker::to_last() {
  for (;;) {
    while (at_ < end_ && rest_[at_] == '/') ++at_;
    if (at_ == end_) {
      // Nothing but slashes: the folder itself.
      memcpy(w_->name, ".", 2);
      return true;
    }
    const size_t from = at_;
    while (at_ < end_ && rest_[at_] != '/') ++at_;
    const size_t length = at_ - from;
    size_t next = at_;
    while (next < end_ && rest_[next] == '/') ++next;
    if (length > kPathNameMax) return stop(ENAMETOOLONG);
    char name[kPathNameMax + 1];
    memcpy(name, rest_ + from, length);
    name[length] = '\0';
    if (next == end_) {
      memcpy(w_->name, name, length + 1);
      at_ = end_;
      return true;
    }
    if (strcmp(name, ".") == 0) continue;
    if (!may_pass()) return false;
    const bool up = strcmp(name, "..") == 0;
    const int fd = openat(folder_, name, up ? kFolderFlags : kLookFlags);
    if (fd < 0) return stop(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int e = errno;
      close(fd);
      return stop(e);
    }
    if (S_ISLNK(st.st_mode)) {
      if (!link_may_be_followed(st)) {
        close(fd);
        return refuse(PathRefusal::kForeignLink);
      }
      if (!follow(fd)) return false;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      close(fd);
      return stop(ENOTDIR);
    }
    close_quietly(folder_);
    folder_ = fd;
    folder_st_ = st;
  }
}

// What is at the final name, looked at without following it: the
// descriptor (O_PATH) and its status, or -1.
int look_at_name(int folder, const char *name, struct stat *st) {
  const int fd = openat(folder, name, kLookFlags);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// The link at the final name, open (O_PATH) and examined, or -1 when the
// name holds no link (or nothing).
int link_at_name(int folder, const char *name, struct stat *st) {
  const int fd = look_at_name(folder, name, st);
  if (fd >= 0 && !S_ISLNK(st->st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The rule on an existing file a writing open reached.
PathRefusal writing_refusal(const struct stat &st, bool shared, uint32_t rules) {
  // A FIFO, device or socket is written where nobody else could have put
  // it: the one the caller named (a private one only when it is the
  // caller's or root's: /dev/null, the caller's terminal).
  if (!S_ISREG(st.st_mode)) {
    if (shared) return PathRefusal::kNotRegular;
    return (rules & kPathPrivate) && !owned_by_caller_or_root(st) ? PathRefusal::kNotPrivate : PathRefusal::kNone;
  }
  if (rules & kPathPrivate)
    return st.st_uid == geteuid() && st.st_nlink == 1 ? PathRefusal::kNone : PathRefusal::kNotPrivate;
  if (!shared) return PathRefusal::kNone;
  if (!owned_by_caller_or_root(st)) return PathRefusal::kForeignFile;
  if (st.st_nlink > 1) return PathRefusal::kSeveralNames;
  return PathRefusal::kNone;
}

PathRefusal trusted_refusal(const struct stat &st, bool folder) {
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return PathRefusal::kNotRegular;
  if (!owned_by_caller_or_root(st)) return PathRefusal::kFileOfAnotherUser;
  if (others_may_write(st)) return PathRefusal::kFileOthersMayWrite;
  return PathRefusal::kNone;
}

// The status flags the open set, less O_NONBLOCK (F_SETFL takes only the
// status flags of the value: the access mode and open-time flags stay).
void clear_nonblocking(int fd, int opened_with) { fcntl(fd, F_SETFL, opened_with & ~O_NONBLOCK); }

void reset(PathWalk *w) {
  w->close_folder();
  w->name[0] = '\0';
  w->st = {};
  w->folder_st = {};
  w->created = w->shared = w->at_link = false;
  w->refusal = PathRefusal::kNone;
  w->error = 0;
}

// The end of a walk that stands at the final name's folder.
void hand_over(Walker &walker, uint32_t rules) {
  PathWalk *w = walker.walk();
  w->folder_st = walker.folder_st();
  w->shared = folder_is_shared(walker.folder_st());
  if (rules & kPathKeepFolder) w->folder = walker.release();
}

}  // namespace

void PathWalk::close_folder() {
  close_quietly(folder);
  folder = -1;
}

const PathCalls &default_path_calls() { return kHostCalls; }

bool owned_by_caller_or_root(const struct stat &st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

bool others_may_write(const struct stat &st) {
  if (!owned_by_caller_or_root(st)) return true;
  if (st.st_mode & S_IWOTH) return true;
  // Root's group (0) is taken as root's own: any other group may hold users
  // besides the caller.
  return (st.st_mode & S_IWGRP) && st.st_gid != 0;
}

bool folder_is_shared(const struct stat &folder) { return others_may_write(folder); }

int path_open(const char *path, int flags, mode_t mode, uint32_t rules, PathWalk *w, const PathCalls *calls) {
  return path_open_at(AT_FDCWD, path, flags, mode, rules, w, calls);
}

int path_open_at(int from, const char *path, int flags, mode_t mode, uint32_t rules, PathWalk *w,
                 const PathCalls *calls) {
  const PathCalls &host = calls ? *calls : kHostCalls;
  reset(w);
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND));
  const bool trusted = (rules & kPathTrusted) != 0;
  if (!writes && !trusted) {
    // Reading: the host resolves the path as it always did.
    if (!path || !*path) return failed(w, ENOENT);
    const int fd = open_retried(host, from, path, flags | O_CLOEXEC, mode);
    return fd >= 0 ? fd : failed(w, errno);
  }
  Walker walker(w, trusted);
  if (!walker.start(from, path)) return -1;
  if (writes && walker.ends_in_slash()) return failed(w, EISDIR);
  const bool creates = (flags & O_CREAT) != 0;
  const bool exclusive = creates && (flags & O_EXCL);
  const bool no_link = (flags & O_NOFOLLOW) || (rules & kPathPrivate);
  const int base = (flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW)) | O_CLOEXEC;
  bool create_first = exclusive || (rules & kPathExpectNew);
  bool walk_on = true;  // a path (or a link's target) is left to walk
  for (int round = 0; round < kRounds;) {
    if (walk_on && !walker.to_last()) return -1;
    walk_on = false;
    const bool shared = folder_is_shared(walker.folder_st());
    if (trusted && shared) return refused(w, PathRefusal::kOthersMayWrite);
    const char *name = w->name;
    int fd = -1;
    if (creates && create_first) {
      fd = open_retried(host, walker.folder(), name, base | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
      if (fd >= 0) {
        w->created = true;
      } else if (errno != EEXIST || exclusive) {
        return failed(w, errno);
      }
    }
    create_first = creates;
    if (fd < 0) fd = open_retried(host, walker.folder(), name, base | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) {
      const int e = errno;
      if (e == ENOENT && creates) {
        ++round;  // gone meanwhile: made next round
        continue;
      }
      if (e == ENXIO) {
        // A FIFO without a reader (or a device without its driver): its
        // refusal, when it has one, says more than the host's answer.
        struct stat st;
        const int look = look_at_name(walker.folder(), name, &st);
        if (look >= 0) {
          close(look);
          const PathRefusal why = trusted ? trusted_refusal(st, (flags & O_DIRECTORY) != 0)
                                          : writing_refusal(st, shared, rules);
          if (why != PathRefusal::kNone) return refused(w, why);
        }
      }
      if (e != ELOOP) return failed(w, e);
      // A link at the name.
      if (no_link) return refused(w, PathRefusal::kLinkAtName, ELOOP);
      struct stat st;
      const int link = look_at_name(walker.folder(), name, &st);
      if (link < 0 || !S_ISLNK(st.st_mode)) {
        close_quietly(link);
        ++round;  // replaced meanwhile: looked at again
        continue;
      }
      if (!link_may_be_followed(st)) {
        close(link);
        return refused(w, PathRefusal::kForeignLink);
      }
      if (!walker.follow(link)) return -1;
      walk_on = true;
      continue;
    }
    if (host.examine(fd, &w->st) != 0) {
      const int e = errno;
      close(fd);
      return failed(w, e);
    }
    if (!w->created) {
      const PathRefusal why = trusted ? trusted_refusal(w->st, (flags & O_DIRECTORY) != 0) : writing_refusal(w->st, shared, rules);
      if (why != PathRefusal::kNone) {
        close(fd);
        return refused(w, why);
      }
      if (!(flags & O_NONBLOCK)) clear_nonblocking(fd, base);
      if ((flags & O_TRUNC) && S_ISREG(w->st.st_mode)) {
        int rc;
        do rc = ftruncate(fd, 0);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
          const int e = errno;
          close(fd);
          return failed(w, e);
        }
        w->st.st_size = 0;
      }
    }
    hand_over(walker, rules);
    return fd;
  }
  return failed(w, errno ? errno : EAGAIN);
}

int path_check(const char *path, int flags, uint32_t rules, PathWalk *w) {
  reset(w);
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND));
  if (!writes) return 0;
  Walker walker(w, false);
  if (!walker.start(AT_FDCWD, path)) return -1;
  if (walker.ends_in_slash()) return failed(w, EISDIR);
  const bool no_link = (flags & O_NOFOLLOW) || (rules & kPathPrivate);
  for (;;) {
    if (!walker.to_last()) return -1;
    const bool shared = folder_is_shared(walker.folder_st());
    struct stat st;
    const int look = look_at_name(walker.folder(), w->name, &st);
    if (look < 0) {
      if (errno == ENOENT && (flags & O_CREAT)) break;
      return failed(w, errno);
    }
    if (S_ISLNK(st.st_mode)) {
      if (no_link) {
        close(look);
        return refused(w, PathRefusal::kLinkAtName, ELOOP);
      }
      if (!link_may_be_followed(st)) {
        close(look);
        return refused(w, PathRefusal::kForeignLink);
      }
      if (!walker.follow(look)) return -1;
      continue;
    }
    close(look);
    if ((flags & O_CREAT) && (flags & O_EXCL)) return failed(w, EEXIST);
    w->st = st;
    const PathRefusal why = writing_refusal(st, shared, rules);
    if (why != PathRefusal::kNone) return refused(w, why);
    break;
  }
  hand_over(walker, 0);
  return 0;
}

int path_folder(const char *path, uint32_t rules, PathWalk *w) {
  reset(w);
  Walker walker(w, false);
  if (!walker.start(AT_FDCWD, path)) return -1;
  for (;;) {
    if (!walker.to_last()) return -1;
    if (!(rules & kPathFollowLast)) break;
    struct stat st;
    const int link = link_at_name(walker.folder(), w->name, &st);
    if (link < 0) break;
    if (!link_may_be_followed(st)) {
      close(link);
      w->at_link = true;
      break;
    }
    if (!walker.follow(link)) return -1;
  }
  hand_over(walker, kPathKeepFolder);
  return w->folder;
}

int path_make_folder(const char *path, mode_t mode, PathWalk *w) {
  if (path_folder(path, 0, w) < 0) return -1;
  const char *name = w->name;
  if (mkdirat(w->folder, name, mode) == 0)
    w->created = true;
  else if (errno != EEXIST)
    return failed(w, errno);
  struct stat st;
  const int fd = look_at_name(w->folder, name, &st);
  if (fd < 0) return failed(w, errno);
  w->st = st;
  // What is there now is judged, the folder just made too: in a shared
  // folder another user may have put theirs in its place.
  PathRefusal why = PathRefusal::kNone;
  if (S_ISLNK(st.st_mode))
    why = PathRefusal::kLinkAtName;
  else if (!S_ISDIR(st.st_mode))
    why = PathRefusal::kNotFolder;
  else if (!owned_by_caller_or_root(st))
    why = PathRefusal::kForeignFolder;
  if (why != PathRefusal::kNone) {
    close(fd);
    w->created = false;
    return refused(w, why, EEXIST);
  }
  w->close_folder();
  return fd;
}

int path_remove(const char *path, bool folders, PathWalk *w) {
  if (path_folder(path, 0, w) < 0) return -1;
  struct stat st;
  if (fstatat(w->folder, w->name, &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(w, errno);
  w->st = st;
  const bool folder = S_ISDIR(st.st_mode);
  if (folder && !folders) return failed(w, EISDIR);
  if (unlinkat(w->folder, w->name, folder ? AT_REMOVEDIR : 0) != 0) return failed(w, errno);
  w->close_folder();
  return 0;
}

int path_rename(const char *from, const char *to, PathWalk *w) {
  PathWalk target;
  if (path_folder(from, 0, w) < 0) return -1;
  if (path_folder(to, 0, &target) < 0) {
    w->refusal = target.refusal;
    return failed(w, target.error);
  }
  if (renameat(w->folder, w->name, target.folder, target.name) != 0) return failed(w, errno);
  w->close_folder();
  return 0;
}

int path_follow_own_links(const char *path, char *out, size_t size, PathWalk *w) {
  char current[kPathTextMax];
  const size_t n = path ? strlen(path) : 0;
  if (n == 0 || n >= sizeof current) return failed(w, n == 0 ? ENOENT : ENAMETOOLONG);
  memcpy(current, path, n + 1);
  int followed = 0;
  for (;;) {
    if (path_folder(current, 0, w) < 0) {
      // A path that leads nowhere names no link; a refusal stands.
      if (w->refusal != PathRefusal::kNone) return -1;
      w->error = 0;
      break;
    }
    struct stat st;
    const int link = link_at_name(w->folder, w->name, &st);
    w->close_folder();
    if (link < 0) break;
    if (!link_may_be_followed(st)) {
      close(link);
      return refused(w, PathRefusal::kForeignLink);
    }
    char target[kPathTextMax];
    const ssize_t got = readlinkat(link, "", target, sizeof target);
    close(link);
    if (got <= 0) return failed(w, got == 0 ? ENOENT : errno);
    const size_t length = static_cast<size_t>(got);
    if (++followed > kPathMostLinks || length >= sizeof target)
      return refused(w, PathRefusal::kTooManyLinks, ELOOP);
    // A relative target replaces the last component.
    size_t keep = 0;
    if (target[0] != '/') {
      const char *slash = strrchr(current, '/');
      keep = slash ? static_cast<size_t>(slash - current) + 1 : 0;
    }
    if (keep + length >= sizeof current) return refused(w, PathRefusal::kTooManyLinks, ENAMETOOLONG);
    memcpy(current + keep, target, length);
    current[keep + length] = '\0';
  }
  const size_t length = strlen(current);
  if (length >= size) return failed(w, ENAMETOOLONG);
  memcpy(out, current, length + 1);
  return followed > 0 ? 1 : 0;
}

const char *path_refusal_text(PathRefusal refusal) {
  switch (refusal) {
    case PathRefusal::kNone: return "";
    case PathRefusal::kForeignLink: return "a symbolic link of another user is on the path";
    case PathRefusal::kForeignFolder: return "the path passes through a folder of another user";
    case PathRefusal::kLinkAtName: return "a symbolic link is at the name";
    case PathRefusal::kTooManyLinks: return "the path follows too many symbolic links";
    case PathRefusal::kForeignFile: return "the file belongs to another user and lies in a folder others may write";
    case PathRefusal::kSeveralNames: return "the file has other names (hard links) and lies in a folder others may write";
    case PathRefusal::kNotRegular: return "it is not a regular file and lies in a folder others may write";
    case PathRefusal::kNotPrivate: return "the file there is not the caller's own regular file with a single name";
    case PathRefusal::kOthersMayWrite: return "others may write a folder on the path, or it is another user's";
    case PathRefusal::kNotFolder: return "something other than a folder is at the name";
    case PathRefusal::kFileOfAnotherUser: return "it belongs to another user";
    case PathRefusal::kFileOthersMayWrite: return "it may be written by group or others";
  }
  return "refused";
}

}  // namespace zyn::kernelhelp

// File operations on expanded paths: existence and directory tests, make
// directory, remove (a whole tree on request), rename and copy (a whole
// tree for a directory). Every path that is made, written, removed or
// renamed is reached by the path walker (include/kernelhelp_paths.h): no
// link or folder of another user on the way leads it elsewhere. Trees are
// walked on their native paths (removal from the folders it opened), so
// entry names are never expanded again, and without following symbolic
// links: a link inside a tree is copied or removed as a link.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fxfil_internal.h"
#include "kernelhelp_paths.h"

namespace {

using zyn::fileext::ErrnoStatus;
using zyn::fileext::map_errno;
using zyn::fileext::native_path;
using zyn::fileext::kOpendirErrors;

constexpr ErrnoStatus kStatErrors[] = {{EACCES, FXFIL_E_ACCESS}, {ENOENT, FXFIL_E_NOTFOUND}, {0, 0}};
constexpr ErrnoStatus kIsDirErrors[] = {{EACCES, FXFIL_E_ACCESS}, {ENOENT, FXFIL_E_NOTDIR}, {0, 0}};
constexpr ErrnoStatus kMkdirErrors[] = {{EPERM, FXFIL_E_ACCESS},   {EACCES, FXFIL_E_ACCESS},
                                        {EROFS, FXFIL_E_ACCESS},   {ENOENT, FXFIL_E_NOTDIR},
                                        {ENOTDIR, FXFIL_E_NOTDIR}, {ETXTBSY, FXFIL_E_BUSY},
                                        {ENOSPC, FXFIL_E_NOSPACE}, {0, 0}};
// EEXIST and ENOTEMPTY (Linux's answer for a directory with entries) are
// handled before this table.
constexpr ErrnoStatus kRemoveErrors[] = {{EPERM, FXFIL_E_ACCESS},     {EACCES, FXFIL_E_ACCESS},
                                         {EROFS, FXFIL_E_ACCESS},     {ENOENT, FXFIL_E_NOTFOUND},
                                         {ENOTDIR, FXFIL_E_NOTFOUND}, {ETXTBSY, FXFIL_E_BUSY},
                                         {0, 0}};
constexpr ErrnoStatus kRenameErrors[] = {{EPERM, FXFIL_E_ACCESS}, {EACCES, FXFIL_E_ACCESS}, {EROFS, FXFIL_E_ACCESS},
                                         {ENOMEM, TK_E_NOMEM},    {ENOSPC, FXFIL_E_NOSPACE}, {0, 0}};
constexpr ErrnoStatus kCopyOpenErrors[] = {{EACCES, FXFIL_E_ACCESS}, {EROFS, FXFIL_E_ACCESS},
                                           {ENOTDIR, FXFIL_E_NOTDIR}, {ETXTBSY, FXFIL_E_BUSY},
                                           {EEXIST, FXFIL_E_EXISTS},  {0, 0}};
constexpr ErrnoStatus kWriteErrors[] = {{ENOSPC, FXFIL_E_NOSPACE}, {EDQUOT, FXFIL_E_NOSPACE},
                                        {EFBIG, FXFIL_E_NOSPACE},  {ENXIO, FXFIL_E_UNSUPPORTED},
                                        {0, 0}};


bool dot_or_dotdot(const char *name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

// A native path being walked: one buffer for the whole tree, names added
// at its end on the way down and taken off on the way back, so that a
// deep tree costs each level a small frame and no buffer of its own.
struct WalkPath {
  char text[FXFIL_PATH_MAX];
  size_t length;

  // Adds "/" and the name; false when it does not fit. *previous keeps
  // the length to go back to.
  bool push(const char *name, size_t *previous) {
    const size_t n = strlen(name);
    const size_t slash = length > 0 && text[length - 1] == '/' ? 0 : 1;
    if (length + slash + n + 1 > FXFIL_PATH_MAX) return false;
    *previous = length;
    if (slash) text[length] = '/';
    memcpy(text + length + slash, name, n + 1);
    length += slash + n;
    return true;
  }
  void pop(size_t previous) {
    length = previous;
    text[length] = 0;
  }
};

bool start_walk(WalkPath *w, const char *native) {
  w->length = strlen(native);
  if (w->length >= FXFIL_PATH_MAX) return false;
  memcpy(w->text, native, w->length + 1);
  return true;
}

// Calls visit(name) with the entry's path pushed on w, for every entry of
// the directory w names but "." and "..", the first failure ending the walk.
template <typename Visit>
TKStatus each_entry(WalkPath *w, Visit visit) {
  DIR *dir = opendir(w->text);
  if (!dir) return map_errno(errno, kOpendirErrors, FXFIL_E_OS);
  TKStatus rc = TK_OK;
  for (;;) {
    errno = 0;
    dirent *e = readdir(dir);
    if (!e) {
      if (errno) rc = FXFIL_E_OS;
      break;
    }
    if (dot_or_dotdot(e->d_name)) continue;
    size_t previous = 0;
    if (!w->push(e->d_name, &previous)) {
      rc = FXFIL_E_PATH_LONG;
      break;
    }
    rc = visit(e->d_name);
    w->pop(previous);
    if (rc != TK_OK) break;
  }
  closedir(dir);
  return rc;
}

// What is at `name` of the folder, not following a link: 1 a directory,
// 0 anything else, -1 nothing. Kept out of the walk's frames: its status
// record is needed only here.
[[gnu::noinline]] int kind_at(int folder, const char *name) {
  struct stat st;
  if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

// Removes `name` of the folder open as `folder`: a link as a link, never
// through it; a directory with its entries when the flags ask for the
// tree. `room` is what is left of the path limit for the names below.
TKStatus remove_at(int folder, const char *name, uint32_t flags, int64_t room) {
  const int kind = kind_at(folder, name);
  if (kind < 0) return FXFIL_E_NOTFOUND;
  const bool directory = kind == 1;
  if (unlinkat(folder, name, directory ? AT_REMOVEDIR : 0) == 0) return TK_OK;
  if (!directory || (errno != EEXIST && errno != ENOTEMPTY)) return map_errno(errno, kRemoveErrors, FXFIL_E_OS);
  if (!(flags & FXFIL_REMOVE_TREE)) return FXFIL_E_NOTEMPTY;
  const int below = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR *dir = below < 0 ? nullptr : fdopendir(below);
  if (!dir) {
    const int e = errno;
    if (below >= 0) close(below);
    return map_errno(e, kOpendirErrors, FXFIL_E_OS);
  }
  TKStatus rc = TK_OK;
  for (;;) {
    errno = 0;
    dirent *e = readdir(dir);
    if (!e) {
      if (errno) rc = FXFIL_E_OS;
      break;
    }
    if (dot_or_dotdot(e->d_name)) continue;
    const int64_t left = room - 1 - static_cast<int64_t>(strlen(e->d_name));
    rc = left <= 0 ? FXFIL_E_PATH_LONG : remove_at(dirfd(dir), e->d_name, flags, left);
    if (rc != TK_OK) break;
  }
  closedir(dir);
  if (rc != TK_OK) return rc;
  if (unlinkat(folder, name, AT_REMOVEDIR) == 0) return TK_OK;
  return map_errno(errno, kRemoveErrors, FXFIL_E_OS);
}

// An existing folder of the caller's or root's answers 0; another user's
// folder, or a link to one, is not taken for it.
TKStatus make_directory_native(const char *path) {
  zyn::kernelhelp::PathWalk walk;
  const int fd = zyn::kernelhelp::path_make_folder(path, 0777, &walk);
  if (fd >= 0) {
    close(fd);
    return TK_OK;
  }
  if (walk.error == EEXIST) return FXFIL_E_EXISTS;
  if (walk.refusal != zyn::kernelhelp::PathRefusal::kNone) return FXFIL_E_ACCESS;
  return map_errno(walk.error, kMkdirErrors, FXFIL_E_OS);
}

// Copies the regular file `source` (examined on its descriptor: not
// waiting at a FIFO put in its place since the walk looked, and never
// following a link but at the top, where the walk followed it).
[[gnu::noinline]] TKStatus copy_file_native(TKPool *pool, const char *source, bool top, int folder, const char *name) {
  int in = open(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (top ? 0 : O_NOFOLLOW));
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (in >= 0) close(in);
    return FXFIL_E_FAILED;
  }
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
  // The target is made here or not at all, in the folder the copy holds: a
  // name that appeared since the existence test, or a link planted there,
  // is refused.
  int out = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777 & ~06000);
  if (out < 0) {
    TKStatus rc = map_errno(errno, kCopyOpenErrors, FXFIL_E_FAILED);
    close(in);
    return rc;
  }
  const size_t size = st.st_blksize > 0 && st.st_blksize <= (1 << 20) ? static_cast<size_t>(st.st_blksize) : 65536;
  char *buffer = static_cast<char *>(pool->allocate(pool, size, 0));
  TKStatus rc = buffer ? TK_OK : TK_E_NOMEM;
  while (rc == TK_OK) {
    ssize_t got = read(in, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) rc = FXFIL_E_FAILED;
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && rc == TK_OK;) {
      ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) rc = map_errno(put < 0 ? errno : ENOSPC, kWriteErrors, FXFIL_E_FAILED);
      else done += put;
    }
  }
  zyn::fileext::fx_free(pool, buffer);
  close(in);
  if (close(out) != 0 && rc == TK_OK) rc = map_errno(errno, kWriteErrors, FXFIL_E_FAILED);
  return rc;
}

// Kept out of the walk's frames: its buffer is needed only here.
[[gnu::noinline]] TKStatus copy_link(const char *source, int folder, const char *name) {
  char link[FXFIL_PATH_MAX];
  ssize_t n = readlink(source, link, sizeof link - 1);
  if (n < 0) return FXFIL_E_FAILED;
  link[n] = 0;
  return symlinkat(link, folder, name) == 0 ? TK_OK : map_errno(errno, kCopyOpenErrors, FXFIL_E_FAILED);
}

// The kind bits of what `path` names (followed at the top): 0 with the
// status in *rc when it cannot be examined. Kept out of the walk's frames.
[[gnu::noinline]] mode_t kind_of(const char *path, bool top, TKStatus *rc) {
  struct stat st;
  if ((top ? stat(path, &st) : lstat(path, &st)) != 0) {
    *rc = map_errno(errno, kStatErrors, FXFIL_E_OS);
    return 0;
  }
  return st.st_mode & S_IFMT;
}

// Makes the target directory `name` in `folder` (or takes the caller's or
// root's directory there): its descriptor, or -1 with the status in *rc.
[[gnu::noinline]] int make_directory_at(int folder, const char *name, TKStatus *rc) {
  if (mkdirat(folder, name, 0777) != 0 && errno != EEXIST) {
    *rc = map_errno(errno, kMkdirErrors, FXFIL_E_OS);
    return -1;
  }
  const int fd = openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !zyn::kernelhelp::owned_by_caller_or_root(st)) {
    if (fd >= 0) close(fd);
    *rc = FXFIL_E_EXISTS;
    return -1;
  }
  return fd;
}

// The top source is followed when it is a link; inside a tree links are
// copied as links, so a link to an ancestor cannot make the copy endless.
// The target side is made from the folders the copy holds (`name` in
// `folder`); `to` only keeps its path within the path limit.
TKStatus copy_native(TKPool *pool, WalkPath *from, WalkPath *to, int folder, const char *name, bool top) {
  TKStatus rc = TK_OK;
  const mode_t kind = kind_of(from->text, top, &rc);
  if (rc != TK_OK) return rc;
  if (S_ISLNK(kind)) return copy_link(from->text, folder, name);
  if (!S_ISDIR(kind)) return S_ISREG(kind) ? copy_file_native(pool, from->text, top, folder, name) : FXFIL_E_UNSUPPORTED;
  const int made = make_directory_at(folder, name, &rc);
  if (made < 0) return rc;
  rc = each_entry(from, [=](const char *entry) {
    size_t previous = 0;
    if (!to->push(entry, &previous)) return FXFIL_E_PATH_LONG;
    TKStatus r = copy_native(pool, from, to, made, entry, false);
    to->pop(previous);
    return r;
  });
  close(made);
  return rc;
}

// Whether the target would land inside the source directory (or be it),
// judged on the resolved source and the resolved parent of the target.
bool target_inside_source(const char *source, const char *target) {
  char real_source[PATH_MAX], parent[PATH_MAX], real_parent[PATH_MAX];
  if (!realpath(source, real_source)) return false;
  const size_t n = strlen(target);
  if (n >= sizeof parent) return false;
  memcpy(parent, target, n + 1);
  char *slash = strrchr(parent, '/');
  if (!slash) return false;
  if (slash == parent) slash[1] = 0;
  else *slash = 0;
  if (!realpath(parent, real_parent)) return false;
  const size_t s = strlen(real_source);
  if (strcmp(real_source, "/") == 0) return true;
  return strncmp(real_parent, real_source, s) == 0 && (real_parent[s] == 0 || real_parent[s] == '/');
}

bool missing(const char32_t *path, int64_t length) { return !path || length <= 0; }

// The native forms of a source and a target path (each FXFIL_PATH_MAX
// bytes), for the routines that act on two paths.
TKStatus two_native_paths(FxfilExtension *fx, const char32_t *a, int64_t a_length, const char32_t *b,
                          int64_t b_length, char *a_native, char *b_native) {
  if (missing(a, a_length) || missing(b, b_length)) return FXFIL_E_NO_PATH;
  TKStatus rc = native_path(fx, a, a_length, a_native);
  return rc == TK_OK ? native_path(fx, b, b_length, b_native) : rc;
}

}  // namespace

extern "C" {

TKStatus bkfxfexist(FxfilExtension *fx, const char32_t *path, int64_t length) {
  if (!fx) return FXFIL_E_NO_OBJECT;
  char native[FXFIL_PATH_MAX];
  TKStatus rc = native_path(fx, path, length, native);
  if (rc != TK_OK) return rc;
  struct stat st;
  return stat(native, &st) == 0 ? TK_OK : map_errno(errno, kStatErrors, FXFIL_E_OS);
}

TKStatus bkfxfisdir(FxfilExtension *fx, const char32_t *path, int64_t length) {
  if (!fx) return FXFIL_E_NO_OBJECT;
  char native[FXFIL_PATH_MAX];
  TKStatus rc = native_path(fx, path, length, native);
  if (rc != TK_OK) return rc;
  struct stat st;
  if (stat(native, &st) != 0) return map_errno(errno, kIsDirErrors, FXFIL_E_OS);
  return S_ISDIR(st.st_mode) ? 0 : 1;
}

TKStatus bkfxfmakedirectory(FxfilExtension *fx, const char32_t *path, int64_t length) {
  if (!fx) return FXFIL_E_NO_OBJECT;
  if (missing(path, length)) return FXFIL_E_NO_PATH;
  char native[FXFIL_PATH_MAX];
  TKStatus rc = native_path(fx, path, length, native);
  return rc != TK_OK ? rc : make_directory_native(native);
}

TKStatus bkfxfremove(FxfilExtension *fx, const char32_t *path, int64_t length, uint32_t flags) {
  if (!fx) return FXFIL_E_NO_OBJECT;
  if (missing(path, length)) return FXFIL_E_NO_PATH;
  char native[FXFIL_PATH_MAX];
  TKStatus rc = native_path(fx, path, length, native);
  if (rc != TK_OK) return rc;
  const size_t used = strlen(native);
  if (used >= FXFIL_PATH_MAX) return FXFIL_E_PATH_LONG;
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::path_folder(native, 0, &walk) < 0)
    return walk.refusal != zyn::kernelhelp::PathRefusal::kNone ? FXFIL_E_ACCESS
                                                               : map_errno(walk.error, kRemoveErrors, FXFIL_E_OS);
  return remove_at(walk.folder, walk.name, flags, static_cast<int64_t>(FXFIL_PATH_MAX - used));
}

TKStatus bkfxfrename(FxfilExtension *fx, const char32_t *from, int64_t from_length, const char32_t *to,
                     int64_t to_length) {
  if (!fx) return FXFIL_E_NO_OBJECT;
  char old_native[FXFIL_PATH_MAX], new_native[FXFIL_PATH_MAX];
  TKStatus rc = two_native_paths(fx, from, from_length, to, to_length, old_native, new_native);
  if (rc != TK_OK) return rc;
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::path_rename(old_native, new_native, &walk) == 0) return TK_OK;
  if (walk.refusal != zyn::kernelhelp::PathRefusal::kNone) return FXFIL_E_ACCESS;
  return map_errno(walk.error, kRenameErrors, FXFIL_E_OS);
}

TKStatus bkfxfcopy(FxfilExtension *fx, const char32_t *source, int64_t source_length, const char32_t *target,
                   int64_t target_length) {
  if (!fx) return FXFIL_E_NO_OBJECT;
  char from[FXFIL_PATH_MAX], to[FXFIL_PATH_MAX];
  TKStatus rc = two_native_paths(fx, source, source_length, target, target_length, from, to);
  if (rc != TK_OK) return rc;
  struct stat st;
  if (lstat(to, &st) == 0) return FXFIL_E_EXISTS;
  if (stat(from, &st) == 0 && S_ISDIR(st.st_mode) && target_inside_source(from, to)) return FXFIL_E_FAILED;
  WalkPath source_walk, target_walk;
  if (!start_walk(&source_walk, from) || !start_walk(&target_walk, to)) return FXFIL_E_PATH_LONG;
  // The folder the copy lands in, reached by the path walker.
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::path_folder(to, 0, &walk) < 0)
    return walk.refusal != zyn::kernelhelp::PathRefusal::kNone ? FXFIL_E_ACCESS
                                                               : map_errno(walk.error, kCopyOpenErrors, FXFIL_E_FAILED);
  return copy_native(fx->pool, &source_walk, &target_walk, walk.folder, walk.name, true);
}

}  // extern "C"

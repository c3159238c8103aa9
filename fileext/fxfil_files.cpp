// File operations on expanded paths: existence and directory tests, make
// directory, remove (a whole tree on request), rename and copy (a whole
// tree for a directory). Trees are walked on their native paths, so entry
// names are never expanded again, and without following symbolic links:
// a link inside a tree is copied or removed as a link.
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

// A link is removed as a link, never through it.
TKStatus remove_native(WalkPath *w, uint32_t flags) {
  struct stat st;
  if (lstat(w->text, &st) != 0) return FXFIL_E_NOTFOUND;
  const bool directory = S_ISDIR(st.st_mode);
  if ((directory ? rmdir(w->text) : unlink(w->text)) == 0) return TK_OK;
  if (directory && (errno == EEXIST || errno == ENOTEMPTY)) {
    if (!(flags & FXFIL_REMOVE_TREE)) return FXFIL_E_NOTEMPTY;
    TKStatus rc = each_entry(w, [w, flags](const char *) { return remove_native(w, flags); });
    if (rc != TK_OK) return rc;
    if (rmdir(w->text) == 0) return TK_OK;
  }
  return map_errno(errno, kRemoveErrors, FXFIL_E_OS);
}

TKStatus make_directory_native(const char *path) {
  if (mkdir(path, 0777) == 0) return TK_OK;
  if (errno == EEXIST) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? TK_OK : FXFIL_E_EXISTS;
  }
  return map_errno(errno, kMkdirErrors, FXFIL_E_OS);
}

TKStatus copy_file_native(TKPool *pool, const char *source, const struct stat &st, const char *target) {
  int in = open(source, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return FXFIL_E_FAILED;
  // The target is made here or not at all: a name that appeared since the
  // existence test, or a link planted there, is refused.
  int out = open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777 & ~06000);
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
[[gnu::noinline]] TKStatus copy_link(const char *source, const char *target) {
  char link[FXFIL_PATH_MAX];
  ssize_t n = readlink(source, link, sizeof link - 1);
  if (n < 0) return FXFIL_E_FAILED;
  link[n] = 0;
  return symlink(link, target) == 0 ? TK_OK : map_errno(errno, kCopyOpenErrors, FXFIL_E_FAILED);
}

// The top source is followed when it is a link; inside a tree links are
// copied as links, so a link to an ancestor cannot make the copy endless.
TKStatus copy_native(TKPool *pool, WalkPath *from, WalkPath *to, bool top) {
  struct stat st;
  if ((top ? stat(from->text, &st) : lstat(from->text, &st)) != 0) return map_errno(errno, kStatErrors, FXFIL_E_OS);
  if (S_ISLNK(st.st_mode)) return copy_link(from->text, to->text);
  if (!S_ISDIR(st.st_mode))
    return S_ISREG(st.st_mode) ? copy_file_native(pool, from->text, st, to->text) : FXFIL_E_UNSUPPORTED;
  TKStatus rc = make_directory_native(to->text);
  if (rc != TK_OK) return rc;
  return each_entry(from, [=](const char *name) {
    size_t previous = 0;
    if (!to->push(name, &previous)) return FXFIL_E_PATH_LONG;
    TKStatus r = copy_native(pool, from, to, false);
    to->pop(previous);
    return r;
  });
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
  WalkPath w;
  return start_walk(&w, native) ? remove_native(&w, flags) : FXFIL_E_PATH_LONG;
}

TKStatus bkfxfrename(FxfilExtension *fx, const char32_t *from, int64_t from_length, const char32_t *to,
                     int64_t to_length) {
  if (!fx) return FXFIL_E_NO_OBJECT;
  char old_native[FXFIL_PATH_MAX], new_native[FXFIL_PATH_MAX];
  TKStatus rc = two_native_paths(fx, from, from_length, to, to_length, old_native, new_native);
  if (rc != TK_OK) return rc;
  return rename(old_native, new_native) == 0 ? TK_OK : map_errno(errno, kRenameErrors, FXFIL_E_OS);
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
  return copy_native(fx->pool, &source_walk, &target_walk, true);
}

}  // extern "C"

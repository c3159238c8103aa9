// Host directory streams and the host side of directory listings: open,
// read and close a directory, make one, the current directory, the root,
// the user's home and a path's parent. Paths longer than the host layer
// takes are refused (kHxNameTooLong), never cut to a prefix that names
// another directory.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extio_host.h"
#include "extio_kernel.h"
#include "extio_members.h"
#include "file_options.h"
#include "host/host_internal.h"
#include "host/open_report.h"
#include "host/unescape.h"
#include "kernelhelp_paths.h"
#include "tasks_identity.h"
#include "tasks_tcb.h"

using namespace zyn::extio;

namespace {

// The path NUL-terminated into `out` (kHxPathMax + 1 bytes); false when it
// is too long for the host layer.
// The path with its escapes removed, as every host primitive takes it.
bool dir_path_copy(const char *path, int32_t length, char *out) { return host_path(path, length, out); }

}  // namespace

extern "C" {

int32_t hx_disk_opendir(void **stream, const char *path, int32_t length) {
  char p[kHxPathMax + 1];
  if (!stream || !path || length < 0) return EINVAL;
  if (!dir_path_copy(path, length, p)) return kHxNameTooLong;
  DIR *d = opendir(p);
  if (!d) {
    const int e = errno;
    report_open(path, length, e);
    return e;
  }
  report_open(path, length, 0);
  *stream = d;
  return 0;
}

int32_t hhx_disk_opendir(DirectoryBlock *dcb, const char *path, int32_t length) {
  if (!dcb) return EINVAL;
  return hx_disk_opendir(&dcb->dir_stream, path, length);
}

int32_t hx_disk_readdir(void *stream, char *name, int32_t capacity, int32_t *length, int32_t flags) {
  if (!stream || !name || !length) return EINVAL;
  for (;;) {
    errno = 0;
    const dirent *e = readdir(static_cast<DIR *>(stream));
    if (!e) return errno ? errno : kHxEndOfFile;
    if (e->d_name[0] == '.' && !(flags & kHxReadDotNames)) continue;
    const size_t n = strlen(e->d_name);
    if (n > static_cast<size_t>(capacity < 0 ? 0 : capacity)) continue;  // does not fit the caller's buffer
    memcpy(name, e->d_name, n);
    *length = static_cast<int32_t>(n);
    return 0;
  }
}

int32_t hx_disk_closedir(void *stream) {
  if (!stream) return 0;
  return closedir(static_cast<DIR *>(stream)) == 0 ? 0 : errno;
}

// Made through the path walker: no link or folder of another user on the
// way leads the new folder elsewhere; EEXIST whatever is at the name.
int32_t hx_disk_create_dir(const char *path, int32_t length) {
  char p[kHxPathMax + 1];
  if (!path || length < 0) return EINVAL;
  if (!dir_path_copy(path, length, p)) return kHxNameTooLong;
  zyn::kernelhelp::PathWalk walk;
  const int fd = zyn::kernelhelp::path_make_folder(p, 0777, &walk);
  if (fd >= 0) {
    close(fd);
    return walk.created ? 0 : EEXIST;
  }
  if (walk.error == EEXIST) return EEXIST;
  report_refusal(p, static_cast<int32_t>(strlen(p)), static_cast<uint32_t>(walk.refusal));
  return walk.refusal != zyn::kernelhelp::PathRefusal::kNone ? EACCES : walk.error;
}

int32_t hx_disk_own_dir(const char *path, int32_t length) {
  char p[kHxPathMax + 1];
  if (!path || length < 0) return EINVAL;
  if (!dir_path_copy(path, length, p)) return kHxNameTooLong;
  struct stat st;
  if (lstat(p, &st) != 0) return errno;
  return S_ISDIR(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0) ? 0 : ENOTDIR;
}

char *hx_disk_getcwd(char *buffer, int32_t *length) {
  if (!buffer || !length || *length <= 0) {
    if (length) *length = 0;
    return buffer;
  }
  if (!getcwd(buffer, static_cast<size_t>(*length))) {
    *length = 0;
    return buffer;
  }
  *length = static_cast<int32_t>(strlen(buffer));
  return buffer;
}

int32_t hx_get_root(char *buffer, int32_t *length) {
  buffer[0] = '/';
  *length = 1;
  return 0;
}

int32_t hx_list_root(char *buffer, int32_t *length, void *task, int32_t flags, dir_entry **first, int32_t *count) {
  hx_get_root(buffer, length);
  return hx_get_list(buffer, *length, task, flags, first, count);
}

int32_t hx_get_userdir(char *buffer, int32_t *length, void *task) {
  // "~" and the current user's name when an identity governs the task, so
  // that the home is the identity's; "~" alone (the process's home) else.
  char text[2 + 256];
  int32_t n = 1;
  text[0] = '~';
  TCB *t = task_of(task);
  void *identity = nullptr;
  if (t && t->current_reb && wtidget(static_cast<REB *>(t->current_reb), nullptr, &identity) == 0 && identity) {
    int32_t got = 0;
    if (kernel_user_name(text + 1, 256, &got) != 0) return -1;
    n += got;
  }
  char *expanded = nullptr;
  int32_t expanded_length = 0;
  if (const int32_t rc = hx_expand_path(text, n, &expanded, &expanded_length, task)) return rc;
  int32_t rc = 0;
  if (expanded_length > kHxPathMax) {
    rc = kHxNameTooLong;
  } else {
    memcpy(buffer, expanded, static_cast<size_t>(expanded_length));
    buffer[expanded_length] = '\0';
    *length = expanded_length;
  }
  hx_expand_path_free(expanded, expanded_length, task);
  return rc;
}

int32_t hx_get_parent(const char *path, int32_t length, char *out, int32_t *out_length, void *task) {
  if (!path || length <= 0) return -1;
  if (length == 1 && path[0] == '/') return kHxPathIsRoot;
  char *expanded = nullptr;
  int32_t n = 0;
  if (const int32_t rc = hx_expand_path(path, length, &expanded, &n, task)) return rc;
  int32_t rc = hx_disk_is_dir(expanded, n);
  if (rc == 0 && n == 1 && expanded[0] == '/') rc = kHxPathIsRoot;
  char directory[kHxPathMax + 1];
  int32_t directory_length = kHxPathMax;
  if (rc == 0) {
    char name[kHxPathMax + 1];
    char ext[kHxPathMax + 1];
    int32_t name_length = kHxPathMax, ext_length = kHxPathMax;
    if (hx_split_path(expanded, n, directory, &directory_length, name, &name_length, ext, &ext_length) != 0)
      rc = -1;
  }
  hx_expand_path_free(expanded, n, task);
  if (rc != 0) return rc;
  if (directory_length <= 0 || (directory_length == 1 && directory[0] == '/')) {
    hx_get_root(out, out_length);
    return kHxParentIsRoot;
  }
  memcpy(out, directory, static_cast<size_t>(directory_length));
  out[directory_length] = '\0';
  *out_length = directory_length;
  return 0;
}

}  // extern "C"

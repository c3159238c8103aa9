// External-I/O entry points that the start-up or the logical names already
// call but whose services are not built yet; listed in include/pending.h.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include "base_gcb.h"
#include "extio_host.h"
#include "extio_members.h"
#include "extio_services.h"
#include "host/unescape.h"
#include "options_services.h"
#include "rc_common.h"
#include "tasks_tcb.h"
#include "xio_pending.h"

extern "C" {

// Directory streams of the host layer, built ahead of the directory
// services they belong to.
int32_t hx_disk_opendir(void **stream, const char *path, int32_t length) {
  char p[kHxPathMax + 1];
  if (!stream || !path || length < 0) return EINVAL;
  if (length > kHxPathMax) length = kHxPathMax;
  memcpy(p, path, static_cast<size_t>(length));
  p[length] = '\0';
  DIR *d = opendir(p);
  if (!d) return errno;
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

int32_t hx_disk_create_dir(const char *path, int32_t length) {
  char p[kHxPathMax + 1];
  if (!path || length < 0) return EINVAL;
  if (length > kHxPathMax) length = kHxPathMax;
  memcpy(p, path, static_cast<size_t>(length));
  p[length] = '\0';
  return mkdir(p, 0777) == 0 ? 0 : errno;
}

int32_t vx_tape_open(FCB *, const char *, int32_t) { return RC_NOT_AVAILABLE; }


}  // extern "C"

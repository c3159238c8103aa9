// Access checks: what the host would allow the identity's user, decided
// from the real owner, group and mode bits of the path (symbolic links
// followed) and of every folder on the way to it, which must be
// searchable. A path that does not exist may be written when its folder
// may be. The superuser reads and writes everything, as on the host. The
// lock-state argument is the caller's and does not change the answer.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "rc_kernel.h"
#include "rc_security.h"
#include "wardex_internal.h"

namespace zyn::wardex {
namespace {

constexpr int kRead = 4, kWrite = 2, kSearch = 1;
constexpr int32_t kPathBytes = 4096;

bool in_groups(const WardexIdentity *id, uint32_t gid) {
  if (id->gid == gid) return true;
  for (int32_t i = 0; i < id->group_count; ++i)
    if (id->groups[i] == gid) return true;
  return false;
}

// The permission bits (rwx as 4/2/1) that apply to the identity.
int rights(const struct stat &st, const WardexIdentity *id) {
  if (id->uid == 0) return kRead | kWrite | ((st.st_mode & 0111) || S_ISDIR(st.st_mode) ? kSearch : 0);
  if (st.st_uid == id->uid) return (st.st_mode >> 6) & 7;
  if (in_groups(id, st.st_gid)) return (st.st_mode >> 3) & 7;
  return st.st_mode & 7;
}

int32_t status_of_errno(int error) {
  if (error == ENOENT || error == ENOTDIR) return SEC_E_NOT_FOUND;
  if (error == EACCES) return SEC_E_ACCESS_DENIED;
  return SEC_E_BAD_REQUEST;
}

// Every folder on the way must be a searchable folder.
int32_t check_folders(char *path, const WardexIdentity *id) {
  struct stat st;
  if (path[0] == '/') {
    if (stat("/", &st) != 0) return status_of_errno(errno);
    if (!(rights(st, id) & kSearch)) return SEC_E_ACCESS_DENIED;
  }
  for (char *p = path + 1; *p; ++p) {
    if (*p != '/' || p[-1] == '/') continue;
    *p = '\0';
    int rc = stat(path, &st);
    int error = errno;
    *p = '/';
    if (rc != 0) return status_of_errno(error);
    if (!S_ISDIR(st.st_mode)) return SEC_E_NOT_FOUND;
    if (!(rights(st, id) & kSearch)) return SEC_E_ACCESS_DENIED;
  }
  return 0;
}

// A path that does not exist yet: its folder must take new entries.
int32_t check_creation(char *path, const WardexIdentity *id) {
  char *slash = strrchr(path, '/');
  struct stat st;
  int rc;
  if (!slash) {
    rc = stat(".", &st);
  } else if (slash == path) {
    rc = stat("/", &st);
  } else {
    *slash = '\0';
    rc = stat(path, &st);
    *slash = '/';
  }
  if (rc != 0) return status_of_errno(errno);
  return (rights(st, id) & (kWrite | kSearch)) == (kWrite | kSearch) ? 0 : SEC_E_ACCESS_DENIED;
}

}  // namespace

int32_t check_access(WardexExtension *wx, WardexIdentity *identity, const char *path, int32_t length,
                     int32_t mode, int32_t, int64_t) {
  if (!wx || !identity || identity->tag != WARDEX_IDENTITY_TAG || !path || length <= 0 || length >= kPathBytes)
    return SEC_E_BAD_REQUEST;
  if (mode & ~(WARDEX_ACCESS_READ | WARDEX_ACCESS_WRITE)) return SEC_E_BAD_REQUEST;
  char copy[kPathBytes];
  memcpy(copy, path, static_cast<size_t>(length));
  copy[length] = '\0';
  if (memchr(copy, '\0', static_cast<size_t>(length))) return SEC_E_BAD_REQUEST;

  int want = ((mode & WARDEX_ACCESS_READ) ? kRead : 0) | ((mode & WARDEX_ACCESS_WRITE) ? kWrite : 0);
  if (int32_t rc = check_folders(copy, identity)) return rc;
  struct stat st;
  if (stat(copy, &st) != 0) {
    if (errno == ENOENT && (want & kWrite) && !(want & kRead)) return check_creation(copy, identity);
    return status_of_errno(errno);
  }
  return (rights(st, identity) & want) == want ? 0 : SEC_E_ACCESS_DENIED;
}

}  // namespace zyn::wardex

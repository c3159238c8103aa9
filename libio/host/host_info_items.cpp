// The host items of the information lists of members and libraries: the
// file's inode number, permissions, owner and (disk libraries) size, as
// stat(2) and the user database give them.
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "current_pool.h"
#include "info_list_blocks.h"
#include "libio_host.h"
#include "libio_records.h"
#include "rc_libio.h"

using namespace zyn::libio;

namespace {

constexpr int32_t kDiskHostItems = 4, kOtherHostItems = 3;

int stat_path(const char *path, int32_t length, struct stat *st) {
  const std::string p(path, static_cast<size_t>(length));
  int rc;
  do rc = stat(p.c_str(), st);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// The owner's user name into `name` (its full length), or false when the
// user database does not know the id.
bool owner_name(uid_t uid, std::string *name) {
  std::vector<char> buffer(1024);
  for (;;) {
    passwd pw;
    passwd *found = nullptr;
    const int rc = getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_name) return false;
    name->assign(found->pw_name);
    return true;
  }
}

int32_t number_item(MemoryPool *pool, xinfo_item *item, int32_t number, uint64_t value) {
  char digits[20];
  return info_item_fill(pool, item, number, digits, exact_decimal(value, digits));
}

}  // namespace

namespace zyn::libio {

int32_t host_info_items(MemoryPool *pool, VC_PDI *pdi, xinfo_item *item, const char *path, int32_t length,
                        const WCLF *wclf) {
  const bool disk = pdi->device_type == HC_DEVICE_DISK;
  struct stat st;
  if (stat_path(path, length, &st) != 0) {
    int32_t rc = info_item_fill(pool, &item[0], kInfoInode, nullptr, 0);
    if (rc == 0) rc = info_item_fill(pool, &item[1], kInfoPermissions, nullptr, 0);
    if (rc == 0) rc = info_item_fill(pool, &item[2], kInfoOwner, nullptr, 0);
    if (rc == 0 && disk) rc = info_item_fill(pool, &item[3], kInfoSize, nullptr, 0);
    return rc;
  }
  if (!wclf && disk && !S_ISDIR(st.st_mode)) return RC_LIB_NOT_A_DIRECTORY;
  int32_t rc = number_item(pool, &item[0], kInfoInode, static_cast<uint64_t>(st.st_ino));
  char permissions[9];
  hcdopr(static_cast<uint32_t>(st.st_mode), permissions);
  if (rc == 0) rc = info_item_fill(pool, &item[1], kInfoPermissions, permissions, 9);
  if (rc == 0) {
    std::string owner;
    if (owner_name(st.st_uid, &owner)) {
      rc = info_item_fill(pool, &item[2], kInfoOwner, owner.data(), static_cast<int32_t>(owner.size()));
    } else {
      char *unknown = nullptr;
      int32_t n = 0;
      rc = info_message_block(pool, kInfoUnknownOwner, &unknown, &n);
      if (rc == 0) rc = info_message_block(pool, kInfoOwner, &item[2].name, &item[2].name_len);
      // The text read for the unknown owner becomes the value itself.
      item[2].value = unknown;
      item[2].value_len = n;
    }
  }
  if (rc == 0 && disk) rc = number_item(pool, &item[3], kInfoSize, static_cast<uint64_t>(st.st_size < 0 ? 0 : st.st_size));
  return rc;
}

}  // namespace zyn::libio

extern "C" {

// The letters are those of the external files' lists.
char *hcdopr(uint32_t mode, char *out) { return hxperms(mode, out); }

int32_t hcinfs_howmany(VC_PDI *pdi) {
  return pdi && pdi->device_type == HC_DEVICE_DISK ? kDiskHostItems : kOtherHostItems;
}

int32_t hcinfs(VC_PDI *pdi, xinfo_item *first, const char *path, int32_t length, WCLF *wclf) {
  if (!pdi || !first || !path || length < 0) return RC_INVALID_VALUE;
  MemoryPool *pool = resolved_current_pool();
  if (!pool) return RC_NOMEM;
  return host_info_items(pool, pdi, first, path, length, wclf);
}

}  // extern "C"

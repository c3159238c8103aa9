// Stand-in for ZYNGRAF, the module that serves data libraries: its entry
// fills row 4 of the device vector it is handed. A data library here is a
// directory whose member files are named NAME.TYPE in upper case; the
// library layer names members in lower case, so every path it hands the row
// has its last part upper-cased, and listings give the names back lower-cased.
//
// Slots filled: is_library, open_library, read_library, close_library,
// remove and rename, each with the disk row's answers. Members are not
// opened through this row: its open slot stays empty.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libio_records.h"
#include "module_standin.h"
#include "rc_common.h"
#include "rc_libio.h"

namespace {

constexpr int32_t kPathMax = 1024;

bool fits(const char *path, int32_t length) { return path && length > 0 && length < kPathMax; }

// The host file of a member path: its last part in upper case.
std::string host_file(const char *path, int32_t length) {
  std::string p(path, static_cast<size_t>(length));
  const size_t slash = p.rfind('/');
  for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < p.size(); ++i)
    p[i] = static_cast<char>(toupper(static_cast<unsigned char>(p[i])));
  return p;
}

bool regular_file(const std::string &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int32_t is_library(const char *path, int32_t length) {
  if (!fits(path, length)) return RC_LIB_PATH_TOO_LONG;
  struct stat st;
  if (stat(std::string(path, static_cast<size_t>(length)).c_str(), &st) != 0) {
    if (errno == ENOENT) return RC_LIB_LIBRARY_NOT_THERE;
    return errno == EACCES ? RC_LIB_NOT_ACCESSIBLE : RC_LIB_NOT_A_DIRECTORY;
  }
  return S_ISDIR(st.st_mode) ? 0 : RC_LIB_NOT_A_DIRECTORY;
}

int32_t open_library(LibraryNameEntry *entry, void **handle) {
  const VC_PDI *pdi = entry ? entry->pdi : nullptr;
  if (!pdi || !handle || !fits(pdi->path, pdi->path_len)) return RC_LIB_HOST_FAILURE;
  DIR *d = opendir(std::string(pdi->path, static_cast<size_t>(pdi->path_len)).c_str());
  if (!d) {
    switch (errno) {
      case ENOENT: return RC_LIB_LIBRARY_MISSING;
      case EACCES: return RC_LIB_NOT_ACCESSIBLE;
      case ENOTDIR: return RC_LIB_NOT_A_DIRECTORY;
      default: return RC_LIB_HOST_FAILURE;
    }
  }
  *handle = d;
  return 0;
}

// The next NAME.TYPE file, lower-cased; names the 1,024-byte buffer cannot
// hold, and files without a type, are passed over.
int32_t read_library(void *handle, char *name, int32_t *length) {
  if (!handle || !name || !length) return RC_NO_SUBSTITUTION;
  while (const dirent *e = readdir(static_cast<DIR *>(handle))) {
    const size_t n = strlen(e->d_name);
    if (n >= static_cast<size_t>(kPathMax) || !strchr(e->d_name, '.') || e->d_name[0] == '.') continue;
    for (size_t i = 0; i < n; ++i) name[i] = static_cast<char>(tolower(static_cast<unsigned char>(e->d_name[i])));
    *length = static_cast<int32_t>(n);
    return 0;
  }
  return RC_NO_SUBSTITUTION;
}

int32_t close_library(void *handle, uint32_t) {
  return handle && closedir(static_cast<DIR *>(handle)) == 0 ? 0 : RC_LIB_HOST_FAILURE;
}

int32_t remove_member(const char *path, int32_t length, MemberRef *, VC_PDI *) {
  if (!fits(path, length)) return RC_LIB_DELETE_FAILED;
  const std::string p = host_file(path, length);
  return regular_file(p) && unlink(p.c_str()) == 0 ? 0 : RC_LIB_DELETE_FAILED;
}

// Renames a member file; an existing file of the new name is replaced, as
// the disk row does.
int32_t rename_member(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length, VC_PDI *) {
  if (!fits(old_path, old_length) || !fits(new_path, new_length)) return RC_LIB_RENAME_FAILED;
  const std::string from = host_file(old_path, old_length), to = host_file(new_path, new_length);
  if (!regular_file(from)) return RC_LIB_RENAME_FAILED;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : RC_LIB_RENAME_FAILED;
}

int32_t enter(void *row_address, void *) {
  auto *row = static_cast<HcDeviceRow *>(row_address);
  if (!row) return RC_NOT_AVAILABLE;
  row->is_library = is_library;
  row->open_library = open_library;
  row->read_library = read_library;
  row->close_library = close_library;
  row->remove = remove_member;
  row->rename = rename_member;
  return 0;
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNGRAF = zyn_component("zyngraf ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNGRAF);

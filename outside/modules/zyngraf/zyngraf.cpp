// Stand-in for ZYNGRAF, the module that serves data libraries: its entry
// fills row 4 of the device vector it is handed. A data library here is a
// directory whose member files are named NAME.TYPE in upper case; the
// library layer names members in lower case, so every path it hands the row
// has its last part upper-cased, and listings give the names back lower-cased.
//
// The entry's second argument is the disk row. Once a path names the upper-
// case file, a member file is an ordinary disk file, so the slots that take
// a path hand the mapped path to the disk routine of the same slot, and the
// slots that take an open file are the disk routines themselves: each slot
// keeps the disk row's contract and answers. The module links nothing of
// the system's; it reaches the disk back end only through that row.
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
constexpr char kStagingSuffix[] = ".lck";  // output staged beside the member
constexpr size_t kStagingLength = sizeof kStagingSuffix - 1;

// The disk row the entry was handed; its routines serve the mapped paths.
const HcDeviceRow *disk = nullptr;

bool fits(const char *path, int32_t length) { return path && length > 0 && length < kPathMax; }

// The host file of a member path: its last part in upper case. The suffix
// of a staging file stays as the library layer wrote it, so the disk
// routines still know the file for one (they open it without following a
// link, and make its rename replace a linked member's target).
std::string host_file(const char *path, int32_t length) {
  std::string p(path, static_cast<size_t>(length));
  const size_t slash = p.rfind('/');
  size_t end = p.size();
  if (end > kStagingLength && p.compare(end - kStagingLength, kStagingLength, kStagingSuffix) == 0) end -= kStagingLength;
  for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < end; ++i)
    p[i] = static_cast<char>(toupper(static_cast<unsigned char>(p[i])));
  return p;
}

int32_t length_of(const std::string &p) { return static_cast<int32_t>(p.size()); }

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

// A member file's name: a type after a dot, and no lower-case letter (a
// file in lower case is no member, since no member name maps to it).
bool member_file_name(const char *name, size_t length) {
  if (length == 0 || name[0] == '.' || !memchr(name, '.', length)) return false;
  for (size_t i = 0; i < length; ++i)
    if (islower(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// The next member file, lower-cased; names the 1,024-byte buffer cannot
// hold are passed over.
int32_t read_library(void *handle, char *name, int32_t *length) {
  if (!handle || !name || !length) return RC_NO_SUBSTITUTION;
  while (const dirent *e = readdir(static_cast<DIR *>(handle))) {
    const size_t n = strlen(e->d_name);
    if (n >= static_cast<size_t>(kPathMax) || !member_file_name(e->d_name, n)) continue;
    for (size_t i = 0; i < n; ++i) name[i] = static_cast<char>(tolower(static_cast<unsigned char>(e->d_name[i])));
    *length = static_cast<int32_t>(n);
    return 0;
  }
  return RC_NO_SUBSTITUTION;
}

int32_t close_library(void *handle, uint32_t) {
  return handle && closedir(static_cast<DIR *>(handle)) == 0 ? 0 : RC_LIB_HOST_FAILURE;
}

int32_t open_member(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length, uint32_t flags,
                    void *extra) {
  // A path no member file can have gets the disk row's own refusal.
  if (!fits(path, length)) return disk->open(out, wcpf, context, path, length, flags, extra);
  const std::string p = host_file(path, length);
  return disk->open(out, wcpf, context, p.c_str(), length_of(p), flags, extra);
}

int32_t preopen_member(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length, uint32_t flags,
                       void *extra) {
  if (!fits(path, length)) return disk->preopen(out, wcpf, context, path, length, flags, extra);
  const std::string p = host_file(path, length);
  return disk->preopen(out, wcpf, context, p.c_str(), length_of(p), flags, extra);
}

int32_t remove_member(const char *path, int32_t length, MemberRef *member, VC_PDI *pdi) {
  if (!fits(path, length)) return RC_LIB_DELETE_FAILED;
  const std::string p = host_file(path, length);
  return disk->remove(p.c_str(), length_of(p), member, pdi);
}

// Renames a member file; an existing file of the new name is replaced, as
// the disk row does.
int32_t rename_member(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length,
                      VC_PDI *pdi) {
  if (!fits(old_path, old_length) || !fits(new_path, new_length)) return RC_LIB_RENAME_FAILED;
  const std::string from = host_file(old_path, old_length), to = host_file(new_path, new_length);
  return disk->rename(from.c_str(), length_of(from), to.c_str(), length_of(to), pdi);
}

int32_t enter(void *row_address, void *disk_row) {
  auto *row = static_cast<HcDeviceRow *>(row_address);
  const auto *given = static_cast<const HcDeviceRow *>(disk_row);
  if (!row || !given || !given->open || !given->preopen || !given->remove || !given->rename) return RC_NOT_AVAILABLE;
  disk = given;
  row->open = open_member;
  row->preopen = preopen_member;
  row->close = given->close;
  row->read_page = given->read_page;
  row->write = given->write;
  row->flush = given->flush;
  row->truncate = given->truncate;
  row->write_uhb = given->write_uhb;
  row->read_uhb = given->read_uhb;
  row->validate_member = given->validate_member;
  row->remove = remove_member;
  row->rename = rename_member;
  row->is_library = is_library;
  row->open_library = open_library;
  row->read_library = read_library;
  row->close_library = close_library;
  return 0;
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNGRAF = zyn_component("zyngraf ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNGRAF);

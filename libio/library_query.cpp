// Questions about a library and its clearing: which engine the member
// files at a path belong to, whether the library's path exists, and
// emptying (and removing) a library's directory.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "libio_host.h"
#include "libio_libraries.h"
#include "libio_services.h"
#include "libio_webdav.h"
#include "library_common.h"
#include "member_files.h"
#include "rc_common.h"
#include "rc_libio.h"

using namespace zyn::libio;

namespace {

// Finds the engine of the members at a path, tests whether a library exists, and clears a library
// directory. Both the engine query and the clearing begin by listing names and then let
// vc_is_it_a_wcfile pick out member files, except that data libraries are cleared by their device
// row's listing. Host listing failures stay errno values until the caller turns them into library
// codes. Where a code carries substitution values, they are set just before it is returned.
constexpr int32_t kQueryPathMax = kLibraryPathMax;
// hclbinq returns this to have wclbinq list the directory itself; its other results go straight
// back to the caller.
constexpr int32_t kListTheDirectory = 2059;
// Travels in place of an errno, so that listing_code can report a path that is too long.
constexpr int32_t kUnexpandable = 4100;
constexpr uint32_t kClearRemove = 4, kClearReplaceFile = 8;

// The names in a directory other than "." and "..", or the errno.
int32_t list_directory(const std::string &path, std::vector<std::string> *names) {
  DIR *d = opendir(path.c_str());
  if (!d) return errno;
  while (const dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    // The name is copied at once because the next readdir may overwrite the entry.
    names->emplace_back(e->d_name);
  }
  closedir(d);
  return 0;
}

// The code of a failed listing, with its substitution values.
int32_t listing_code(const LibraryNameEntry *entry, int32_t error, uint32_t flags) {
  switch (error) {
    case EACCES: not_accessible_substitution(entry); return RC_LIB_NOT_ACCESSIBLE;
    case ENOTDIR: access_substitution(entry, flags); return RC_LIB_NOT_A_DIRECTORY;
    case kUnexpandable: return RC_LIB_PATH_TOO_LONG;
    case ENOENT: return RC_LIB_LIBRARY_NOT_THERE;
    case ENXIO: return RC_LIB_BAD_PASSWORD;
    default: return RC_LIB_HOST_FAILURE;
  }
}

// Creates a library directory for wclrset: 0, 0x80003844 or 0x80403808.
// The member files of a WebDAV collection, through its server: 0, or the
// listing's error as the host directory routines give it.
int32_t list_collection(std::string url, vc_libopts *options, std::vector<std::string> *names) {
  // The collection is opened with a trailing slash, added only when the URL lacks one.
  if (url.empty() || url.back() != '/') url += '/';
  void *stream = nullptr;
  if (const int32_t rc = hc_webdav_opendir(&stream, url.data(), static_cast<int32_t>(url.size()), options))
    return rc;
  char name[kQueryPathMax + 1];
  int32_t n = 0;
  while (hc_webdav_readdir(stream, name, &n) == 0) names->emplace_back(name, static_cast<size_t>(n));
  hc_webdav_closedir(stream);
  return 0;
}

// The member files of a library whose row lists them itself (a data
// library's module): exactly the names its member listing shows (wcdread),
// since the row hands back files no member name reaches as well. 0 or the
// listing's code.
int32_t row_members(LibraryNameEntry *entry, std::vector<std::string> *names) {
  HcDeviceRow *row = entry->pdi->device_vector;
  if (!row || !row->open_library || !row->read_library || !row->close_library) return RC_LIB_HOST_FAILURE;
  void *listing = nullptr;
  const int32_t opened = row->open_library(entry, &listing);
  // A listing reported as random still counts as opened; other nonzero codes end the attempt.
  if (opened != 0 && !rc_same(opened, RC_LIB_RANDOM_LISTING)) return opened;
  const int32_t engine = engine_of(entry->pdi);
  const bool keep_case = entry->flags & LNE_KEEP_CASE;
  char name[kQueryPathMax + 1];
  // Set to the full size before each read, since the call replaces it with the length of the name.
  int32_t n = kQueryPathMax;
  while (row->read_library(listing, name, &n) == 0 && n > 0 && n <= kQueryPathMax) {
    char member[kQueryPathMax];
    // The converted member name and type are discarded: listed_member serves only as a filter, and
    // the raw file name is kept because wclrset builds the path to remove from it.
    int32_t member_len = 0;
    char type[8];
    if (listed_member(name, n, engine, keep_case, member, &member_len, type))
      names->emplace_back(name, static_cast<size_t>(n));
    n = kQueryPathMax;
  }
  row->close_library(listing, 0);
  return 0;
}

int32_t create_library_directory(const std::string &path) {
  if (mkdir(path.c_str(), 0777) == 0) return 0;
  // Only a full disk gets its own code; other mkdir failures, an already existing path among them,
  // report the library as missing.
  return errno == ENOSPC ? RC_LIB_NO_SPACE_FOR_DIRECTORY : RC_LIB_LIBRARY_MISSING;
}

}  // namespace

extern "C" {

int32_t wclbinq(LibraryNameEntry *entry, const char *path, int32_t path_length, char *engine, void *bag,
                uint32_t flags) {
  if (!engine) return RC_LIB_HOST_FAILURE;
  // A WORK library has a fixed engine, so neither the path nor the option bag is looked at.
  if (flags & LASGN_WORK) {
    memcpy(engine, "ZYNE7   ", 8);
    return 0;
  }
  std::string given;
  if (!path) {
    int32_t rc = 0;
    if (!environment_path(entry, &given, &rc)) return rc;
  } else {
    // Refused before the cast, which would turn a negative length into a huge size.
    if (path_length < 0) return RC_LIB_PATH_TOO_LONG;
    given.assign(path, static_cast<size_t>(path_length));
  }
  // The bag is the library's option text: when it names WEBDAV, the path
  // is a collection's URL and its server lists the members.
  vc_libopts dav{};
  int32_t scan = 0;
  const bool webdav = bag && hc_check_for_webdav(static_cast<const char *>(bag), &dav, &scan) == 1;
  // A nonzero scan code means the option text itself failed, which is not the same as WEBDAV being
  // absent.
  if (scan) return scan;
  std::vector<std::string> names;
  int32_t error = 0;
  if (webdav) {
    error = given.size() > static_cast<size_t>(kQueryPathMax) ? kUnexpandable : list_collection(given, &dav, &names);
    hc_check_for_webdav_cleanup(&dav);
  } else {
    char full[kQueryPathMax + 1];
    int32_t n = 0;
    // The length is tested before wcname runs because `full` has room for 1024 bytes and a
    // terminator.
    if (given.size() > static_cast<size_t>(kQueryPathMax) ||
        wcname(given.data(), static_cast<int32_t>(given.size()), full, &n) != 0)
      return RC_LIB_LIBRARY_NOT_THERE;
    memset(engine, ' ', 8);
    const int32_t device = hclbinq(entry, full, n, engine, bag);
    if (device != kListTheDirectory) return device;
    error = list_directory(std::string(full, static_cast<size_t>(n)), &names);
  }
  if (error) {
    // The substitution functions read the entry's name, so a blank-named entry takes the place of
    // a null one.
    LibraryNameEntry none{};
    memset(none.lib_name, ' ', 8);
    return listing_code(entry ? entry : &none, error, flags);
  }
  // The first member file sets the engine and the rest must agree. Results 2, -1, 2 select
  // hc_engines[2], while 2, 3 are refused as mixed; negative results are not member files and are
  // skipped.
  int32_t found = -1;
  for (const std::string &name : names) {
    const int32_t e = vc_is_it_a_wcfile(name.data(), static_cast<int32_t>(name.size()));
    if (e < 0) continue;
    if (found < 0)
      found = e;
    else if (e != found)
      return RC_LIB_MIXED_ENGINES;
  }
  if (found >= 0) memcpy(engine, hc_engines[found], 8);
  return 0;
}

int32_t wclxstp(LibraryNameEntry *entry) {
  const VC_PDI *pdi = entry ? entry->pdi : nullptr;
  if (!pdi) return RC_LIB_NOT_ASSIGNED;
  const HcDeviceRow *row = pdi->device_vector;
  if (!row || !row->is_library) return RC_LIB_NO_EXISTENCE_TEST;
  // A path that exists but is not a directory yields RC_LIB_ACCESS_NOTE with its substitution
  // values; other failures are reported as a library that is not there.
  const int32_t rc = row->is_library(pdi->path, pdi->path_len);
  if (rc == 0) return 0;
  if (rc == RC_LIB_NOT_A_DIRECTORY) {
    access_substitution(entry, entry->flags);
    return RC_LIB_ACCESS_NOTE;
  }
  return RC_LIB_LIBRARY_NOT_THERE;
}

// Removes the member files and leaves other files alone. kClearRemove also asks for the directory
// itself to go, and kClearReplaceFile lets a plain file at the path be replaced by a new
// directory.
int32_t wclrset(LibraryNameEntry *entry, uint32_t flags) {
  VC_PDI *pdi = entry ? entry->pdi : nullptr;
  if (!pdi) return RC_LIB_NOT_ASSIGNED;
  if (pdi->flags & PDI_WEBDAV) {
    access_substitution(entry, entry->flags);
    return RC_LIB_NOT_A_DIRECTORY;
  }
  // Open members stop the clearing before anything has been deleted.
  if (pdi->wcpf_list) return RC_LIB_MEMBERS_OPEN;
  VcTaskBlock *block = nullptr;
  // Only the return code matters here; a failure ends the call with the directory untouched.
  if (int32_t rc = running_task_block(&block)) return rc;
  const std::string path(pdi->path, static_cast<size_t>(pdi->path_len));
  std::vector<std::string> names;
  const int32_t error = list_directory(path, &names);
  if (error == ENOTDIR) {
    if (!(flags & kClearReplaceFile)) {
      access_substitution(entry, entry->flags);
      return RC_LIB_NOT_A_DIRECTORY;
    }
    if (unlink(path.c_str()) != 0) {
      if (errno == EACCES) {
        not_accessible_substitution(entry);
        return RC_LIB_NOT_ACCESSIBLE;
      }
      access_substitution(entry, entry->flags);
      return RC_LIB_NOT_A_DIRECTORY;
    }
    return create_library_directory(path);
  }
  // For a removal, a directory that is already absent is success; otherwise an empty one is
  // created.
  if (error == ENOENT) return (flags & kClearRemove) ? 0 : create_library_directory(path);
  if (error == EACCES) {
    not_accessible_substitution(entry);
    return RC_LIB_NOT_ACCESSIBLE;
  }
  if (error != 0) return RC_LIB_HOST_FAILURE;

  // A data library's module says which files are its members; elsewhere
  // the member file names do.
  std::vector<std::string> members;
  const bool listed_by_row = pdi->device_type == HC_DEVICE_MVS;
  if (listed_by_row) {
    // A failed row listing returns before the first removal.
    if (const int32_t rc = row_members(entry, &members)) return rc;
  } else {
    for (const std::string &name : names)
      if (vc_is_it_a_wcfile(name.data(), static_cast<int32_t>(name.size())) >= 0) members.push_back(name);
  }
  for (const std::string &name : members) {
    const std::string member = path + "/" + name;
    if (pdi->device_vector && pdi->device_vector->remove)
      pdi->device_vector->remove(member.data(), static_cast<int32_t>(member.size()), nullptr, pdi);
  }
  // After a row's removals the directory is read again and the member list emptied, so every file
  // still present counts as another file.
  if (listed_by_row) {
    names.clear();
    if (list_directory(path, &names) != 0) names.clear();
    members.clear();
  }
  int32_t others = 0;
  bool first_other_is_lock = false;
  for (const std::string &name : names) {
    if (std::find(members.begin(), members.end(), name) != members.end()) continue;
    // The post-increment makes this test run for the first other file only. The result is used
    // below only when others == 1, where that file is the sole one left.
    if (others++ == 0) first_other_is_lock = hc_is_it_a_wrk_lck(name.data(), static_cast<int32_t>(name.size())) == 1;
  }
  if (!(flags & kClearRemove)) return 0;
  const bool work = (pdi->flags & PDI_WORK) != 0;
  if (others == 0) {
    if (work) pdi->flags |= PDI_DELETE_AT_END;
    return hc_disk_delete_library(pdi->path, pdi->path_len, 0);
  }
  // Releasing the lock takes its file away, so the directory can then be deleted like an empty
  // one.
  if (work && others == 1 && first_other_is_lock) {
    release_work_lock(path + "/zyn.lck");
    return hc_disk_delete_library(pdi->path, pdi->path_len, 0);
  }
  // With other files left the directory stays; a work library is only marked PDI_DELETE_AT_END,
  // and the call still succeeds.
  if (work) pdi->flags |= PDI_DELETE_AT_END;
  return 0;
}

}  // extern "C"

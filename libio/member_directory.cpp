// Listing the members of a library: the iterator over a library directory
// (wcdopen, wcdread, wcdclos) and the split of a member file name into
// member name, member type and engine.
#include <cstring>

#include "base_pool_calls.h"
#include "current_pool.h"
#include "host/disk_internal.h"
#include "libio_records.h"
#include "libio_services.h"
#include "member_files.h"
#include "options_services.h"
#include "rc_libio.h"
#include "util_names.h"
#include "util_services.h"

namespace {

// Walks a library directory through the device row of its library block and turns file names into
// members. wcdopen has the device open the library and hands out a VC_DIR, which carries the
// device handle, pool and engine from call to call. wcdread takes file names from the device until
// listed_member accepts one, and wcdclos closes the handle and frees the block, so it has to come
// last.
constexpr char kDirTag[8] = {'V', 'C', '_', 'D', 'I', 'R', '\0', '\0'};
// A file name longer than this cannot be a listed member (32 name
// characters, the dot and the longest extension).
constexpr int32_t kLongestListedName = 41;
constexpr int32_t kListingNameRoom = 1024;


// The library name for the substitution values of a refused listing.
void library_values(LibraryNameEntry *entry) {
  // edit_member works on a file block and a listing has none, so a zeroed one carries the library
  // entry to it.
  WCPF scratch{};
  scratch.member_ref.entry = *entry;
  scratch.pdi = entry->pdi;
  MemberRef edited{};
  zyn::libio::edit_member(&scratch, &edited);
  const char empty = 0;
  wrmksub(2, edited.entry.lib_name, uint64_t{8}, &empty, uint64_t{1});
}

// Looks at the file name as stored, so `#tf1` matches and `#TF1` does not.
bool is_temporary_file(const char *name, int32_t length) {
  return length >= 3 && name[0] == '#' && name[1] == 't' && (name[2] == 'o' || name[2] == 'f');
}

}  // namespace

namespace zyn::libio {

bool listed_member(const char *file, int32_t length, int32_t engine, bool keep_case, char *name, int32_t *name_len,
                   char type[8]) {
  // This limit must come first, because hc_breakup_name copies without a bound: 41 file characters
  // leave at most 40 before the separator, which fits the caller's 41 bytes.
  if (length <= 0 || length > kLongestListedName) return false;
  // A file with another engine's extension is refused here, as is one with no known extension
  // (-1).
  if (hc_breakup_name(file, length, name, name_len, type) != engine) return false;
  if (*name_len <= 0 || *name_len > 32) return false;
  if (!keep_case && !vvvalid_lower(name, *name_len, nullptr)) return false;
  if (!keep_case) wzstrup(name, *name_len);
  return true;
}

}  // namespace zyn::libio

extern "C" {

int32_t hc_breakup_name(const char *file, int32_t length, char *name, int32_t *name_length, char *type) {
  if (!file || length <= 0) return -1;
  // The last dot or blank splits the name, so earlier dots belong to the member name: `ab.cd.xyz`
  // has length 9, split 5 and an extension of 3. A leading dot as the only separator gives a name
  // of length 0, which listed_member refuses.
  int32_t split = length - 1;
  while (split >= 0 && file[split] != '.' && file[split] != ' ') --split;
  if (split < 0) return -1;
  const char *ext = file + split + 1;
  const int32_t ext_len = length - split - 1;
  for (int32_t e = 0; e < kLibEngines; ++e) {
    if (hc_ext_length[e] != ext_len) continue;
    for (int32_t t = 0; t < kMemberTypes; ++t) {
      if (memcmp(ext, hc_extensions[e][t], static_cast<size_t>(ext_len)) != 0) continue;
      // Outputs are filled only on a match, and the name gets no ending zero.
      if (name) memcpy(name, file, static_cast<size_t>(split));
      if (name_length) *name_length = split;
      if (type) memcpy(type, hc_memtypes[t], 8);
      return e;
    }
  }
  return -1;
}

int32_t wcdopen(VC_DIR **out, LibraryNameEntry *entry, void **columns) {
  if (!out || !entry || !entry->pdi) return RC_LIB_NULL_CURSOR;
  *out = nullptr;
  VC_PDI *pdi = entry->pdi;
  HcDeviceRow *row = pdi->device_vector;
  if (!row || !row->open_library) return RC_LIB_HOST_FAILURE;
  void *handle = nullptr;
  const int32_t rc = row->open_library(entry, &handle);
  // RC_LIB_RANDOM_LISTING from the device still means an open library; the last return sets that
  // code anew from the engine.
  if (rc != 0 && !rc_same(rc, RC_LIB_RANDOM_LISTING)) {
    if (rc_same(rc, RC_LIB_NOT_ACCESSIBLE)) library_values(entry);
    return rc;
  }
  MemoryPool *pool = zyn::libio::resolved_current_pool();
  auto *dir = pool ? static_cast<VC_DIR *>(allocate_from(pool, sizeof(VC_DIR), WM_ZERO)) : nullptr;
  if (!dir) {
    // The device already has the library open, and without a VC_DIR nobody could close it later.
    if (row->close_library) row->close_library(handle, 0);
    return RC_NOMEM;
  }
  memcpy(dir->tag, kDirTag, sizeof dir->tag);
  dir->pdi = pdi;
  dir->pool = pool;
  dir->handle = handle;
  dir->lib_name_flags = entry->flags;
  dir->device_type = pdi->device_type;
  dir->engine = zyn::libio::engine_of(pdi);
  *out = dir;
  // The block is handed out before the titles are read, so after a failure here the caller still
  // holds it and must call wcdclos.
  if (columns && row->member_titles)
    if (int32_t titles = row->member_titles(dir, columns)) return titles;
  // Engines 0 and 1 answer a nonzero code although the listing is open and usable.
  return dir->engine <= 1 ? RC_LIB_RANDOM_LISTING : 0;
}

int32_t wcdread(VC_DIR *dir, MemberListEntry *entry, char *type, void **columns) {
  if (!dir || !entry || !type) return RC_LIB_NULL_CURSOR;
  // Bytes past `name_len` keep this fill, so the name must be read by its length.
  memset(entry->name, 'X', sizeof entry->name);
  memset(type, ' ', 8);
  HcDeviceRow *row = dir->pdi ? dir->pdi->device_vector : nullptr;
  if (!row || !row->read_library) return RC_LIB_HOST_FAILURE;
  const bool keep_case = dir->lib_name_flags & LNE_KEEP_CASE;
  char file[kListingNameRoom + 1];
  for (;;) {
    int32_t length = 0;
    // Without a listed member, only a nonzero device code leaves the loop.
    if (int32_t rc = row->read_library(dir->handle, file, &length)) return rc;
    char name[kLongestListedName];
    int32_t name_len = 0;
    char member_type[8];
    if (!zyn::libio::listed_member(file, length, dir->engine, keep_case, name, &name_len, member_type)) continue;
    entry->name_len = static_cast<int16_t>(name_len);
    memcpy(entry->name, name, static_cast<size_t>(name_len));
    memcpy(type, member_type, 8);
    if (columns && row->member_data) row->member_data(dir, file, length, columns);
    return is_temporary_file(file, length) ? RC_LIB_TEMPORARY_MEMBER : 0;
  }
}

int32_t wcdclos(VC_DIR *dir, uint32_t flags) {
  if (!dir) return RC_LIB_NULL_CURSOR;
  HcDeviceRow *row = dir->pdi ? dir->pdi->device_vector : nullptr;
  // The device's code is kept for the return; the storage goes either way, so `dir` is unusable
  // even after a failed close.
  const int32_t rc = row && row->close_library ? row->close_library(dir->handle, flags) : 0;
  // The columns go back to the pool that `dir` names, so they are freed before it.
  for (auto *c = static_cast<MemberListColumn *>(dir->columns); c;) {
    MemberListColumn *next = c->chain;
    free_to(dir->pool, c, member_column_bytes(c), 0);
    c = next;
  }
  dir->columns = nullptr;
  dir->tag[0] = ' ';
  free_to(dir->pool, dir, sizeof *dir, 0);
  return rc;
}

}  // extern "C"

// Members on the WebDAV server: delete and rename there, the rename of
// local copies in the cache, and the existence and access tests.
#include <cstring>
#include <string>

#include "libio_host.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "webdav_internal.h"

using namespace zyn::libio::webdav;

namespace {

// Host answers of the access test.
constexpr int32_t kAccessMissing = 2, kAccessDenied = 13, kNotWritable = 4113, kBadKind = 22;
// Kinds are compared as whole values, not tested as bits: a combination such as 12 (read and
// write) falls to the default and answers kBadKind.
constexpr int32_t kExists = 1, kReadable = 4, kWritable = 8, kExecutable = 16;

// The member's file object (get_file, retried), or null.
WebcollFile *file_of(VC_PDI *pdi, const MemberRef &member) {
  // A member without a server name gives null just as a failed lookup does, so callers cannot tell
  // the two apart and answer -1 for both.
  std::string name;
  return server_name(member, pdi, &name) ? file_named(library_of(pdi), name) : nullptr;
}

// The cache path comes with a length, which is used instead of relying on a terminator.
std::string joined(const char *cache, int32_t cache_length, const std::string &name) {
  return std::string(cache, static_cast<size_t>(cache_length)) + "/" + name;
}

}  // namespace

extern "C" {

// The library and the server name are both settled before server_delete is called, so these two
// errors are reported without a delete being tried.
int32_t hc_webdav_delete(MemberRef *member, double datetime) {
  VC_PDI *pdi = member ? member->entry.pdi : nullptr;
  std::string name;
  if (!library_of(pdi)) return RC_LIB_LIBRARY_MISSING;
  if (!server_name(*member, pdi, &name)) return RC_LIB_BAD_NAME;
  return server_delete(pdi, name, *member, datetime);
}

// The new name arrives as a two-byte length in host order followed directly by its characters,
// with no terminator needed.
int32_t hc_webdav_rename_server(MemberRef *member, const void *new_name, double datetime) {
  VC_PDI *pdi = member ? member->entry.pdi : nullptr;
  WebcollLibrary *lib = library_of(pdi);
  if (!lib || !lib->move_file) return RC_LIB_LIBRARY_MISSING;
  if (!new_name) return RC_LIB_BAD_NAME;
  int16_t new_length = 0;
  // Copied out rather than read through a cast, since new_name need not be aligned for an int16_t.
  memcpy(&new_length, new_name, sizeof new_length);
  if (new_length <= 0 || new_length > static_cast<int16_t>(sizeof member->name)) return RC_LIB_BAD_NAME;
  MemberRef renamed = *member;
  // Blanks first, then the new characters: a shorter name such as "ABC" must not keep the tail of
  // the old one. Everything else in the member is copied, so only the name differs when
  // server_name builds the two file names.
  memset(renamed.name, ' ', sizeof renamed.name);
  memcpy(renamed.name, static_cast<const char *>(new_name) + sizeof new_length, static_cast<size_t>(new_length));
  renamed.name_len = new_length;
  std::string old_file, new_file;
  if (!server_name(*member, pdi, &old_file) || !server_name(renamed, pdi, &new_file)) return RC_LIB_BAD_NAME;
  WebcollMoveParams params{};
  // The parameters only point into old_file and new_file, which must stay alive and unchanged
  // until the last try of move_file has ended.
  params.old_name = old_file.c_str();
  params.old_length = static_cast<int64_t>(old_file.size());
  params.new_name = new_file.c_str();
  params.new_length = static_cast<int64_t>(new_file.size());
  params.to_server = to_server();
  params.from_server = from_server();
  params.datetime = datetime;
  // Success and five definite answers satisfy this test. Four of those have a case of their own in
  // the switch and memory shortage is picked out in its default, so a code added here needs a
  // mapping there too.
  const TKStatus rc = (retried([&] { return lib->move_file(lib, &params, pool()); }, [](TKStatus r) {
    return r == 0 || r == TK_E_NOMEM || r == TK_WEBCOLL_FILE_NOT_FOUND ||
           r == TK_WEBCOLL_METHOD_NOT_ALLOWED || r == TK_WEBCOLL_NEW_FILE || r == TK_WEBCOLL_NEW_NAME_ALREADY_EXISTS;
  }));
  switch (rc) {
    case 0: return 0;
    case TK_WEBCOLL_FILE_NOT_FOUND: return RC_LIB_MEMBER_MISSING;
    case TK_WEBCOLL_METHOD_NOT_ALLOWED: return RC_LIB_NOT_A_DIRECTORY;
    case TK_WEBCOLL_NEW_FILE: return RC_LIB_CREATED_LATER;
    case TK_WEBCOLL_NEW_NAME_ALREADY_EXISTS: return RC_LIB_NEW_NAME_TAKEN;
    default: return rc == TK_E_NOMEM ? RC_NOMEM : RC_LIB_HOST_FAILURE;
  }
}

// Only the last component of each path counts; both are placed in the library's cache, whatever
// folder the caller's paths name.
int32_t hc_webdav_rename_local(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length,
                               VC_PDI *pdi) {
  const char *cache = nullptr;
  int32_t cache_length = 0;
  if (hc_webdav_local_cache(pdi, &cache, &cache_length) != 0) return RC_LIB_RENAME_FAILED;
  const std::string from_name = last_component(old_path, old_length), to_name = last_component(new_path, new_length);
  // An empty name would address the cache folder itself and ".." its parent, so neither reaches
  // the disk rename.
  if (from_name.empty() || to_name.empty() || from_name == ".." || to_name == "..") return RC_LIB_RENAME_FAILED;
  const std::string from = joined(cache, cache_length, from_name), to = joined(cache, cache_length, to_name);
  return hc_disk_rename(from.data(), static_cast<int32_t>(from.size()), to.data(), static_cast<int32_t>(to.size()),
                        pdi);
}

// Answers 0 when the file exists, kAccessMissing when the server has none, and -1 when there is no
// file object or its properties cannot be fetched. The size is stored only with 0, and may be left
// out by passing null.
int32_t hc_webdav_exist(VC_PDI *pdi, MemberRef *member, int64_t *size) {
  if (!member) return -1;
  WebcollFile *file = file_of(pdi, *member);
  if (!file) return -1;
  int32_t rc = kAccessMissing;
  if (file->state & WEBCOLL_FILE_EXISTS) {
    // Properties are asked for only when the file exists, and must be fetched before the size is
    // read.
    if (retried([&] { return file->query_properties(file, from_server(), pool()); }) != 0) {
      rc = -1;
    } else {
      if (size) *size = file->properties.size;
      rc = 0;
    }
  }
  // Failures above set rc instead of returning, so that the file object is released on each path
  // that obtained it.
  release_file(file);
  return rc;
}

// Judges by the state and allowed methods already in the file object, without a query of its own.
// Execution is refused for each member.
int32_t hc_webdav_member_access(VC_PDI *pdi, MemberRef *member, int32_t kind) {
  if (!member) return -1;
  WebcollFile *file = file_of(pdi, *member);
  if (!file) return -1;
  int32_t rc = kBadKind;
  switch (kind) {
    case kExists: rc = (file->state & WEBCOLL_FILE_EXISTS) ? 0 : kAccessMissing; break;
    case kReadable: rc = (file->allowed & WEBCOLL_ALLOW_GET) ? 0 : kAccessDenied; break;
    case kExecutable: rc = kAccessDenied; break;
    case kWritable:
      // Either method is enough to count as writable.
      rc = (file->allowed & (WEBCOLL_ALLOW_PUT | WEBCOLL_ALLOW_VERSION_CONTROL)) ? 0 : kNotWritable;
      break;
    default: break;
  }
  release_file(file);
  return rc;
}

}  // extern "C"

// The snapshot dump's files and the task manager's WMSNAP file, until
// external I/O opens, writes and closes files by logical name: the logical
// name (without its trailing blanks) names a host file in the current
// directory, each record is a line of it. A name is a word of letters,
// digits and the national characters; anything else (a "/" above all) is
// refused, so a name can never reach outside that directory.
#include "snapshot_files.h"

#include "extio_host.h"
#include "rc_extio.h"

namespace zyn::boot {
namespace {

bool name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '#' ||
         c == '@' || c == '$';
}

}  // namespace

int32_t snapshot_open(void **file, const char name[8]) {
  int length = 8;
  while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\0')) --length;
  if (length == 0) return RC_XIO_BAD_NAME;
  for (int i = 0; i < length; ++i)
    if (!name_character(name[i])) return RC_XIO_BAD_NAME;
  HostFileHandle *handle = nullptr;
  const int32_t code = hx_disk_open(&handle, name, length, kHxModeOutput, nullptr);
  if (code != 0 || !handle) return code != 0 ? code : RC_XIO_BAD_NAME;
  *file = handle;
  return 0;
}

int32_t snapshot_write(void *file, const char *bytes, int64_t length, int32_t) {
  auto *handle = static_cast<HostFileHandle *>(file);
  int64_t count = 0;
  if (length > 0) {
    if (const int32_t code = hx_disk_write(handle, bytes, length, &count)) return code;
  }
  return hx_disk_write(handle, "\n", 1, &count);
}

int32_t snapshot_close(void *file) { return hx_disk_close(static_cast<HostFileHandle *>(file)); }

}  // namespace zyn::boot

// Backslash escapes of host paths.
#include "host/unescape.h"

#include <cstring>

#include "extio_host.h"
#include "util_services.h"

namespace zyn::extio {

int32_t unescape_path(const char *path, int32_t length, char *out) {
  int32_t o = 0;
  // In a double-byte session a byte of a double-byte character (a second
  // byte of 0x5C, say) is no backslash: the string services are asked
  // about backslash bytes only, which keeps a single-byte path cheap.
  const bool double_byte = length > 0 && memchr(path, '\\', static_cast<size_t>(length)) && vz_double_byte_session();
  auto backslash = [&](int32_t i) {
    return path[i] == '\\' && !(double_byte && vz_byte_class(path, i) == kDoubleByteClass);
  };
  for (int32_t i = 0; i < length; ++i) {
    if (backslash(i) && !(i + 1 < length && backslash(i + 1))) continue;
    out[o++] = path[i];
  }
  out[o] = '\0';
  return o;
}

int32_t escape_path(const char *name, int32_t length, char *out, int32_t capacity) {
  if (!name || length < 0 || !out || capacity < 0) return -1;
  const bool double_byte = memchr(name, '\\', static_cast<size_t>(length)) && vz_double_byte_session();
  auto backslash = [&](int32_t i) {
    return name[i] == '\\' && !(double_byte && vz_byte_class(name, i) == kDoubleByteClass);
  };
  int32_t o = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (o >= capacity) return -1;
    out[o++] = name[i];
    // Each run of backslashes one longer: the unescaping drops one a run.
    if (backslash(i) && !(i + 1 < length && backslash(i + 1))) {
      if (o >= capacity) return -1;
      out[o++] = '\\';
    }
  }
  if (o >= capacity) return -1;
  out[o] = '\0';
  return o;
}

bool host_path(const char *path, int32_t length, char *out) {
  if (!path) return false;
  if (length == -1) {
    size_t n = strnlen(path, kHxPathMax + 1);
    if (n > kHxPathMax) return false;
    length = static_cast<int32_t>(n);
  }
  if (length < 0 || length > kHxPathMax) return false;
  unescape_path(path, length, out);
  return true;
}

}  // namespace zyn::extio

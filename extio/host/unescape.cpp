// Backslash escapes of host paths.
#include "host/unescape.h"

#include <cstring>

#include "extio_host.h"

namespace zyn::extio {

int32_t unescape_path(const char *path, int32_t length, char *out) {
  int32_t o = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (path[i] == '\\' && !(i + 1 < length && path[i + 1] == '\\')) continue;
    out[o++] = path[i];
  }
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

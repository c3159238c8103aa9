// The escaped form of a name the host has, for both file layers.
#include "extio_host.h"
#include "host/unescape.h"

extern "C" int32_t hx_escape_path(const char *name, int32_t length, char *out) {
  const int32_t n = zyn::extio::escape_path(name, length, out, kHxPathMax + 1);
  return n < 0 ? kHxNameTooLong : n;
}

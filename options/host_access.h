// The option services' way to the external-I/O host primitives and the
// supervisor's installation root: through the table the supervisor
// registers (VyHostServices in VyNeighbours). Without the table nothing can
// be expanded, opened or examined, and every call answers a failure.
#pragma once
#include <cerrno>
#include <cstdint>

#include "extio_host.h"
#include "neighbours.h"

namespace zyn::options {

inline const VyHostServices *host_services() { return neighbours().host; }

inline int32_t expand_path(const char *text, int32_t length, char **out, int32_t *out_length, void *task) {
  *out = nullptr;
  *out_length = 0;
  const VyHostServices *h = host_services();
  return h && h->expand_path ? h->expand_path(text, length, out, out_length, task) : -1;
}
inline void expand_path_free(char *expanded, int32_t length, void *task) {
  const VyHostServices *h = host_services();
  if (expanded && h && h->expand_path_free) h->expand_path_free(expanded, length, task);
}
inline int32_t disk_access(const char *path, int32_t length, int32_t kind) {
  const VyHostServices *h = host_services();
  return h && h->disk_access ? h->disk_access(path, length, kind) : ENOSYS;
}
inline int32_t disk_is_dir(const char *path, int32_t length) {
  const VyHostServices *h = host_services();
  return h && h->disk_is_dir ? h->disk_is_dir(path, length) : ENOSYS;
}
inline int32_t disk_is_file(const char *path, int32_t length) {
  const VyHostServices *h = host_services();
  return h && h->disk_is_file ? h->disk_is_file(path, length) : ENOSYS;
}
inline int32_t disk_unique(const char *path, int32_t length, HostFileIdentity *identity) {
  const VyHostServices *h = host_services();
  return h && h->disk_unique ? h->disk_unique(path, length, identity) : -1;
}

// The built-in installation root: the install-time patch area's text
// without its flag character; the shipped root without a supervisor.
const char *builtin_install_root();

}  // namespace zyn::options

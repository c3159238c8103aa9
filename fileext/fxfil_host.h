// The host calls of the file extension that tests need to see fail (the
// host name, the current directory), behind one process-wide table of
// routines. Each answers like the library call it stands for. Tests replace
// entries and restore them.
#pragma once
#include <cstddef>

namespace zyn::fileext {

struct FxfilHostCalls {
  int (*get_host_name)(char *name, size_t size);
  char *(*get_cwd)(char *buffer, size_t size);
};

// The table in force, and the host's own routines.
FxfilHostCalls &fxfil_host();
const FxfilHostCalls &fxfil_host_defaults();

}  // namespace zyn::fileext

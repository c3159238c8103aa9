// The open call under hv_sysopen, replaceable by tests: conditions such as
// a stale network handle cannot be made on demand with real files.
#pragma once

namespace zyn::boot {

using HostOpenCall = int (*)(const char *path, int flags, int mode);

// Installs `call` (null: the host's open) and answers the one it replaces.
HostOpenCall set_host_open_call(HostOpenCall call);

}  // namespace zyn::boot

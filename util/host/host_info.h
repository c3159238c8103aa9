// The host-information vector's view of uname (host_info.cpp).
#pragma once
#include <sys/utsname.h>

#include "util_services.h"

namespace zyn::util {

// Keeps what uname reported in the utility block: machine, system name and
// release cut to 32 bytes (NUL-terminated when shorter), node name and
// version cut to 15 characters and a NUL.
void keep_system_names(VZ_GCB *vz, const struct utsname &u);

// The host's node name (cut to node_size - 1 bytes, NUL-terminated) and
// this process's id, read from the host now.
void host_identity(char *node, size_t node_size, uint32_t *process_id);

}  // namespace zyn::util

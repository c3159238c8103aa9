// The host-information vector's view of uname (host_info.cpp).
#pragma once
#include <sys/utsname.h>

#include "util_services.h"

namespace zyn::util {

// Keeps what uname reported in the utility block: machine, system name and
// release cut to 32 bytes (NUL-terminated when shorter), node name and
// version cut to 15 characters and a NUL.
void keep_system_names(VZ_GCB *vz, const struct utsname &u);

}  // namespace zyn::util

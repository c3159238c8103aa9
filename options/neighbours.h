// The option, output and return-code services' view of their neighbours:
// the services above them through the hooks the supervisor registers
// (options_services.h, VyNeighbours; every entry may be null), and the one
// entry point of their own host layer that no shared header declares.
#pragma once
#include <cstdint>

#include "memory_services.h"
#include "options_services.h"

namespace zyn::options {
const VyNeighbours &neighbours();
}  // namespace zyn::options

extern "C" {

// Host option post-initialiser: in a background session it points the
// console slot at the log writer.
int32_t hyinitad(void);

}  // extern "C"

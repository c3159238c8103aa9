// The host commands' view of the layers above the programs
// (programs_services.h, VpNeighbours): every entry may be null.
#pragma once
#include "programs_services.h"

namespace zyn::programs {
const VpNeighbours &neighbours();
}  // namespace zyn::programs

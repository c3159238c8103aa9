// The utility routines' view of the services above them (util_services.h,
// VzNeighbours): every entry may be null.
#pragma once
#include "util_services.h"

namespace zyn::util {
const VzNeighbours &neighbours();
}  // namespace zyn::util

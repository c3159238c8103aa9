// The sort interface's view of the image manager (util_sort.h,
// VsNeighbours): every entry may be null.
#pragma once
#include "util_sort.h"

namespace zyn::sort {
const VsNeighbours &neighbours();
}  // namespace zyn::sort

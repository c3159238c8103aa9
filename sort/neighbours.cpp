// The image-manager routines the sort interface calls, as the supervisor
// registered them at start-up; empty until then.
#include "neighbours.h"

namespace zyn::sort {
namespace {
VsNeighbours services{};
}  // namespace

const VsNeighbours &neighbours() { return services; }

}  // namespace zyn::sort

extern "C" void vs_set_neighbours(const VsNeighbours *s) { zyn::sort::services = s ? *s : VsNeighbours{}; }

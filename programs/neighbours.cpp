// What the layers above registered for the host commands at start-up; empty
// until then.
#include "neighbours.h"

namespace zyn::programs {
namespace {
VpNeighbours services{};
}  // namespace

const VpNeighbours &neighbours() { return services; }

}  // namespace zyn::programs

extern "C" void vp_set_neighbours(const VpNeighbours *s) { zyn::programs::services = s ? *s : VpNeighbours{}; }

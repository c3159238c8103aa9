// The services of higher layers that the utility routines call, as the
// supervisor registered them at start-up; empty until then.
#include "neighbours.h"

namespace zyn::util {
namespace {
VzNeighbours services{};
}  // namespace

const VzNeighbours &neighbours() { return services; }

}  // namespace zyn::util

extern "C" void vz_set_neighbours(const VzNeighbours *s) { zyn::util::services = s ? *s : VzNeighbours{}; }

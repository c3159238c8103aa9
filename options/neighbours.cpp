// The services of higher layers that the option, output and return-code
// services call, as the supervisor registered them at start-up; empty until
// then.
#include "neighbours.h"

namespace zyn::options {
namespace {
VyNeighbours services{};
}  // namespace

const VyNeighbours &neighbours() { return services; }

}  // namespace zyn::options

extern "C" void vy_set_neighbours(const VyNeighbours *s) { zyn::options::services = s ? *s : VyNeighbours{}; }

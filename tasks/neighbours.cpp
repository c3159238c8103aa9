// What the task manager needs of the layers above it (the shutdown, the
// crash path, the image manager, other services' per-task hooks), reached
// through the table the supervisor registers. Until it does, the shutdown
// entries end the process at once with their code and the rest is skipped.
#include <cstdlib>

#include "vt_internal.h"

namespace zyn::tasks {
namespace {

VtNeighbours services{};

}  // namespace

const VtNeighbours &neighbours() { return services; }

void terminate(int32_t code) {
  if (services.terminate) services.terminate(code);
  _Exit(code);
}

void exit_now(int32_t code) {
  if (services.exit_now) services.exit_now(code);
  _Exit(code);
}

}  // namespace zyn::tasks

extern "C" void vt_set_neighbours(const VtNeighbours *s) { zyn::tasks::services = s ? *s : VtNeighbours{}; }

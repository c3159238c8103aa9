// Stand-in for ZYNKOB, the module of destination 2: its component entry
// installs the vector. Nothing in the supervisor calls into it, so every
// slot answers that the service is not available.
#include "module_standin.h"
#include "rc_common.h"

namespace {

constexpr int kDestination = 2;
constexpr int kSlots = 14;

int32_t not_available(void) { return RC_NOT_AVAILABLE; }

void *g_vector[3 + kSlots];

int32_t enter(void *, void *) {
  for (int s = 0; s < kSlots; ++s) g_vector[3 + s] = reinterpret_cast<void *>(&not_available);
  return hiexprt(kDestination, g_vector, static_cast<PIDB *>(v_global_pidb_anchor));
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNKOB = zyn_component("zynkob  ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNKOB);

// Stand-in for the code generator's outside client modules: ZYNMUL, which
// serves the code-generator interface destination 29 while CODEGEN is off,
// and ZYNVEX at destination 346. What they do lies outside the system; the
// stand-in only shows it was bound and loaded: its component entry exports
// a vector of five slots, each answering 0x8000080B.
#include "module_standin.h"
#include "rc_common.h"

#ifndef ZYN_CLIENT_DESTINATION
#error "the build names the module and its destination"
#endif

namespace {

constexpr int kSlots = 5;

int32_t not_available(void) { return RC_NOT_AVAILABLE; }

void *g_vector[kVectorHeaderWords + kSlots];

int32_t enter(void *, void *) {
  for (int s = 0; s < kSlots; ++s) g_vector[kVectorHeaderWords + s] = reinterpret_cast<void *>(&not_available);
  return hiexprt(ZYN_CLIENT_DESTINATION, g_vector, static_cast<PIDB *>(v_global_pidb_anchor));
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor ZYN_CLIENT_PCN = zyn_component(ZYN_CLIENT_PADDED, &enter, 1);
ZYN_STANDIN_COMPONENTS(ZYN_CLIENT_PCN);

// Stand-in for ZYNLUM, the object subsystem at destination 326: its entry
// installs the vector (slot 25 is the terminator `wobterm`, which the
// shutdown calls) and answers ZYNLUM_ANSWER from the environment, 0 when it
// is not set, so a test can make the start-up's last step fail.
#include "boot_communications.h"
#include "comms_standin.h"
#include "module_standin.h"
#include "rc_common.h"

namespace {

constexpr int kSlots = kObjectTermSlot + 1;

int32_t not_available(void) { return RC_NOT_AVAILABLE; }

int32_t wobterm(void) { return 0; }

void *g_vector[kVectorHeaderWords + kSlots];

int32_t enter(void *, void *) {
  for (int s = 2; s < kSlots; ++s) g_vector[kVectorHeaderWords + s] = reinterpret_cast<void *>(&not_available);
  g_vector[kVectorHeaderWords + kObjectTermSlot] = reinterpret_cast<void *>(&wobterm);
  int32_t rc = hiexprt(kObjectDestination, g_vector, static_cast<PIDB *>(v_global_pidb_anchor));
  if (rc != 0) return rc;
  return standin_env_number("ZYNLUM_ANSWER", 0);
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNLUM = zyn_component("zynlum  ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNLUM);

// Stand-in for ZYNKOB, the module of destination 2: its component entry
// installs the vector. Slot 2 (`wzxdevq`) answers this host's data
// representation and slot 10 (`wzxrdif`) compares two representations;
// every other slot answers that the service is not available.
#include <cstring>

#include "libio_datarep.h"
#include "module_standin.h"
#include "rc_common.h"

namespace {

constexpr int kDestination = 2;
constexpr int kSlots = 14;
constexpr int kSlotWzxdevq = 2;
constexpr int kSlotWzxrdif = 10;

int32_t not_available(void) { return RC_NOT_AVAILABLE; }

// (area out, 0): the 24 bytes of this host's representation.
int32_t wzxdevq(uint8_t *area, int32_t) {
  if (!area) return RC_NOT_AVAILABLE;
  const DataRep native = native_data_rep();
  memcpy(area, native.bytes, sizeof native.bytes);
  return 0;
}

int32_t wzxrdif(const uint8_t *a, const uint8_t *b, const uint8_t *mask) {
  if (!a || !b) return 1;
  return data_reps_differ(a, b, mask);
}

void *g_vector[3 + kSlots];

int32_t enter(void *, void *) {
  for (int s = 0; s < kSlots; ++s) g_vector[3 + s] = reinterpret_cast<void *>(&not_available);
  g_vector[3 + kSlotWzxdevq] = reinterpret_cast<void *>(&wzxdevq);
  g_vector[3 + kSlotWzxrdif] = reinterpret_cast<void *>(&wzxrdif);
  return hiexprt(kDestination, g_vector, static_cast<PIDB *>(v_global_pidb_anchor));
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNKOB = zyn_component("zynkob  ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNKOB);

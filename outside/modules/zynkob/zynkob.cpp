// Stand-in for ZYNKOB, the module of destination 2: its component entry
// installs the vector. Slot 2 (`wzxdevq`) answers this host's data
// representation, slot 10 (`wzxrdif`) compares two representations, and
// the conversion slots 3-6 and 11-13 are conversion.cpp's; every other slot
// answers that the service is not available.
#include <cstring>

#include "conversion.h"

#include "libio_datarep.h"
#include "module_standin.h"
#include "rc_common.h"

namespace {

constexpr int kDestination = 2;
constexpr int kSlots = 14;
constexpr int kSlotWzxdevq = 2;
constexpr int kSlotWzxrdif = 10;
constexpr int kSlotWzxopen = 3, kSlotWzxexec = 4, kSlotWzxclos = 5, kSlotWzxinqt = 6, kSlotWzxncap = 11,
              kSlotWzxv829 = 12, kSlotWzxv928 = 13;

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

StandinVector<kDestination, kSlots> g_vector;

int32_t enter(void *, void *) {
  g_vector.reset();
  g_vector.put(kSlotWzxdevq, &wzxdevq);
  g_vector.put(kSlotWzxrdif, &wzxrdif);
  g_vector.put(kSlotWzxopen, &zynkob::wzxopen);
  g_vector.put(kSlotWzxexec, &zynkob::wzxexec);
  g_vector.put(kSlotWzxclos, &zynkob::wzxclos);
  g_vector.put(kSlotWzxinqt, &zynkob::wzxinqt);
  g_vector.put(kSlotWzxncap, &zynkob::wzxncap);
  g_vector.put(kSlotWzxv829, &zynkob::wzxv829);
  g_vector.put(kSlotWzxv928, &zynkob::wzxv928);
  return g_vector.publish();
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNKOB = zyn_component("zynkob  ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNKOB);

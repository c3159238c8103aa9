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

// Slot 1, run when the image is unloaded: the destination goes back to the
// demand loader, so no call reaches the vector once the module is unmapped.
int32_t terminate(void) { return wideprt(kDestination); }

void *g_vector[3 + kSlots];

int32_t enter(void *, void *) {
  for (int s = 0; s < kSlots; ++s) g_vector[3 + s] = reinterpret_cast<void *>(&not_available);
  g_vector[3 + 1] = reinterpret_cast<void *>(&terminate);
  g_vector[3 + kSlotWzxdevq] = reinterpret_cast<void *>(&wzxdevq);
  g_vector[3 + kSlotWzxrdif] = reinterpret_cast<void *>(&wzxrdif);
  g_vector[3 + kSlotWzxopen] = reinterpret_cast<void *>(&zynkob::wzxopen);
  g_vector[3 + kSlotWzxexec] = reinterpret_cast<void *>(&zynkob::wzxexec);
  g_vector[3 + kSlotWzxclos] = reinterpret_cast<void *>(&zynkob::wzxclos);
  g_vector[3 + kSlotWzxinqt] = reinterpret_cast<void *>(&zynkob::wzxinqt);
  g_vector[3 + kSlotWzxncap] = reinterpret_cast<void *>(&zynkob::wzxncap);
  g_vector[3 + kSlotWzxv829] = reinterpret_cast<void *>(&zynkob::wzxv829);
  g_vector[3 + kSlotWzxv928] = reinterpret_cast<void *>(&zynkob::wzxv928);
  return hiexprt(kDestination, g_vector, static_cast<PIDB *>(v_global_pidb_anchor));
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNKOB = zyn_component("zynkob  ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNKOB);

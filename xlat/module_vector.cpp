// The module zynxlat: its component entry, which publishes the routine
// vector wztxtbl as destination 21, and the slot that withdraws it again.
// This build converts (UTF-8, SCSU, the multi-byte pairs) and names
// encodings; the slots not built here answer "not available" rather than
// leaving a null word a caller could jump through.
#include "boot_gcb.h"
#include "boot_images.h"
#include "boot_module_entry.h"
#include "rc_common.h"
#include "xlat_converters.h"

namespace {

constexpr int64_t kDestination = 21;
constexpr int kHeaderWords = 3;
constexpr int kSlots = 30;

int32_t not_built(void) { return RC_NOT_AVAILABLE; }

template <class F>
void *word(F *routine) {
  return reinterpret_cast<void *>(routine);
}

}  // namespace

extern "C" {

// Words 0 to 2 are the vector header; slot s is word s + 3. Slots 0 and 2
// are empty for good.
__attribute__((visibility("default"))) void *wztxtbl[kHeaderWords + kSlots] = {};

int32_t vztxterm(void) { return wideprt(kDestination); }

int32_t zynxlat(void *, void *) {
  for (int s = 0; s < kSlots; ++s) wztxtbl[kHeaderWords + s] = word(&not_built);
  wztxtbl[kHeaderWords + 0] = nullptr;
  wztxtbl[kHeaderWords + 2] = nullptr;
  wztxtbl[kHeaderWords + 1] = word(&vztxterm);
  wztxtbl[kHeaderWords + 3] = word(&vztxutf);
  wztxtbl[kHeaderWords + 7] = word(&wztxcnm);
  wztxtbl[kHeaderWords + 14] = word(&vztxcvt);
  wztxtbl[kHeaderWords + 21] = word(&vztxute);
  wztxtbl[kHeaderWords + 22] = word(&vztxucs);
  wztxtbl[kHeaderWords + 23] = word(&vztxutf);
  return hiexprt(kDestination, wztxtbl, static_cast<PIDB *>(v_global_pidb_anchor));
}

}  // extern "C"

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNXLAT =
    zyn_component("zynxlat ", reinterpret_cast<ComponentEntry>(reinterpret_cast<void *>(&zynxlat)), 1);
extern "C" void *const mcn_pcns[] = {const_cast<ComponentDescriptor *>(&pcn_ZYNXLAT), nullptr};

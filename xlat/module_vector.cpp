// The module zynxlat: its component entry, which publishes the routine
// vector wztxtbl as destination 21, and the slot that withdraws it again.
// Only slots 0 and 2 are empty.
#include "base_gcb.h"
#include "boot_images.h"
#include "boot_module_entry.h"
#include "rc_common.h"
#include "xlat_converters.h"

namespace {

constexpr int64_t kDestination = 21;
constexpr int kHeaderWords = 3;
constexpr int kSlots = 30;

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
  // The slot order is the interface every caller is built against.
  void *const slots[kSlots] = {
      nullptr,         word(&vztxterm), nullptr,         word(&vztxutf),  word(&wztxlocl), word(&wztxc2wc),
      word(&wztxcei),  word(&wztxcnm),  word(&wztxgcei), word(&wztxgmsc), word(&wztxtyp),  word(&wztxw2c),
      word(&wztxw2s4), word(&wztxxref), word(&vztxcvt),  word(&vztxcvj),  word(&vztxcvk),  word(&vztxcvy),
      word(&vztxcvz),  word(&wztxl2e),  word(&wztxl2c),  word(&vztxute),  word(&vztxucs),  word(&vztxutf),
      word(&wztxc2ug), word(&wztxc2db), word(&wztxdsty), word(&wztxdkm),  word(&wztxprtu), word(&wztxgln)};
  for (int s = 0; s < kSlots; ++s) wztxtbl[kHeaderWords + s] = slots[s];
  return hiexprt(kDestination, wztxtbl, static_cast<PIDB *>(v_global_pidb_anchor));
}

}  // extern "C"

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNXLAT =
    zyn_component("zynxlat ", reinterpret_cast<ComponentEntry>(reinterpret_cast<void *>(&zynxlat)), 1);
extern "C" void *const mcn_pcns[] = {const_cast<ComponentDescriptor *>(&pcn_ZYNXLAT), nullptr};

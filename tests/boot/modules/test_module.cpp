// A small module for the image manager's tests, built several times with
// different definitions: one or two components (TM_A_*, TM_B_*), each
// installing a vector at its destination when entered, and an information
// block that is the library's, has a wrong magic, or lacks the component
// flag (TM_INFO). Slot 2 of a component's vector answers the module's
// counters, so tests see what the image manager did without looking a
// symbol up. No C++ run-time state, so that dlclose really unmaps it.
#include "boot_module_entry.h"
#include "module_counters.h"

namespace {

ModuleCounters counters;

ModuleCounters *read_counters() {
  counters.gcb = v_global_gcb_anchor;
  counters.pidb = v_global_pidb_anchor;
  counters.tk_handle = Exported_TKHandle;
  return &counters;
}

void end_a();
void *vector_a[kVectorHeaderWords + 3] = {nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void *>(&end_a),
                                          reinterpret_cast<void *>(&read_counters)};
void end_a() {
  ++counters.terminations;
  wideprt(TM_A_DEST);
}
int32_t entry_a(void *, void *) {
  ++counters.entries;
  return hiexprt(TM_A_DEST, vector_a, static_cast<PIDB *>(v_global_pidb_anchor));
}

#ifdef TM_B_NAME
void end_b();
void *vector_b[kVectorHeaderWords + 3] = {nullptr, nullptr, nullptr, nullptr, reinterpret_cast<void *>(&end_b),
                                          reinterpret_cast<void *>(&read_counters)};
void end_b() {
  ++counters.terminations;
  wideprt(TM_B_DEST);
}
int32_t entry_b(void *, void *) {
  ++counters.entries;
  return hiexprt(TM_B_DEST, vector_b, static_cast<PIDB *>(v_global_pidb_anchor));
}
#endif

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor TM_PCN_A = zyn_component(TM_A_NAME, &entry_a, TM_A_TYPE, TM_A_FLAGS);
#ifdef TM_B_NAME
ZYN_MODULE_EXPORT const ComponentDescriptor TM_PCN_B = zyn_component(TM_B_NAME, &entry_b, 1);
#endif

extern "C" void *const mcn_pcns[] = {const_cast<ComponentDescriptor *>(&TM_PCN_A),
#ifdef TM_B_NAME
                                     const_cast<ComponentDescriptor *>(&TM_PCN_B),
#endif
                                     nullptr};

#if TM_INFO != 0
// A block the loader must refuse: a wrong magic (1) or no component flag (2).
ZYN_MODULE_EXPORT const ImageInfoBlock vi_mcn = {"ZYN_Image_Information=",
                                                 TM_INFO == 1 ? kImageMagic + 1 : kImageMagic,
                                                 TM_INFO == 2 ? 0 : IMAGE_INFO_COMPONENTS,
                                                 "9.4",
                                                 "",
                                                 "",
                                                 mcn_pcns,
                                                 nullptr,
                                                 "001"};
#endif

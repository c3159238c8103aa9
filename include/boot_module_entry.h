// The module side of binding a loadable module: what the image manager
// looks up by name in every module it loads. The module entry library
// (zyn_module_entry, linked by every module beside the stub library) holds
// mcn_main, himodcn and a default image information block vi_mcn; each
// module defines its component list mcn_pcns and one component descriptor
// pcn_<MODULE> per component, with ZYN_COMPONENT and ZYN_COMPONENT_LIST.
//
// A module that defines vi_mcn itself keeps its own: the library's block
// lives in an archive member of its own that the linker then leaves out.
#pragma once
#include "boot_images.h"

// Symbols a module exports: only these protocol entries.
#define ZYN_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
// mcn_main fills the module's own (hidden) v_global_gcb_anchor,
// v_global_pidb_anchor (base_gcb.h) and Exported_TKHandle (qkrn.h).

// The module's null-ended list of its component descriptors.
extern void *const mcn_pcns[];
// The information block mcn_main answers.
extern const ImageInfoBlock vi_mcn;

void *mcn_main(GCB *gcb, PIDB *image);
void *himodcn(void *argument);
}

// Defaults of a module's component descriptor.
constexpr int64_t kModuleStackSize = -65536;
constexpr int64_t kModuleAttribute = 1024;
constexpr int64_t kModuleFixedNumber = 9683;
constexpr int64_t kModuleInterruptWait = 15;

// A component descriptor with the modules' defaults: entry name (8
// characters, lower case, blank padded), entry routine, component type, flags
// and the task flag source word.
constexpr ComponentDescriptor zyn_component(const char (&entry_name)[9], ComponentEntry entry, int64_t type,
                                            uint64_t flags = 0, uint64_t task_flag_source = 0) {
  ComponentDescriptor c{};
  c.stack_size = kModuleStackSize;
  c.attribute_a = kModuleAttribute;
  c.attribute_b = kModuleAttribute;
  for (int i = 0; i < 8; ++i) c.entry_name[i] = entry_name[i];
  c.flags = flags;
  c.entry = entry;
  c.type = type;
  c.attribute_c = kModuleFixedNumber;
  c.task_flag_source = task_flag_source;
  c.interrupt_wait = kModuleInterruptWait;
  return c;
}

// The module zynrlnk: its component descriptor names the access method's
// entry, which the communications manager calls with its parameter block.
#include "access_method.h"
#include "boot_module_entry.h"

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNRLNK =
    zyn_component("zynrlnk ", reinterpret_cast<ComponentEntry>(reinterpret_cast<void *>(&zynrlnk)), 1);
extern "C" void *const mcn_pcns[] = {const_cast<ComponentDescriptor *>(&pcn_ZYNRLNK), nullptr};

// What the outside-module stand-ins share: the module protocol (mcn_main
// from the module entry library, their component list and descriptors)
// and the image manager's export of a routine vector, reached through a stub.
#pragma once
#include "base_gcb.h"
#include "boot_images.h"
#include "boot_module_entry.h"

// The component list of a module with one component, the descriptor `pcn`.
#define ZYN_STANDIN_COMPONENTS(pcn) extern "C" void *const mcn_pcns[] = {const_cast<ComponentDescriptor *>(&pcn), nullptr}

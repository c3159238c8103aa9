// Stand-in for the sort-interface module ZYNBRISK: its entry fills in the
// shared routines that sort through the system's sort program.
#include "module_standin.h"
#include "sort_standin.h"

namespace {

int32_t enter(void *request, void *) {
  return standin::enter_sort_module(static_cast<SortRequest *>(request), "ZYNBRISK: host sort through the system sort program");
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNBRISK = zyn_component("zynbrisk", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNBRISK);

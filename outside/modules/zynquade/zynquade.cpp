// Stand-in for the sort-interface module ZYNQUADE: its entry fills in the
// shared routines that sort through the system's sort program.
#include "module_standin.h"
#include "sort_standin.h"

namespace {

int32_t enter(void *request, void *) {
  return standin::enter_sort_module(static_cast<SortRequest *>(request), "ZYNQUADE: host sort through the system sort program");
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNQUADE = zyn_component("zynquade", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNQUADE);

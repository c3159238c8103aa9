// The module entry routine every loadable module carries: the image manager
// finds mcn_main by name right after opening the module and calls it once
// per load, so that the module's code reaches the supervisor's control
// block, its own image descriptor and the threaded kernel through globals
// of its own, without linking against the supervisor.
#include "boot_module_entry.h"
#include "qkrn.h"

// The host hook of module binding: nothing to do on this host.
extern "C" void *himodcn(void *argument) { return argument; }

ZYN_MODULE_EXPORT void *mcn_main(GCB *gcb, PIDB *image) {
  v_global_gcb_anchor = gcb;
  v_global_pidb_anchor = image;
  himodcn(gcb);
  Exported_TKHandle = gcb ? gcb->tk_handle : nullptr;
  return const_cast<ImageInfoBlock *>(&vi_mcn);
}

// The two entries of lxloc.so the kernel finds by name: tkextent, which
// hands over the kernel handle, and the create entry lxloc (extension.cpp).
// The kernel helpers' own tkextent is built hidden, so the shared object
// defines the exported one here, with the deliverable's Exported_TKHandle.
#include "kernelhelp.h"

extern "C" {

TKHandle *Exported_TKHandle = nullptr;

QKRN_EXPORT void tkextent(TKHandle *h) { Exported_TKHandle = h; }

}  // extern "C"

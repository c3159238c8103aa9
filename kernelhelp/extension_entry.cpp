// The kernel handle of this deliverable and the entry through which the
// kernel (or the boot) hands it over.
#include "kernelhelp.h"

extern "C" {

TKHandle *Exported_TKHandle = nullptr;

void tkextent(TKHandle *h) { Exported_TKHandle = h; }
}

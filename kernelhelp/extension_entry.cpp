// The entry through which the kernel (or the supervisor's boot) hands over
// the kernel handle. tkextent is the one routine of this library with
// default visibility: the kernel finds it by name in every extension, so a
// shared object that links this library exports it without a definition of
// its own. Exported_TKHandle (base library) stays hidden, so each
// deliverable keeps its own.
#include "kernelhelp.h"

extern "C" {

QKRN_EXPORT void tkextent(TKHandle *h) { Exported_TKHandle = h; }
}

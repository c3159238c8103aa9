// The kernel handle of this deliverable, set through tkextent (kernel
// helpers). In a file of its own so that a kernel extension, which needs
// only this anchor, does not take the control-block anchors with it.
#include "qkrn.h"

extern "C" {
TKHandle *Exported_TKHandle = nullptr;
}

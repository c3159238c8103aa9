// The anchors of the global control block and of the process information
// block. Every program and loadable module that links the base library keeps
// its own pair (hidden); the supervisor's boot publishes them.
#include "base_gcb.h"

extern "C" {
GCB *v_global_gcb_anchor = nullptr;
void *v_global_pidb_anchor = nullptr;
}

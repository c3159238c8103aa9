// The anchors of a stand-in module: its own copies, as every module keeps.
#include "module_standin.h"

extern "C" {
GCB *v_global_gcb_anchor = nullptr;
void *v_global_pidb_anchor = nullptr;

void standin_attach(GCB *gcb, void *pidb) {
  v_global_gcb_anchor = gcb;
  v_global_pidb_anchor = pidb;
}
}

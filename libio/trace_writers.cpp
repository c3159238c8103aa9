// The trace writer the supervisor installs for library I/O; its resource
// trace goes through external I/O's hook table.
#include "extio_hooks.h"
#include "libio_internal.h"
#include "libio_services.h"

namespace {
VcDeveloperTraceFn g_developer = nullptr;
}  // namespace

extern "C" void vc_swap_trace_writers(VcTraceWriters *writers) {
  if (!writers) return;
  const VcTraceWriters before{g_developer};
  g_developer = writers->developer;
  *writers = before;
}

namespace zyn::libio {

bool resource_trace_on() { return vx_resource_trace_on(); }

void resource_trace(int32_t kind, const char *first, const char *second) { vx_resource_trace(kind, first, second); }

DeveloperTraceFn developer_trace() { return g_developer; }

}  // namespace zyn::libio

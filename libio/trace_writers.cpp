// The trace writers the supervisor installs for library I/O.
#include "libio_internal.h"
#include "libio_services.h"

namespace {
VcDeveloperTraceFn g_developer = nullptr;
VcResourceTraceFn g_resource = nullptr;
VcTraceOnFn g_resource_on = nullptr;
}  // namespace

extern "C" void vc_swap_trace_writers(VcTraceWriters *writers) {
  if (!writers) return;
  const VcTraceWriters before{g_developer, g_resource, g_resource_on};
  g_developer = writers->developer;
  g_resource = writers->resource;
  g_resource_on = writers->resource_on;
  *writers = before;
}

namespace zyn::libio {

bool resource_trace_on() { return g_resource && g_resource_on && g_resource_on() != 0; }

void resource_trace(int32_t kind, const char *first, const char *second) {
  if (resource_trace_on()) g_resource(kind, first, second);
}

DeveloperTraceFn developer_trace() { return g_developer; }

}  // namespace zyn::libio

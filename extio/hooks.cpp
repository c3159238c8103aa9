// The table of calls into the supervisor (see extio_hooks.h).
#include "extio_hooks.h"

#include "base_gcb.h"
#include "base_vagc.h"

namespace {

XioHooks g_hooks{};

}  // namespace

extern "C" {

XioHooks vx_set_hooks(const XioHooks *hooks) {
  const XioHooks before = g_hooks;
  g_hooks = hooks ? *hooks : XioHooks{};
  return before;
}

XioShortageFn vx_set_shortage_handler(XioShortageFn handler) {
  const XioShortageFn before = g_hooks.shortage;
  g_hooks.shortage = handler;
  return before;
}

int32_t vx_shortage(int32_t kinds, int32_t selection, XioRetryFn retry, void *arg) {
  if (g_hooks.shortage) return g_hooks.shortage(kinds, selection, retry, arg);
  return retry ? retry(arg) : 0;
}

// The supervisor block's trace word is read before every event, as the
// supervisor's own reporters do: the trace may start or stop at any time.
bool vx_resource_trace_on(void) {
  const GCB *g = v_global_gcb_anchor;
  const VAGC *v = g ? g->vagc : nullptr;
  return g_hooks.resource_trace && v && v->rtrace_state != 0;
}

void vx_resource_trace(int32_t kind, const char *first, const char *second) {
  if (first && vx_resource_trace_on()) g_hooks.resource_trace(kind, first, second);
}

}  // extern "C"

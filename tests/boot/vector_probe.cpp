// The probe module (see vector_probe.h). It knows nothing of the supervisor
// but the GCB address handed to it; every call it makes goes through a stub.
#include "vector_probe.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
// The module's own anchor, which its stubs read.
GCB *v_global_gcb_anchor = nullptr;

// Routines reached through stubs: the stub library's and the probe's own.
int64_t wxopen(int64_t a, double b);
int64_t braedec(int64_t a);  // destination 507, slot 34: offsets past a short displacement
int64_t probe_args(int64_t i1, int64_t i2, int64_t i3, int64_t i4, int64_t i5, int64_t i6, int64_t i7, int64_t i8,
                   double d1, double d2, double d3, double d4, double d5, double d6, double d7, double d8,
                   int64_t s1, int64_t s2, int64_t s3, int64_t s4);
double probe_varargs(int32_t count, ...);
int64_t probe_unbound(int64_t a);
int64_t probe_high(int64_t a);
}

using namespace probe;

PROBE_EXPORT void probe_attach(GCB *gcb) { v_global_gcb_anchor = gcb; }

PROBE_EXPORT int64_t probe_call_wxopen(int64_t a, double b) { return wxopen(a, b); }

PROBE_EXPORT int64_t probe_call_braedec(int64_t a) { return braedec(a); }

PROBE_EXPORT int64_t probe_call_args(void) {
  return probe_args(kInt[0], kInt[1], kInt[2], kInt[3], kInt[4], kInt[5], kInt[6], kInt[7], kDouble[0], kDouble[1],
                    kDouble[2], kDouble[3], kDouble[4], kDouble[5], kDouble[6], kDouble[7], kStack[0], kStack[1],
                    kStack[2], kStack[3]);
}

PROBE_EXPORT double probe_call_varargs(void) {
  return probe_varargs(kVarargCount, kInt[0], kDouble[0], kInt[1], kDouble[1], kInt[2], kDouble[2], kInt[3],
                       kDouble[3], kInt[4], kDouble[4], kInt[5], kDouble[5]);
}

PROBE_EXPORT int64_t probe_call_unbound(void) { return probe_unbound(7); }

PROBE_EXPORT int64_t probe_call_high(void) { return probe_high(8); }

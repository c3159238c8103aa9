// The probe module: a shared object that calls through vector-call stubs as
// every module does (its own hidden anchor, the stub library, stubs of test
// destinations made with the stub macro). The values it passes and the
// destinations and slots its stubs use, shared with the tests that load it.
#pragma once
#include <cstdint>

struct GCB;

namespace probe {

// Destinations of the probe's own stubs.
constexpr int kServedDestination = 30;   // bound to a named sub-image
constexpr int kArgsSlot = 2;             // probe_args
constexpr int kVarargsSlot = 3;          // probe_varargs
constexpr int kUnboundDestination = 300; // probe_unbound, slot 5: never bound
constexpr int kHighDestination = 31;     // probe_high, slot 400: past the demand-load vector's slots

// probe_args(i1..i8, d1..d8, s1..s4): integer i, double d, stack s.
constexpr int64_t kInt[8] = {1, -2, 0x7FFFFFFFFFFFFFFF, INT64_MIN, 5, 6, -7, 0x0102030405060708};
constexpr double kDouble[8] = {0.5, -1.25, 1e300, -0.0, 3.0, 4.75, 1e-300, 8.125};
constexpr int64_t kStack[4] = {91, -92, 93, 0x5A5A5A5A5A5A5A5A};
// probe_varargs(count, then alternating int64 and double).
constexpr int kVarargCount = 12;

using AttachFn = void (*)(GCB *gcb);
using CallWxopenFn = int64_t (*)(int64_t a, double b);
using CallArgsFn = int64_t (*)(void);
using CallOneFn = int64_t (*)(int64_t a);
using CallVarargsFn = double (*)(void);
using CallUnboundFn = int64_t (*)(void);

}  // namespace probe

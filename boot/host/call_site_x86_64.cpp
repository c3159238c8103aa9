// x86_64: a return address follows the call instruction, so the byte before
// it lies inside the call (and on the call's source line).
#include "../trace_internal.h"

namespace zyn::boot {

uintptr_t call_site_of(uintptr_t return_address) { return return_address - 1; }

}  // namespace zyn::boot

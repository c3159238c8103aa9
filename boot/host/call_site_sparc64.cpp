// SPARC: the saved %i7 the stack walker gives for a frame is the address of
// the call instruction itself.
#include "../trace_internal.h"

namespace zyn::boot {

uintptr_t call_site_of(uintptr_t return_address) { return return_address; }

}  // namespace zyn::boot

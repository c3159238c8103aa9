// Compiled, not run, by the tree_return_code_* tests: a code whose written
// value disagrees with its set or number must not compile; the same
// definition with the right number must. Every return-code header is
// included so that a name defined twice also stops the compilation.
#include "rc_common.h"
#include "rc_image.h"
#include "rc_kernel.h"
#include "rc_memory.h"
#include "rc_nls.h"
#include "rc_options.h"
#include "rc_security.h"
#include "rc_supervisor.h"
#include "rc_util.h"

#ifdef PROBE_MISMATCH
constexpr rc_t PROBE = rc_code(0x80000803u, 1, 4);
#else
constexpr rc_t PROBE = rc_code(0x80000803u, 1, 3);
#endif
static_assert(PROBE == RC_NOMEM);

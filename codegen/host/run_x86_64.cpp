// Running a bound stream on a processor that is not SPARC: the code cannot
// run here, so the run is refused and nothing is called.
#include "rc_common.h"
#include "run_stream.h"

namespace zyn::codegen {

int32_t run_entry(codeparm *, int32_t *result) {
  *result = 0;
  return RC_NOT_AVAILABLE;
}

}  // namespace zyn::codegen

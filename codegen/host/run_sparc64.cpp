// Running a bound stream where its code can run: call its entry.
#include "run_stream.h"

namespace zyn::codegen {

int32_t run_entry(codeparm *handle, int32_t *result) {
  *result = handle->entry(handle);
  return 0;
}

}  // namespace zyn::codegen

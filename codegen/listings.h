// The code generator's debugging listings in the owner's log: each icode
// instruction as it is generated, the data segments of a bound stream, and
// the statistics printed when a stream is closed.
#pragma once
#include <cstdint>

#include "context.h"

extern "C" {

// One row of the per-operation statistics (48 bytes, 87 rows).
struct WgStatRow {
  int32_t count;       // instructions generated
  int32_t bytes;       // code bytes emitted for them
  int32_t largest;
  int32_t smallest;    // smallest non-zero size; 0 while none
  int32_t executions;
  int32_t reserved20;
  int64_t time;        // clock ticks, 75 to a microsecond
  int64_t counter1;
  int64_t counter2;
};
static_assert(sizeof(WgStatRow) == 48);

void vvgdmpicode(void *owner, int64_t number, const Icode *instruction);
int32_t vgprseg(WgContext *context);
void vgcstat(WgContext *context);

}  // extern "C"

namespace zyn::codegen {

// The listing's name of a type code ("?" for a code that names none).
const char *type_name(int32_t type);

// Counts one generated instruction of `operation` that took `bytes` into
// the statistics rows (SIZE).
void count_size(WgContext *context, uint32_t operation, int32_t bytes);

}  // namespace zyn::codegen

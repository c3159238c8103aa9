// What the code-stream calls share inside the code generator.
#pragma once
#include "context.h"

extern "C" {
// The default exception callback: answers -1.
int64_t vvgdefexcept(int64_t kind, double *info, void *address, void **target, int64_t statement,
                     int64_t user_data);
// The main loop: generates the code of every icode instruction: 0, a code
// of the icode reader, RC_NOMEM when code space runs out, RC_CG_OPERAND for
// an operand that cannot be described, RC_CG_NO_REGISTER.
int32_t vvgcodegen(WgContext *context);
// Prepares the generator's state of the context for a generation.
void hgcginit(WgContext *context);
}

namespace zyn::codegen {
// The start of the stream's data area (after the statement table).
uint8_t *data_area(WgContext *context);
}  // namespace zyn::codegen

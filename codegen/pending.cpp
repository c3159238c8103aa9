// Code-generator entry points the start-up already calls; listed in
// include/pending.h until the code generator is built.
#include "codegen_services.h"

extern "C" {
int32_t vginit(void) { return 0; }
int32_t vgterm(void) { return 0; }
}

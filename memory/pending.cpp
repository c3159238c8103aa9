// Memory-manager entry points the start-up already calls; listed in
// include/pending.h until the memory manager is built.
#include "memory_services.h"

extern "C" {
int32_t vminitbc(void) { return 0; }
int32_t vminit(void) { return 0; }
int32_t vminitad(void) { return 0; }
int32_t vmterm(void) { return 0; }
}

// Utility-service entry points the start-up already calls; listed in
// include/pending.h until the utility services are built.
#include "util_services.h"

extern "C" {
int32_t vzinitbc(void) { return 0; }
int32_t vzinit(void) { return 0; }
int32_t vzterm(void) { return 0; }
int32_t wztxfree(void) { return 0; }
}

// External-I/O entry points the start-up already calls; listed in
// include/pending.h until external file I/O is built.
#include "extio_services.h"

extern "C" {
int32_t vxinitbc(void) { return 0; }
int32_t hxinitbc(void) { return 0; }
int32_t hxtinit(void *) { return 0; }
int32_t hxinit(void) { return 0; }
int32_t vxinit(void) { return 0; }
int32_t hxinit2(void) { return 0; }
int32_t vxterm(void) { return 0; }
}

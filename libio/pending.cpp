// Library-I/O entry points the start-up already calls; listed in
// include/pending.h until library and member I/O is built.
#include "libio_services.h"

extern "C" {
int32_t vcinitbc(void) { return 0; }
int32_t vcinit(void) { return 0; }
int32_t vcterm(void) { return 0; }
// No member-name edit routine is kept yet.
int32_t vcsxrtn(void *) { return 0; }
}

// Option routines of this subsystem named by the option tables: until the
// options they serve are built they accept every value and change nothing.
#include "options_services.h"

extern "C" {
int32_t vc_blksize(WYR_CALLBACK *) { return 0; }
int32_t vc_failtype(WYR_CALLBACK *) { return 0; }
int32_t vc_seqengine(WYR_CALLBACK *) { return 0; }
int32_t vc_setbufferpools(WYR_CALLBACK *) { return 0; }
int32_t vc_wcdebug(WYR_CALLBACK *) { return 0; }
}

// Library I/O keeps nothing per task yet.
extern "C" {
int32_t vctinit(void *) { return 0; }
int32_t vctterm(void *) { return 0; }
int32_t vcrterm(void *) { return 0; }
}

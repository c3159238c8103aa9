// Regenerate: python3 tools/gen_routine_vectors.py
// Made from boot/stubs/vector_slots.txt; do not edit.
// Routines of this subsystem that the routine vectors name but that are
// not built yet: each answers RC_NOT_AVAILABLE whatever it is passed.
// Listed in include/pending.h; building one removes it here.
#include "rc_common.h"

extern "C" {
int32_t hzasyncw(void) { return RC_NOT_AVAILABLE; }
int32_t hzcwlog(void) { return RC_NOT_AVAILABLE; }
int32_t hzexec(void) { return RC_NOT_AVAILABLE; }
int32_t hzfrcgt(void) { return RC_NOT_AVAILABLE; }
int32_t hzkill(void) { return RC_NOT_AVAILABLE; }
int32_t hzpdstg(void) { return RC_NOT_AVAILABLE; }
int32_t hzwait(void) { return RC_NOT_AVAILABLE; }
int32_t wzasyncw(void) { return RC_NOT_AVAILABLE; }
int32_t wzexec(void) { return RC_NOT_AVAILABLE; }
int32_t wzfrabgt(void) { return RC_NOT_AVAILABLE; }
int32_t wzfrcgt(void) { return RC_NOT_AVAILABLE; }
int32_t wzgttskl(void) { return RC_NOT_AVAILABLE; }
int32_t wzhstcm(void) { return RC_NOT_AVAILABLE; }
int32_t wzkill(void) { return RC_NOT_AVAILABLE; }
int32_t wzkilpid(void) { return RC_NOT_AVAILABLE; }
int32_t wzlstsk(void) { return RC_NOT_AVAILABLE; }
int32_t wzosval(void) { return RC_NOT_AVAILABLE; }
int32_t wztrans(void) { return RC_NOT_AVAILABLE; }
int32_t wztrcmpl(void) { return RC_NOT_AVAILABLE; }
int32_t wzwtfor(void) { return RC_NOT_AVAILABLE; }
}

// Regenerate: python3 tools/gen_routine_vectors.py
// Made from boot/stubs/vector_slots.txt; do not edit.
// Routines of this subsystem that the routine vectors name but that are
// not built yet: each answers RC_NOT_AVAILABLE whatever it is passed.
// Listed in include/pending.h; building one removes it here.
#include "rc_common.h"

extern "C" {
int32_t hxfpath(void) { return RC_NOT_AVAILABLE; }
int32_t wxaminq(void) { return RC_NOT_AVAILABLE; }
int32_t wxamvec(void) { return RC_NOT_AVAILABLE; }
int32_t wxb2pos(void) { return RC_NOT_AVAILABLE; }
int32_t wxclose(void) { return RC_NOT_AVAILABLE; }
int32_t wxcopy(void) { return RC_NOT_AVAILABLE; }
int32_t wxdelet(void) { return RC_NOT_AVAILABLE; }
int32_t wxdinfr(void) { return RC_NOT_AVAILABLE; }
int32_t wxdinfs(void) { return RC_NOT_AVAILABLE; }
int32_t wxdlist(void) { return RC_NOT_AVAILABLE; }
int32_t wxdlstr(void) { return RC_NOT_AVAILABLE; }
int32_t wxdnext(void) { return RC_NOT_AVAILABLE; }
int32_t wxflush(void) { return RC_NOT_AVAILABLE; }
int32_t wxhb2pb(void) { return RC_NOT_AVAILABLE; }
int32_t wxhbfr(void) { return RC_NOT_AVAILABLE; }
int32_t wxinfsr(void) { return RC_NOT_AVAILABLE; }
int32_t wxinfsy(void) { return RC_NOT_AVAILABLE; }
int32_t wxlsam(void) { return RC_NOT_AVAILABLE; }
int32_t wxmexst(void) { return RC_NOT_AVAILABLE; }
int32_t wxmkdir(void) { return RC_NOT_AVAILABLE; }
int32_t wxnote(void) { return RC_NOT_AVAILABLE; }
int32_t wxopen(void) { return RC_NOT_AVAILABLE; }
int32_t wxparse(void) { return RC_NOT_AVAILABLE; }
int32_t wxpb2hb(void) { return RC_NOT_AVAILABLE; }
int32_t wxpos2b(void) { return RC_NOT_AVAILABLE; }
int32_t wxpos2r(void) { return RC_NOT_AVAILABLE; }
int32_t wxremov(void) { return RC_NOT_AVAILABLE; }
int32_t wxrenam(void) { return RC_NOT_AVAILABLE; }
int32_t wxwrite(void) { return RC_NOT_AVAILABLE; }
}

// Regenerate: python3 tools/gen_routine_vectors.py
// Made from boot/stubs/vector_slots.txt; do not edit.
// Routines of this subsystem that the routine vectors name but that are
// not built yet: each answers RC_NOT_AVAILABLE whatever it is passed.
// Listed in include/pending.h; building one removes it here.
#include "rc_common.h"

extern "C" {
int32_t wcinfsr(void) { return RC_NOT_AVAILABLE; }
int32_t wcinfsy(void) { return RC_NOT_AVAILABLE; }
int32_t wclinfr(void) { return RC_NOT_AVAILABLE; }
int32_t wclinfs(void) { return RC_NOT_AVAILABLE; }
}

// Slots of the routine vector whose routines (encoding and locale facts) are
// not built yet. Each answers "not available", so a caller that reaches one
// gets a code instead of a jump through an empty word.
#include <cstdint>

#include "rc_common.h"

#define ZYN_XLAT_PENDING(name) \
  extern "C" int32_t name(void) { return RC_NOT_AVAILABLE; }

ZYN_XLAT_PENDING(wztxgmsc)   // 9
ZYN_XLAT_PENDING(wztxgln)    // 29

// Code-generator entry points that callers already reach but whose
// services come with later work; listed in include/pending.h.
#include "codegen_services.h"
#include "emitters.h"
#include "prolog.h"
#include "streams.h"
#include "rc_common.h"
#include "rc_tasks.h"

extern "C" {
// Emitters of the operation table that generate code: nothing yet.
#define ZYN_PENDING_EMITTER(name) \
  void name(WgContext *, Icode *) {}
ZYN_PENDING_EMITTER(vvgsmear)
ZYN_PENDING_EMITTER(vvgcvb)
ZYN_PENDING_EMITTER(vvgcvs)
ZYN_PENDING_EMITTER(vvgcvi)
ZYN_PENDING_EMITTER(vvgcvl)
ZYN_PENDING_EMITTER(vvgcvd)
ZYN_PENDING_EMITTER(vvgaddr)
ZYN_PENDING_EMITTER(vvgmove)
ZYN_PENDING_EMITTER(vvgmovegen)
ZYN_PENDING_EMITTER(vvgcmpgen)
ZYN_PENDING_EMITTER(vvgtrans)
ZYN_PENDING_EMITTER(vvgalign)
ZYN_PENDING_EMITTER(vvggetfld)
ZYN_PENDING_EMITTER(vvgsetfld)
ZYN_PENDING_EMITTER(vvgcat)
ZYN_PENDING_EMITTER(vvgpad)
#undef ZYN_PENDING_EMITTER
}

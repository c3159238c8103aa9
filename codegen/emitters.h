// The emitters of the icode operations, as the operation table names them:
// each turns one instruction into SPARC code for the stream of `context`.
// Those of operations that generate nothing are in no_code_emitters.cpp, the
// others in the emitter files of their kind (*_emitters.cpp, labels.cpp).
#pragma once
#include "context.h"

// X(emitter) for every emitter the operation table names.
#define ZYN_ICODE_EMITTERS(X)                                                                                   \
  X(vvgnop) X(vvghostop) X(vvglabel) X(vvgopid) X(vvgsmear) X(vvgnotused) X(vvgbitop) X(vvgcvb) X(vvgcvs)      \
  X(vvgcvi) X(vvgcvl) X(vvgcvd) X(vvgsum) X(vvgoper) X(vvgneg) X(vvgmod) X(vvgptrdif) X(vvgbcond) X(vvgminmax) \
  X(vvgmiss) X(vvgnot) X(vvgandor) X(vvgfunc) X(vvgbranch) X(vvgret) X(vvgreset) X(vvgbft) X(vvgbrmask)         \
  X(vvgbmiss) X(vvgbovfl) X(vvglink) X(vvgterm) X(vvgfpsync) X(vvgparm) X(vvgaddr) X(vvgmove) X(vvgmovegen)      \
  X(vvgcmpgen) X(vvgtrans) X(vvgalign) X(vvggetfld) X(vvgsetfld) X(vvgcat) X(vvgpad)

extern "C" {
using WgEmitter = void (*)(WgContext *context, Icode *instruction);
#define ZYN_DECLARE_EMITTER(name) void name(WgContext *context, Icode *instruction);
ZYN_ICODE_EMITTERS(ZYN_DECLARE_EMITTER)
#undef ZYN_DECLARE_EMITTER
}

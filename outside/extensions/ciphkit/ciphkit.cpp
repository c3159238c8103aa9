// Stand-in for the outside cipher extension ciphkit: an instance without
// operations. It loads, so a server session can check its (empty) list of
// algorithms; no cipher can be made through it.
#include "../stand_in_instance.h"

namespace {

struct Owned {
  TKInstance header;
  TKPool *pool;
};
static_assert(offsetof(Owned, header) == 0);

}  // namespace

extern "C" {

QKRN_EXPORT TKInstance *ciphkit(TKHandle *h, TKJournal *jnl) {
  Owned *o = zyn::stand_in::create<Owned>(h, jnl, "ciphkit pool");
  return o ? &o->header : nullptr;
}

}  // extern "C"

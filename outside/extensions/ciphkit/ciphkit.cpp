// Stand-in for the outside cipher extension ciphkit: the instance the
// remote link loads, with no algorithm behind it yet. Every create answers
// null; destroy has nothing it could have made.
#include "../stand_in_instance.h"
#include "outside_ciphkit.h"

namespace {

struct Owned {
  CiphkitExtension instance;
  TKPool *pool;
};
static_assert(offsetof(Owned, instance) == 0);

CiphkitCipher *create(CiphkitExtension *, const CiphkitDescriptor *, TKJournal *) { return nullptr; }

TKStatus destroy(CiphkitExtension *, CiphkitCipher *) { return TK_E_INVALID; }

}  // namespace

extern "C" {

QKRN_EXPORT TKInstance *ciphkit(TKHandle *h, TKJournal *jnl) {
  Owned *o = zyn::stand_in::create<Owned>(h, jnl, "ciphkit pool");
  if (!o) return nullptr;
  o->instance.create = create;
  o->instance.destroy = destroy;
  return &o->instance.header;
}

}  // extern "C"

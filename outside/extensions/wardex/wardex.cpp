// Stand-in for the outside security extension wardex. The file extension
// only loads it at creation and releases it at destroy, so the instance is
// the kernel's extension header in a pool of its own; the security
// operations and self-description its other callers read are added beside
// it as those callers come.
#include "../stand_in_instance.h"

namespace {

struct Wardex {
  TKInstance header;
  TKPool *pool;  // owns the instance
};

}  // namespace

extern "C" {

QKRN_EXPORT TKInstance *wardex(TKHandle *h, TKJournal *jnl) {
  Wardex *w = zyn::stand_in::create<Wardex>(h, jnl, "wardex pool");
  return w ? &w->header : nullptr;
}

}  // extern "C"

// Stand-in for the locale-database extension qelvarin: the instance lxloc
// loads at creation. Its one operation (word 10) fills a locale data
// record for a locale name; the stand-in has no locale data yet and refuses.
#include <cstring>

#include "../stand_in_instance.h"

namespace {

// The instance: the kernel-extension header, then the fill operation in
// word 10 (called with no instance argument).
struct QelvarinInstance {
  TKInstance header;
  uint64_t reserved7[3];
  TKStatus (*fill)(void *record, const char32_t *name, uint64_t length);
};
static_assert(offsetof(QelvarinInstance, fill) == 10 * 8);

TKStatus fill(void *, const char32_t *, uint64_t) { return TK_E_UNSUPPORTED; }

// The instance and the pool that owns it.
struct Owned {
  QelvarinInstance instance;
  TKPool *pool;
};

}  // namespace

extern "C" {

QKRN_EXPORT TKInstance *qelvarin(TKHandle *h, TKJournal *jnl) {
  Owned *o = zyn::stand_in::create<Owned>(h, jnl, "qelvarin pool");
  if (!o) return nullptr;
  o->instance.fill = fill;
  return &o->instance.header;
}

}  // extern "C"

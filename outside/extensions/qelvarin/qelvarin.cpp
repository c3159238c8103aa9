// Stand-in for the locale-database extension qelvarin: the instance lxloc
// loads at creation. Its one operation (word 10) fills a locale data
// record for a locale name; the stand-in has no locale data yet and refuses.
#include <cstring>

#include "kernelhelp.h"

namespace {

// The instance: the kernel-extension header, then the fill operation in
// word 10 (called with no instance argument).
struct QelvarinInstance {
  TKInstance header;
  uint64_t reserved7[3];
  TKStatus (*fill)(void *record, const char32_t *name, uint64_t length);
};
static_assert(offsetof(QelvarinInstance, fill) == 10 * 8);

TKStatus required_version(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  *major = 3, *minor = 1, *patch = 1;
  return TK_OK;
}

TKStatus own_version(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  *major = 1, *minor = 0, *patch = 0;
  return TK_OK;
}

TKStatus fill(void *, const char32_t *, uint64_t) { return TK_E_UNSUPPORTED; }

// The instance lives in a pool of its own; destroying the instance
// releases the pool.
struct Owned {
  QelvarinInstance instance;
  TKPool *pool;
};

TKStatus destroy(TKInstance *inst) {
  TKPool *pool = reinterpret_cast<Owned *>(inst)->pool;
  return pool->release(pool);
}

}  // namespace

extern "C" {

QKRN_EXPORT TKInstance *qelvarin(TKHandle *h, TKJournal *jnl) {
  if (!h) return nullptr;
  TKPoolAttr attr;
  memset(&attr, 0, sizeof attr);
  TKPool *pool = h->create_pool(h, &attr, jnl, "qelvarin pool");
  if (!pool) return nullptr;
  auto *o = static_cast<Owned *>(pool->allocate(pool, sizeof(Owned), TK_ALLOC_ZERO));
  if (!o) {
    pool->release(pool);
    return nullptr;
  }
  memset(o, 0, sizeof *o);
  o->pool = pool;
  o->instance.header.tag = TK_TAG;
  o->instance.header.req_version = required_version;
  o->instance.header.version = own_version;
  o->instance.header.handle = h;
  o->instance.header.destroy = destroy;
  o->instance.fill = fill;
  return &o->instance.header;
}

}  // extern "C"

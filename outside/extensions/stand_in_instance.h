// The instance scaffolding the outside extension stand-ins share: each
// instance lives in a kernel pool of its own, requires kernel 3.1.1,
// reports version 1.0.0 and is destroyed by releasing that pool.
#pragma once
#include <cstring>

#include "kernelhelp.h"

namespace zyn::stand_in {

inline TKStatus required_version(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  *major = 3, *minor = 1, *patch = 1;
  return TK_OK;
}

inline TKStatus own_version(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  *major = 1, *minor = 0, *patch = 0;
  return TK_OK;
}

// T begins with the public instance (its TKInstance header at offset 0)
// and has a `TKPool *pool` member that owns it.
template <typename T>
TKStatus destroy(TKInstance *inst) {
  TKPool *pool = reinterpret_cast<T *>(inst)->pool;
  return pool->release(pool);
}

// Makes the pool and a zeroed T in it with the header filled in; the
// caller adds its operations. Null when the pool or the block cannot be had.
template <typename T>
T *create(TKHandle *h, TKJournal *jnl, const char *pool_name) {
  if (!h) return nullptr;
  TKPoolAttr attr;
  memset(&attr, 0, sizeof attr);
  TKPool *pool = h->create_pool(h, &attr, jnl, pool_name);
  if (!pool) return nullptr;
  auto *t = static_cast<T *>(pool->allocate(pool, sizeof(T), TK_ALLOC_ZERO));
  if (!t) {
    pool->release(pool);
    return nullptr;
  }
  memset(t, 0, sizeof *t);
  t->pool = pool;
  auto *header = reinterpret_cast<TKInstance *>(t);
  header->tag = TK_TAG;
  header->req_version = required_version;
  header->version = own_version;
  header->handle = h;
  header->destroy = destroy<T>;
  return t;
}

}  // namespace zyn::stand_in

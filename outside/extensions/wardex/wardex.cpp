// Stand-in for the outside security extension wardex: one instance per
// kernel with the identity operations, the self-description the security
// options check (version 1.1, 232 at byte 72, 8,648 at byte 232) and a
// table of authentication providers (providers.cpp). Sign-ons read the shadow-format database named by
// ZYN_SHADOW_FILE when the instance is made, else the system's.
#include <cstdlib>
#include <cstring>

#include "../stand_in_instance.h"
#include "rc_security.h"
#include "util_passwords.h"
#include "wardex_internal.h"

namespace zyn::wardex {
namespace {

TKStatus version(TKInstance *, uint64_t *major, uint64_t *minor, uint64_t *patch) {
  *major = 1, *minor = 1, *patch = 0;
  return TK_OK;
}

TKStatus destroy(TKInstance *inst) {
  Wardex *w = reinterpret_cast<Wardex *>(inst);
  if (w->current) release_identity(w->current);
  w->current = nullptr;
  pthread_mutex_destroy(&w->lock);
  TKPool *pool = w->pool;
  return pool->release(pool);
}

}  // namespace
}  // namespace zyn::wardex

extern "C" {

QKRN_EXPORT TKInstance *wardex(TKHandle *h, TKJournal *jnl) {
  using namespace zyn::wardex;
  Wardex *w = zyn::stand_in::create<Wardex>(h, jnl, "wardex pool");
  if (!w) return nullptr;
  WardexExtension *wx = &w->pub;
  wx->header.version = version;
  wx->header.destroy = destroy;
  wx->own_identity = own_identity;
  wx->current_identity = current_identity;
  wx->sign_on = sign_on;
  wx->create_identity = create_identity;
  wx->check_access = check_access;
  wx->set_domain = set_domain;
  wx->user_name = user_name;
  wx->description_a = WARDEX_DESCRIPTION_A;
  wx->description_b = WARDEX_DESCRIPTION_B;
  wx->provider_count = 0;
  pthread_mutex_init(&w->lock, nullptr);
  if (!make_providers(w)) {
    destroy(&wx->header);
    return nullptr;
  }
  const char *path = zyn::passwords::shadow_path();
  if (strlen(path) >= sizeof w->shadow_path) {
    destroy(&wx->header);
    return nullptr;
  }
  strcpy(w->shadow_path, path);
  return &wx->header;
}

}  // extern "C"

// Stand-in for the outside cipher extension ciphkit: makes the link
// ciphers by name. TLS12-AES-GCM and TLS12-CHACHA20-POLY1305 build a
// security context of their own (tls_cipher.cpp); SEALED-CHACHA20-POLY1305
// is keyed by a parameter and hands its context over (sealed_cipher.cpp).
// No algorithm leaves data in the clear.
#include <cstdlib>

#include "../stand_in_instance.h"
#include "cipher_base.h"

namespace {

struct Owned {
  CiphkitExtension instance;
  TKPool *pool;
};
static_assert(offsetof(Owned, instance) == 0);

CiphkitCipher *create(CiphkitExtension *ck, const CiphkitDescriptor *d, TKJournal *) {
  if (!ck || !d || !d->name || d->length == 0 || d->length > 64) return nullptr;
  std::string name;
  if (!cipherkit::utf8_of(d->name, static_cast<int64_t>(d->length), &name)) return nullptr;
  TKHandle *kernel = ck->header.handle;
  cipherkit::Cipher *c = cipherkit::make_tls(name, kernel);
  if (!c) c = cipherkit::make_sealed(name, kernel);
  return c ? &c->header : nullptr;
}

TKStatus destroy(CiphkitExtension *, CiphkitCipher *cipher) {
  if (!cipher) return TK_E_INVALID;
  auto *c = reinterpret_cast<cipherkit::Cipher *>(cipher);
  c->destroy(c);
  return TK_OK;
}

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

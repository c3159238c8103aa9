// Stand-in for the outside network extension pylnet: only its host-name
// operation, which answers the host's canonical name as the resolver gives
// it for the name gethostname reports.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "../stand_in_instance.h"
#include "outside_pylnet.h"

namespace {

struct Owned {
  PylnetExtension instance;
  TKPool *pool;
};
static_assert(offsetof(Owned, instance) == 0);

TKStatus host_name(PylnetExtension *, char32_t *buffer, int32_t *count, int32_t selector) {
  if (!count || *count < 0 || (*count > 0 && !buffer)) return TK_E_INVALID;
  if (selector != PYLNET_CANONICAL_NAME) return TK_E_UNSUPPORTED;
  char name[256];
  if (gethostname(name, sizeof name) != 0) return TK_E_NOTFOUND;
  name[sizeof name - 1] = 0;
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_flags = AI_CANONNAME;
  addrinfo *found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return TK_E_NOTFOUND;
  const char *canonical = found->ai_canonname ? found->ai_canonname : name;
  const size_t n = strlen(canonical);
  TKStatus rc = TK_OK;
  if (n > static_cast<size_t>(*count)) {
    rc = TK_E_ROOM;
  } else {
    // Host names are ASCII; each byte is its own character.
    for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<unsigned char>(canonical[i]);
  }
  *count = static_cast<int32_t>(n);
  freeaddrinfo(found);
  return rc;
}

}  // namespace

extern "C" {

QKRN_EXPORT TKInstance *pylnet(TKHandle *h, TKJournal *jnl) {
  Owned *o = zyn::stand_in::create<Owned>(h, jnl, "pylnet pool");
  if (!o) return nullptr;
  o->instance.host_name = host_name;
  return &o->instance.header;
}

}  // extern "C"

// Stand-in for the outside socket hand-over extension sockhub: the one
// handle it knows, "ZYN_SOCKET", is the descriptor whose number the spawner
// left in ZYN_SOCKET_FD. Only an open socket is handed out, so a stale or
// forged number never turns a file or a terminal into a partner connection.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "../stand_in_instance.h"
#include "outside_sockhub.h"

namespace {

struct Owned {
  SockhubExtension instance;
  TKPool *pool;
};
static_assert(offsetof(Owned, instance) == 0);

bool is_name(const char32_t *name, int32_t length) {
  constexpr char kName[] = SOCKHUB_HANDLE_NAME;
  if (length != static_cast<int32_t>(sizeof kName - 1)) return false;
  for (int32_t i = 0; i < length; ++i)
    if (name[i] != static_cast<char32_t>(kName[i])) return false;
  return true;
}

// The variable's value as a descriptor: decimal digits only, below 2^31.
bool descriptor_number(int64_t *out) {
  const char *text = getenv(SOCKHUB_DESCRIPTOR_VARIABLE);
  if (!text || !*text) return false;
  int64_t n = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + (*p - '0');
    if (n > INT32_MAX) return false;
  }
  *out = n;
  return true;
}

TKStatus get_handle(SockhubExtension *, const char32_t *name, int32_t length, int64_t *descriptor) {
  if (!name || !descriptor || length < 0) return TK_E_INVALID;
  if (!is_name(name, length)) return TK_E_NOTFOUND;
  int64_t fd = -1;
  struct stat st;
  if (!descriptor_number(&fd) || fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) return TK_E_NOTFOUND;
  *descriptor = fd;
  return TK_OK;
}

}  // namespace

extern "C" {

QKRN_EXPORT TKInstance *sockhub(TKHandle *h, TKJournal *jnl) {
  Owned *o = zyn::stand_in::create<Owned>(h, jnl, "sockhub pool");
  if (!o) return nullptr;
  o->instance.get_handle = get_handle;
  return &o->instance.header;
}

}  // extern "C"

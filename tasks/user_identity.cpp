// User identities: sign-on through the security extension, identities made
// from credentials, attached to tasks and REBs, found for a REB and
// released. The extension keeps one current identity for the process, so a
// sign-on puts back the identity that was current before it returns. The
// kernel-text buffer holding the password is wiped before it is freed.
#include <string.h>

#include <cstring>

#include "memory_pool.h"
#include "nls.h"
#include "options_services.h"
#include "outside_wardex.h"
#include "rc_common.h"
#include "rc_kernel.h"
#include "rc_security.h"
#include "rc_tasks.h"
#include "tasks_identity.h"
#include "tasks_services.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

// Caps how much of the AUTHSERVER value enters the credential buffer; a longer value is cut to its
// first 1024 characters.
constexpr int32_t kMaxAuthServer = 1024;

WardexExtension *provider() { return static_cast<WardexExtension *>(tmb()->security_provider); }

TKJournal *kernel_journal() {
  TKHandle *h = gcb()->tk_handle;
  return h ? h->journal : nullptr;
}

// Characters of a text given with a length and maybe ended early by a NUL.
int32_t text_length(const char *text, int32_t length) {
  // Null text or a length of zero or less counts as empty. Otherwise six bytes holding "abc", a
  // NUL and two more give 3, and "abc" with length 3 and no NUL also gives 3.
  if (!text || length <= 0) return 0;
  const void *nul = memchr(text, '\0', static_cast<size_t>(length));
  return nul ? static_cast<int32_t>(static_cast<const char *>(nul) - text) : length;
}

// Host text to kernel text at `out` through the task manager's transcoder;
// the characters written, or -1 when the conversion fails.
int64_t to_kernel_text(const char *text, int32_t length, char32_t *out, int64_t room) {
  // Empty text succeeds before the transcoder is looked up, so an empty password converts to zero
  // characters.
  if (length == 0) return 0;
  auto *tp = static_cast<TranscodePipeline *>(tmb()->to_kernel_text);
  if (!tp || !tp->transcode) return -1;
  uint64_t written = 0;
  if (tp->transcode(tp, text, static_cast<uint64_t>(length), out, static_cast<uint64_t>(room) * 4, &written, 0) != 0)
    return -1;
  // The transcoder reports bytes, and a kernel character takes four: 12 bytes are 3 characters,
  // while 13 would be a split character and fail.
  if (written % 4 != 0 || written / 4 > static_cast<uint64_t>(room)) return -1;
  return static_cast<int64_t>(written / 4);
}

void release(void *identity) {
  if (!identity) return;
  // An identity is read as an array of function pointers from its first word; the third entry,
  // when set, releases it.
  auto slots = static_cast<TKStatus (**)(void *)>(identity);
  if (slots[2]) slots[2](identity);
}

bool qualified(const char *user, int32_t length) {
  return memchr(user, '\\', static_cast<size_t>(length)) || memchr(user, '/', static_cast<size_t>(length));
}

}  // namespace
}  // namespace zyn::tasks

extern "C" {

using namespace zyn::tasks;

int32_t wtidhst(void **identity, const char *user, int32_t user_length, const char *password,
                int32_t password_length, const char *domain, int32_t domain_length) {
  WardexExtension *wx = provider();
  if (!wx) return RC_NO_SECURITY;
  // With neither name nor password the extension hands out its own identity, and the current one
  // is not switched.
  if (!user && !password)
    return wx->own_identity(wx, nullptr, reinterpret_cast<WardexIdentity **>(identity));

  TCB *main = tmb()->main_task;
  REB *reb = main ? main->current_reb : nullptr;
  if (!reb) return RC_IDENTITY_FAILED;
  int32_t ulen = text_length(user, user_length);
  int32_t plen = text_length(password, password_length);
  int32_t dlen = domain ? text_length(domain, domain_length) : 0;

  char *server = nullptr;
  int32_t slen = 0;
  // A name that already carries a backslash or slash keeps its own qualifier; AUTHSERVER is read
  // only for a bare name.
  if (ulen > 0 && !qualified(user, ulen)) {
    if (wyrcget("AUTHSERVER", 10, 0, 0, kOptionFreshMemory, &server, &slen, reb) != 0 || !server) slen = 0;
    if (slen > kMaxAuthServer) slen = kMaxAuthServer;
  }

  // The server, its backslash, user, password, domain and a spare character.
  int64_t room = static_cast<int64_t>(slen) + 1 + ulen + plen + dlen + 1;
  // Server "HQ", user "ann", password of 6 and domain "EU" need 2+1+3+6+2+1 = 15 characters, 60
  // bytes. The wipe and the free must use this same count.
  uint64_t bytes = static_cast<uint64_t>(room) * 4;
  MemoryPool *pool = reb_pool(reb);
  auto *buffer = pool ? static_cast<char32_t *>(pool->allocate(pool, bytes, 0)) : nullptr;
  if (!buffer) {
    if (server) wyrfree(0, server);
    return RC_NOMEM;
  }
  // The next free character in the buffer. The parts lie back to back without terminators, so the
  // credential describes each by pointer and length.
  int64_t at = 0, n;
  bool converted = true;
  if (slen > 0) {
    n = to_kernel_text(server, slen, buffer, room);
    converted = n >= 0;
    if (converted) {
      at = n;
      buffer[at++] = U'\\';
    }
  }
  if (server) wyrfree(0, server);
  WardexCredential c{};
  c.user = buffer;
  if (converted && (n = to_kernel_text(user, ulen, buffer + at, room - at)) >= 0) {
    at += n;
    // The length is the running position, not n, because the user text includes the server prefix:
    // "HQ", the backslash and "ann" give 6.
    c.user_length = at;
  } else {
    converted = false;
  }
  if (converted && (n = to_kernel_text(password, plen, buffer + at, room - at)) >= 0) {
    c.password = buffer + at;
    c.password_length = n;
    at += n;
  } else {
    converted = false;
  }
  if (converted && dlen > 0) {
    if ((n = to_kernel_text(domain, dlen, buffer + at, room - at)) >= 0) {
      c.domain = buffer + at;
      c.domain_length = n;
    } else {
      converted = false;
    }
  }
  if (!converted) {
    // A later conversion may have failed after the password was written, so the whole buffer is
    // wiped here too.
    explicit_bzero(buffer, bytes);
    pool->free(pool, buffer, bytes, 0);
    return RC_IDENTITY_FAILED;
  }

  // Must be fetched before the sign-on replaces it; if that fails, null stands for no previous
  // identity.
  WardexIdentity *previous = nullptr;
  if (wx->current_identity(wx, &previous) != 0) previous = nullptr;
  TKStatus status = wx->sign_on(wx, &c, nullptr, kernel_journal());
  // The credential points into this buffer, so it must not be used from here on.
  explicit_bzero(buffer, bytes);
  pool->free(pool, buffer, bytes, 0);
  int32_t rc = 0;
  if (status == 0) {
    WardexIdentity *now = nullptr;
    if (wx->current_identity(wx, &now) == 0)
      *identity = now;
    else
      vtdoit();
    // Restoring has to follow the query above, which would otherwise return the old identity
    // instead of the new one.
    wx->sign_on(wx, nullptr, previous, kernel_journal());
  } else {
    vtdoit();
    rc = (rc_same(status, SEC_E_REFUSED) || rc_same(status, SEC_E_EXPIRED) || rc_same(status, SEC_E_ACCOUNT))
             ? RC_SIGNON_REFUSED
             : RC_IDENTITY_FAILED;
  }
  // Comes last because the restoring sign-on still needs this identity.
  release(previous);
  return rc;
}

int32_t wtidadd(REB *reb, const void *credential) {
  WardexExtension *wx = provider();
  if (!wx) return RC_NO_SECURITY;
  if (!reb) return RC_IDENTITY_FAILED;
  WardexIdentity *id = nullptr;
  TKStatus status = wx->create_identity(wx, static_cast<const WardexCredential *>(credential), &id);
  // A zero status that delivers no identity also counts as failure, leaving the REB's present
  // identity in place.
  if (status != 0 || !id) return rc_same(status, TK_E_NOMEM) ? RC_NOMEM : RC_IDENTITY_FAILED;
  void *previous = reb->user_identity;
  reb->user_identity = id;
  // The REB already points at the new identity when the old one goes; the comparison avoids
  // releasing the one just stored.
  if (previous != id) release(previous);
  return 0;
}

int32_t wtidtst(void *task, void *identity) {
  TCB *t = resolve(task);
  if (!t) return 0;
  void *previous = t->user_identity;
  t->user_identity = identity;
  // The task takes over the identity it is given, and null detaches the old one. Setting the same
  // pointer again releases nothing.
  if (previous != identity) release(previous);
  return 0;
}

int32_t wtidtgt(void *task, void **identity) {
  TCB *t = resolve(task);
  if (!t || !t->user_identity) return RC_IDENTITY_FAILED;
  *identity = t->user_identity;
  return 0;
}

int32_t wtidget(REB *reb, void *, void **identity) {
  // The nearest REB with an identity wins over its ancestors, and any REB in the chain wins over
  // the tasks; a null REB goes straight to the running task and its parents.
  for (REB *r = reb; r; r = r->parent) {
    if (r->user_identity) {
      *identity = r->user_identity;
      return 0;
    }
  }
  for (TCB *t = running(); t; t = t->parent) {
    if (t->user_identity) {
      *identity = t->user_identity;
      return 0;
    }
  }
  return RC_IDENTITY_FAILED;
}

int32_t wtidfre(void *identity) {
  release(identity);
  return 0;
}

}  // extern "C"

// Sign-on and identities made from credentials. The user name may carry
// the qualifier of an authentication server ("server\user" or
// "server/user"): the stand-in is the only server it knows, so the part
// after the last separator names the local account, and the identity keeps
// the name as given. The domain is not used. The password's bytes (UTF-8)
// live only in a pool block that is wiped before it is freed.
#include <crypt.h>

#include <cstring>

#include "rc_kernel.h"
#include "rc_security.h"
#include "util_passwords.h"
#include "wardex_internal.h"

namespace zyn::wardex {
namespace {

constexpr int64_t kMaxNameCharacters = 255;
constexpr int64_t kMaxPasswordCharacters = 1024;

// UTF-8 of `count` kernel characters into `out` (room for 4 * count + 1
// bytes); false for a NUL or a value that is no Unicode scalar.
bool to_utf8(const char32_t *text, int64_t count, char *out) {
  char *p = out;
  for (int64_t i = 0; i < count; ++i) {
    uint32_t c = text[i];
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  *p = '\0';
  return true;
}

TKStatus status_of(passwords::Verdict verdict) {
  switch (verdict) {
    case passwords::Verdict::accepted: return TK_OK;
    case passwords::Verdict::locked: return SEC_E_ACCOUNT;
    case passwords::Verdict::expired: return SEC_E_EXPIRED;
    case passwords::Verdict::unavailable: return SEC_E_DATABASE;
    case passwords::Verdict::refused: break;
  }
  return SEC_E_REFUSED;
}

// Checks the credential and makes the identity it names (one reference).
TKStatus identity_from(Wardex *w, const WardexCredential *c, WardexIdentity **out) {
  if (!c || !c->user || !c->password || c->user_length <= 0 || c->user_length > kMaxNameCharacters ||
      c->password_length < 0 || c->password_length > kMaxPasswordCharacters)
    return SEC_E_BAD_REQUEST;
  char name[kMaxNameCharacters * 4 + 1];
  if (!to_utf8(c->user, c->user_length, name)) return SEC_E_BAD_REQUEST;
  const char *local = name;
  for (const char *p = name; *p; ++p)
    if (*p == '\\' || *p == '/') local = p + 1;

  TKPool *pool = w->pool;
  uint64_t password_bytes = static_cast<uint64_t>(c->password_length) * 4 + 1;
  auto *password = static_cast<char *>(pool->allocate(pool, password_bytes, 0));
  auto *scratch = static_cast<crypt_data *>(pool->allocate(pool, sizeof(crypt_data), 0));
  TKStatus status = TK_E_NOMEM;
  if (password && scratch) {
    if (!to_utf8(c->password, c->password_length, password)) {
      status = SEC_E_BAD_REQUEST;
    } else {
      status = status_of(passwords::verify(w->shadow_path, local, password, scratch));
    }
  }
  if (password) {
    passwords::wipe(password, password_bytes);
    pool->free(pool, password, password_bytes);
  }
  if (scratch) {
    passwords::wipe(scratch, sizeof(crypt_data));
    pool->free(pool, scratch, sizeof(crypt_data));
  }
  if (status != TK_OK) return status;
  WardexIdentity *id = make_user_identity(w, local, name, &status);
  if (!id) return status;
  *out = id;
  return TK_OK;
}

// Makes `id` current (taking over the caller's reference) and drops the
// reference the previous current identity held.
void make_current(Wardex *w, WardexIdentity *id) {
  pthread_mutex_lock(&w->lock);
  WardexIdentity *previous = w->current;
  w->current = id;
  pthread_mutex_unlock(&w->lock);
  if (previous) release_identity(previous);
}

}  // namespace

TKStatus sign_on(WardexExtension *wx, const WardexCredential *credential, WardexIdentity *restore, TKJournal *) {
  if (!wx) return SEC_E_BAD_REQUEST;
  Wardex *w = state(wx);
  if (!credential) {
    if (restore) {
      if (restore->tag != WARDEX_IDENTITY_TAG) return SEC_E_BAD_REQUEST;
      add_reference(restore);
    }
    make_current(w, restore);
    return TK_OK;
  }
  WardexIdentity *id = nullptr;
  TKStatus status = identity_from(w, credential, &id);
  if (status != TK_OK) return status;
  make_current(w, id);
  return TK_OK;
}

TKStatus create_identity(WardexExtension *wx, const WardexCredential *credential, WardexIdentity **out) {
  if (!wx || !out) return SEC_E_BAD_REQUEST;
  return identity_from(state(wx), credential, out);
}

}  // namespace zyn::wardex

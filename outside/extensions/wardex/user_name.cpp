// The name of the current user: the user of the current identity when one
// is signed on, else the process's effective user, from the host's user
// database, widened into kernel text.
#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "rc_kernel.h"
#include "rc_security.h"
#include "wardex_internal.h"

namespace zyn::wardex {

TKStatus user_name(WardexExtension *wx, void *, void *, char32_t *buffer, int64_t *length, int64_t) {
  if (!wx || !length || *length < 0 || (*length > 0 && !buffer)) return SEC_E_BAD_REQUEST;
  Wardex *w = state(wx);
  uid_t uid = geteuid();
  pthread_mutex_lock(&w->lock);
  if (w->current) uid = w->current->uid;
  pthread_mutex_unlock(&w->lock);
  passwd pw;
  passwd *found = nullptr;
  char scratch[4096];
  if (getpwuid_r(uid, &pw, scratch, sizeof scratch, &found) != 0 || !found || !found->pw_name) return SEC_E_NOT_FOUND;
  const size_t n = strlen(found->pw_name);
  if (static_cast<uint64_t>(n) > static_cast<uint64_t>(*length)) return TK_E_ROOM;
  for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<unsigned char>(found->pw_name[i]);
  *length = static_cast<int64_t>(n);
  return TK_OK;
}

}  // namespace zyn::wardex

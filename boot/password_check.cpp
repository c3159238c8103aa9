// hvverfy: the user from the system's user database, the password checked
// by the shared verifier against the user's hash: the shadow database's
// when the user database only points there ("x"), else the field itself.
// Unusable hashes are refusals and the comparison runs in constant time.
// Every answer takes the same steps (the user database, the whole shadow
// database, one hash), so that its time does not tell whether the user
// exists or the account is locked. crypt_rn's work area comes from the
// memory manager's heap pool and is wiped before it goes back.
#include <crypt.h>
#include <pwd.h>

#include <cstring>

#include "base_gcb.h"
#include "boot_password_check.h"
#include "memory_gcb.h"
#include "memory_pool.h"
#include "rc_common.h"
#include "util_passwords.h"

namespace {

MemoryPool *heap_pool() {
  GCB *g = v_global_gcb_anchor;
  return g && g->vm_gcb ? g->vm_gcb->heap_pool : nullptr;
}

}  // namespace

extern "C" int32_t hvverfy(const char *user, const char *password) {
  namespace pw = zyn::passwords;
  if (!user || !password) return RC_INTERNAL;
  passwd entry;
  passwd *found = nullptr;
  char buffer[4096];
  if (getpwnam_r(user, &entry, buffer, sizeof buffer, &found) != 0) found = nullptr;
  MemoryPool *pool = heap_pool();
  auto *scratch = pool ? static_cast<crypt_data *>(pool->allocate(pool, sizeof(crypt_data), 0)) : nullptr;
  if (!scratch) {
    pw::wipe(buffer, sizeof buffer);
    return RC_INTERNAL;
  }
  // An unknown user is checked like a known one, against the shadow
  // database alone, and refused whatever that says.
  const char *own_hash = found && strcmp(entry.pw_passwd, "x") != 0 ? entry.pw_passwd : nullptr;
  pw::Verdict verdict = pw::verify(pw::shadow_path(), user, password, scratch, own_hash);
  pw::wipe(scratch, sizeof(crypt_data));
  pool->free(pool, scratch, sizeof(crypt_data), 0);
  pw::wipe(buffer, sizeof buffer);
  return found && verdict == pw::Verdict::accepted ? 0 : RC_INTERNAL;
}

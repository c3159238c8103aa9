// The stand-in's private state behind the public instance, and the helpers
// its operation files share.
#pragma once
#include <pthread.h>

#include "outside_wardex.h"

namespace zyn::wardex {

struct Wardex {
  WardexExtension pub;       // the public instance, header at byte 0
  TKPool *pool;              // owns the instance and every identity
  pthread_mutex_t lock;      // guards `current`
  WardexIdentity *current;   // the process's current identity (one reference), or null
  char shadow_path[4096];    // the database sign-ons read, fixed at creation
  int32_t refused_provider;  // the test switch's provider (1-based), 0 for none
};

inline Wardex *state(WardexExtension *wx) { return reinterpret_cast<Wardex *>(wx); }

// A new identity (one reference) of the local user `user` (from the
// system's user database), named `name`; null when there is no such user
// (*status SEC_E_REFUSED) or no memory (*status TK_E_NOMEM).
WardexIdentity *make_user_identity(Wardex *w, const char *user, const char *name, TKStatus *status);
// A new identity of the process's real user and groups, or null (no memory).
WardexIdentity *make_process_identity(Wardex *w);
TKStatus release_identity(WardexIdentity *identity);
void add_reference(WardexIdentity *identity);

TKStatus own_identity(WardexExtension *wx, void *reserved, WardexIdentity **out);
TKStatus current_identity(WardexExtension *wx, WardexIdentity **out);
TKStatus sign_on(WardexExtension *wx, const WardexCredential *credential, WardexIdentity *restore, TKJournal *jnl);
TKStatus create_identity(WardexExtension *wx, const WardexCredential *credential, WardexIdentity **out);
// Fills the provider table; false when not even the host's own provider
// can be made.
bool make_providers(Wardex *w);
TKStatus set_domain(WardexExtension *wx, int32_t provider, const char32_t *domain, int32_t length, TKJournal *jnl);
TKStatus user_name(WardexExtension *wx, void *, void *, char32_t *buffer, int64_t *length, int64_t);
int32_t check_access(WardexExtension *wx, WardexIdentity *identity, const char *path, int32_t length,
                     int32_t mode, int32_t lock_state, int64_t reserved);

}  // namespace zyn::wardex

// Identity objects: a local user's uid, primary group and group list, made
// from the system's user and group databases, reference-counted so that
// the current identity and its holders can drop theirs in any order.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "rc_kernel.h"
#include "rc_security.h"
#include "wardex_internal.h"

namespace zyn::wardex {
namespace {

constexpr int kMaxGroups = 1024;

// Returns an identity holding one reference, which belongs to the caller, or null when either
// allocation fails; nothing is left allocated in that case. The group list is copied, so callers
// may pass a stack array.
WardexIdentity *allocate_identity(Wardex *w, const char *name, uint32_t uid, uint32_t gid, const gid_t *groups,
                                  int count) {
  TKPool *pool = w->pool;
  auto *id = static_cast<WardexIdentity *>(pool->allocate(pool, sizeof(WardexIdentity), TK_ALLOC_ZERO));
  if (!id) return nullptr;
  memset(id, 0, sizeof *id);
  // An empty list still gets room for one entry, so null here means only that memory ran out.
  // release_identity works out the same size again when it frees the list; the two must change
  // together.
  id->groups = static_cast<uint32_t *>(pool->allocate(pool, sizeof(uint32_t) * (count ? count : 1), 0));
  if (!id->groups) {
    pool->free(pool, id, sizeof *id);
    return nullptr;
  }
  for (int i = 0; i < count; ++i) id->groups[i] = groups[i];
  id->tag = WARDEX_IDENTITY_TAG;
  id->references = 1;
  id->owner = &w->pub;
  id->release = release_identity;
  id->uid = uid;
  id->gid = gid;
  id->group_count = count;
  // At most size - 1 bytes are copied into zeroed memory, so a longer name is cut but stays
  // terminated.
  strncpy(id->name, name, sizeof id->name - 1);
  return id;
}

}  // namespace

// The caller must already hold a reference or the lock that protects one; that is why relaxed
// ordering is enough here.
void add_reference(WardexIdentity *identity) { __atomic_add_fetch(&identity->references, 1, __ATOMIC_RELAXED); }

TKStatus release_identity(WardexIdentity *identity) {
  if (!identity || identity->tag != WARDEX_IDENTITY_TAG) return SEC_E_BAD_REQUEST;
  // Only the thread that brings the count to 0 goes on to free. The acquire-release order makes
  // the other holders' earlier writes visible to it first.
  if (__atomic_sub_fetch(&identity->references, 1, __ATOMIC_ACQ_REL) != 0) return TK_OK;
  Wardex *w = state(identity->owner);
  TKPool *pool = w->pool;
  identity->tag = 0;
  pool->free(pool, identity->groups, sizeof(uint32_t) * (identity->group_count ? identity->group_count : 1));
  pool->free(pool, identity, sizeof *identity);
  return TK_OK;
}

WardexIdentity *make_user_identity(Wardex *w, const char *user, const char *name, TKStatus *status) {
  passwd pw;
  passwd *found = nullptr;
  char buffer[4096];
  // An unknown user is reported as success with a null result, so both have to be tested.
  if (getpwnam_r(user, &pw, buffer, sizeof buffer, &found) != 0 || !found) {
    *status = SEC_E_REFUSED;
    return nullptr;
  }
  gid_t groups[kMaxGroups];
  int count = kMaxGroups;
  if (getgrouplist(user, pw.pw_gid, groups, &count) < 0) count = 0;  // more than we keep: primary only
  if (count == 0) {
    groups[0] = pw.pw_gid;
    count = 1;
  }
  WardexIdentity *id = allocate_identity(w, name, pw.pw_uid, pw.pw_gid, groups, count);
  *status = id ? TK_OK : TK_E_NOMEM;
  return id;
}

WardexIdentity *make_process_identity(Wardex *w) {
  gid_t groups[kMaxGroups];
  // One slot is held back for the primary group added below: at most 1023 + 1 = 1024 entries. If
  // the process has more groups, the call fails and only the primary group is kept.
  int count = getgroups(kMaxGroups - 1, groups);
  if (count < 0) count = 0;
  groups[count++] = getgid();
  char name[64] = "";
  passwd pw;
  passwd *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found)
    strncpy(name, pw.pw_name, sizeof name - 1);
  return allocate_identity(w, name, getuid(), getgid(), groups, count);
}

TKStatus own_identity(WardexExtension *wx, void *, WardexIdentity **out) {
  if (!wx || !out) return SEC_E_BAD_REQUEST;
  WardexIdentity *id = make_process_identity(state(wx));
  if (!id) return TK_E_NOMEM;
  *out = id;
  return TK_OK;
}

// On success the caller owns a new reference and must release it; on failure *out is left
// untouched.
TKStatus current_identity(WardexExtension *wx, WardexIdentity **out) {
  if (!wx || !out) return SEC_E_BAD_REQUEST;
  Wardex *w = state(wx);
  pthread_mutex_lock(&w->lock);
  WardexIdentity *id = w->current;
  // Taken while the lock is held, so the identity cannot be replaced and freed between reading the
  // pointer and counting the reference.
  if (id) add_reference(id);
  pthread_mutex_unlock(&w->lock);
  if (!id) return SEC_E_NO_IDENTITY;
  *out = id;
  return TK_OK;
}

}  // namespace zyn::wardex

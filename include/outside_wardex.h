// The outside security extension `wardex` as the system uses it: its
// instance (the kernel's extension header, the identity operations the task
// manager calls, and the fields the security options read at fixed bytes
// 72, 216, 232, 236 and 8,648), the identity objects it makes, and the
// six-word credential of a sign-on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qkrn.h"

struct WardexExtension;
struct WardexIdentity;

// Sign-on credential: three kernel texts (32-bit characters) that lie one
// after the other in one buffer; a missing domain is null with length 0.
struct WardexCredential {
  const char32_t *user;
  int64_t user_length;  // characters
  const char32_t *password;
  int64_t password_length;
  const char32_t *domain;
  int64_t domain_length;
};
static_assert(sizeof(WardexCredential) == 48);

// An identity: reference-counted; the operation in its third slot drops the
// caller's reference, and the last one frees it.
typedef TKStatus (*WardexIdentityReleaseOp)(WardexIdentity *identity);

#define WARDEX_IDENTITY_TAG 0x7764696Eu  // "wdin"

struct WardexIdentity {
  uint32_t tag;                     // WARDEX_IDENTITY_TAG
  int32_t references;
  WardexExtension *owner;
  WardexIdentityReleaseOp release;  // third slot
  uint32_t uid;
  uint32_t gid;
  int32_t group_count;
  int32_t reserved;
  uint32_t *groups;                 // the user's groups, the primary one among them
  char name[256];                   // as signed on (qualifier included), NUL-terminated
};
static_assert(offsetof(WardexIdentity, release) == 16 && offsetof(WardexIdentity, groups) == 40);

// Operations. Every status is 0 or a kernel or security status
// (rc_kernel.h, rc_security.h).
//  - own_identity(wx, reserved (null), &identity): the process's own
//    identity (its real uid and groups), a new reference.
//  - current_identity(wx, &identity): the process's current identity, a new
//    reference; SEC_E_NO_IDENTITY when none is current.
//  - sign_on(wx, credential, restore, journal): with a credential, checks it
//    and makes the user's identity current (0, SEC_E_REFUSED,
//    SEC_E_EXPIRED, SEC_E_ACCOUNT, SEC_E_DATABASE, TK_E_NOMEM); without
//    one, makes `restore` current again, or clears the current identity when
//    `restore` is null.
//  - create_identity(wx, credential, &identity): checks a credential like a
//    sign-on and answers a new identity without making it current.
//  - check_access(wx, identity, path, length, mode, lock state, reserved):
//    0 when the identity may access the host path (`length` bytes) for
//    reading (mode 1) and/or writing (mode 2); SEC_E_ACCESS_DENIED,
//    SEC_E_NOT_FOUND or SEC_E_BAD_REQUEST otherwise.
//  - set_domain(wx, provider index (1 to provider_count), domain, length in
//    characters, journal): the provider keeps a copy of the domain. 0,
//    SEC_E_NO_PROVIDER, SEC_E_BAD_REQUEST, TK_E_NOMEM, or SEC_E_DOMAIN for
//    the provider the test switch names.
typedef TKStatus (*WardexOwnIdentityOp)(WardexExtension *wx, void *reserved, WardexIdentity **out);
typedef TKStatus (*WardexCurrentIdentityOp)(WardexExtension *wx, WardexIdentity **out);
typedef TKStatus (*WardexSignOnOp)(WardexExtension *wx, const WardexCredential *credential, WardexIdentity *restore,
                                   TKJournal *jnl);
typedef TKStatus (*WardexCreateIdentityOp)(WardexExtension *wx, const WardexCredential *credential,
                                           WardexIdentity **out);
typedef int32_t (*WardexCheckAccessOp)(WardexExtension *wx, WardexIdentity *identity, const char *path,
                                       int32_t length, int32_t mode, int32_t lock_state, int64_t reserved);
typedef TKStatus (*WardexSetDomainOp)(WardexExtension *wx, int32_t provider, const char32_t *domain,
                                      int32_t length, TKJournal *jnl);
//  - user_name(wx, reserved (null), reserved (null), buffer, &length,
//    reserved (0)): the name of the current user, as kernel text, into
//    `buffer` (room for `*length` characters on entry, the name's length in
//    characters on return): the current identity's user, or the process's
//    effective user while none is current. 0, or TK_E_ROOM (nothing written
//    beyond the room) or SEC_E_NOT_FOUND (a user without a name).
typedef TKStatus (*WardexUserNameOp)(WardexExtension *wx, void *reserved1, void *reserved2, char32_t *buffer,
                                     int64_t *length, int64_t reserved3);

#define WARDEX_ACCESS_READ 1
#define WARDEX_ACCESS_WRITE 2
#define WARDEX_DESCRIPTION_A 232    // the int32 at byte 72
#define WARDEX_DESCRIPTION_B 8648   // the int32 at byte 232, also the provider table's byte

#define WARDEX_PROVIDER_SLOTS 8
// The provider table's names: the host's own user database is provider 1;
// the file of this name in the installation root (beside wardex.so) names
// more, one a line ("#" starts a comment), up to the table's slots.
#define WARDEX_LOCAL_PROVIDER "LOCAL"
#define WARDEX_PROVIDER_FILE "wardex.providers"
// Test switch: the environment variable names a provider whose set-domain
// answers SEC_E_DOMAIN (read when the instance is made).
#define WARDEX_REFUSE_DOMAIN_ENV "ZYN_WARDEX_REFUSE_DOMAIN"

// One authentication provider (48 bytes). The domain it was given last
// (kernel text in the extension's pool, null before the first) is the
// extension's own; readers must not hold it across a set-domain.
struct WardexProvider {
  const char32_t *domain;
  int64_t domain_length;  // characters
  uint64_t reserved16;
  const char32_t *name;   // kernel text
  int64_t name_length;    // characters
  uint64_t reserved40;
};
static_assert(sizeof(WardexProvider) == 48 && offsetof(WardexProvider, name) == 24 &&
              offsetof(WardexProvider, name_length) == 32);

struct WardexExtension {
  TKInstance header;                         // words 0-6
  WardexOwnIdentityOp own_identity;          // 56
  WardexCurrentIdentityOp current_identity;  // 64
  int32_t description_a;                     // 72: WARDEX_DESCRIPTION_A
  int32_t reserved76;
  WardexSignOnOp sign_on;                    // 80
  WardexCreateIdentityOp create_identity;    // 88
  WardexCheckAccessOp check_access;          // 96
  WardexUserNameOp user_name;                // 104
  uint64_t own_words[13];                    // 112-215: the extension's own
  WardexSetDomainOp set_domain;              // 216
  uint64_t reserved224;
  int32_t description_b;                     // 232: WARDEX_DESCRIPTION_B
  int32_t provider_count;                    // 236
  uint8_t own_area[WARDEX_DESCRIPTION_B - 240];
  WardexProvider providers[WARDEX_PROVIDER_SLOTS];  // 8,648
};
static_assert(offsetof(WardexExtension, own_identity) == 56 && offsetof(WardexExtension, description_a) == 72);
static_assert(offsetof(WardexExtension, sign_on) == 80 && offsetof(WardexExtension, check_access) == 96 &&
              offsetof(WardexExtension, user_name) == 104);
static_assert(offsetof(WardexExtension, set_domain) == 216 && offsetof(WardexExtension, description_b) == 232);
static_assert(offsetof(WardexExtension, provider_count) == 236);
static_assert(offsetof(WardexExtension, providers) == WARDEX_DESCRIPTION_B);

// The connection layer's remote definition of a link (QLNK::remote_definition):
// the partner's host name and service, and the user and password fields a
// link signs on with. The user and password fields are counted texts: a
// 16-bit length in the machine's order, then the text, possibly encoded for
// the password-decoding module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rlink_access_method.h"

namespace zyn::rlink {

struct RemoteDefinition {
  const char *host_name;
  int32_t host_length;
  const char *service;
  int32_t service_length;
  const uint8_t *user;      // counted text; null: no user field
  const uint8_t *password;  // counted text; null: no password field
};
// A main image fills the public form (rlink_access_method.h).
static_assert(sizeof(RemoteDefinition) == sizeof(RlinkRemoteDefinition) &&
              offsetof(RemoteDefinition, service) == offsetof(RlinkRemoteDefinition, service) &&
              offsetof(RemoteDefinition, user) == offsetof(RlinkRemoteDefinition, user) &&
              offsetof(RemoteDefinition, password) == offsetof(RlinkRemoteDefinition, password));

// The text of a counted field and its length; a negative length counts as empty.
inline const char *counted_text(const uint8_t *field, int32_t *length) {
  int16_t n = 0;
  if (field) memcpy(&n, field, sizeof n);
  *length = n > 0 ? n : 0;
  return field ? reinterpret_cast<const char *>(field + sizeof n) : nullptr;
}

}  // namespace zyn::rlink

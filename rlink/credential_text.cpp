// The credential text a client signs on with, from the link's remote
// definition or else the TCPSEC setting: a macro variable, the environment
// variable, the option, in that order.
#include <cstring>

#include "credentials.h"
#include "host_text.h"
#include "macro_variable.h"
#include "options_services.h"
#include "remote_definition.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kSettingRoom = 256;  // the longest TCPSEC value taken
constexpr char kSetting[] = "TCPSEC";
constexpr int32_t kSettingLength = sizeof kSetting - 1;

// Appends a counted field of the definition at `at`, at most `room` - `at`
// bytes, decoded in place; the new end.
int32_t append_field(char *buffer, int32_t at, int32_t room, const char *text, int32_t length) {
  if (length > room - at) length = room - at;
  if (length <= 0) return at;
  memcpy(buffer + at, text, static_cast<size_t>(length));
  zzyndec(buffer + at, &length);
  return at + length;
}

int32_t from_definition(char *buffer, int32_t room, QLNK *link, const RemoteDefinition &d) {
  int32_t user_length = 0, password_length = 0;
  const char *user = counted_text(d.user, &user_length);
  const char *password = counted_text(d.password, &password_length);
  int32_t n = append_field(buffer, 0, room, user, user_length);
  if (n < room) buffer[n++] = '.';
  if (password && n + password_length <= room) n = append_field(buffer, n, room, password, password_length);
  // A full buffer gives its last byte to the terminator.
  if (n >= room) n = room - 1;
  buffer[n] = '\0';
  link->user_flags |= kUserFromDefinition;
  return n;
}

// The setting as a macro variable, with the recording of return codes held
// so that a missing variable leaves no code behind.
int32_t from_macro_variable(char *buffer, int32_t room, QLNK *link) {
  void *reb = link && link->owner_reb ? link->owner_reb : current_reb();
  int32_t n = 0;
  wrholds(1);
  const int32_t limit = room - 1 < kSettingRoom ? room - 1 : kSettingRoom;
  const bool found = macro_variable(reb, kSetting, kSettingLength, limit, buffer, room, &n, true);
  wrholds(0);
  if (!found) {
    buffer[0] = '\0';
    return 0;
  }
  return n;
}

int32_t from_option(char *buffer, int32_t room) {
  char value[kSettingRoom + 1];
  char *at = value;
  int32_t length = kSettingRoom;
  const int32_t rc = wyrcget(kSetting, kSettingLength, 0, 0, 0, &at, &length, nullptr);
  int32_t n = 0;
  if (rc >= 0 && length > 0 && length <= kSettingRoom && recode(value, length, buffer, room - 1, &n, false)) {
    buffer[n] = '\0';
  } else {
    n = 0;
    buffer[0] = '\0';
  }
  wipe_credential(value, sizeof value);
  return n;
}

}  // namespace

int32_t vqtzgts(char *buffer, int32_t room, QLNK *link) {
  if (link && link->owner && (link->owner->trace_flags & kTraceCalls))
    vqtdlog(link->owner->trace_record, "TCP-vqtzgts().%n");
  if (!buffer || room < 1 || buffer[0] != '\0') return 0;
  const auto *definition = link ? static_cast<const RemoteDefinition *>(link->remote_definition) : nullptr;
  if (definition && definition->user) return from_definition(buffer, room, link, *definition);
  int32_t n = from_macro_variable(buffer, room, link);
  if (n == 0) {
    const int32_t env_room = room < kSettingRoom ? room : kSettingRoom;
    if (!environment_value(kSetting, kSettingLength, buffer, env_room, &n)) n = 0;
    buffer[n] = '\0';
  }
  if (n == 0) n = from_option(buffer, room);
  return n;
}

}  // namespace zyn::rlink

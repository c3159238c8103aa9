// Reading the settings of a start or an allocation. Values of any length
// are taken: an option or variable longer than the room is refused (it
// can equal no keyword), never written past it.
#include "start_settings.h"

#include <cstring>

#include "host_text.h"
#include "options_services.h"
#include "rc_options.h"
#include "macro_variable.h"

namespace zyn::rlink {
namespace {

bool same_keyword(const char *value, int32_t length, const char *upper, const char *lower) {
  const auto n = static_cast<int32_t>(strlen(upper));
  return length == n && (memcmp(value, upper, static_cast<size_t>(n)) == 0 || memcmp(value, lower, static_cast<size_t>(n)) == 0);
}

}  // namespace

bool option_text(const char *name, char *value, int32_t *length) {
  *length = 0;
  value[0] = '\0';
  char session[kSettingRoom];
  char *into = session;
  int32_t got = kSettingRoom;
  const int32_t rc = wyrcget(name, static_cast<int32_t>(strlen(name)), 0, 0, 0, &into, &got, nullptr);
  if (rc < 0 || got < 0 || got > kSettingRoom - 1) return false;
  int32_t used = 0;
  if (!recode(session, got, value, kSettingRoom - 1, &used, false)) return false;
  value[used] = '\0';
  *length = used;
  return true;
}

bool environment_number(const char *name, int64_t *number, bool *valid) {
  *number = 0;
  *valid = false;
  char text[kSettingRoom];
  int32_t length = 0;
  if (!environment_value(name, static_cast<int32_t>(strlen(name)), text, sizeof text, &length)) return false;
  if (length <= 0 || length >= kSettingRoom - 1) return true;
  int64_t n = 0;
  for (int32_t i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return true;
    n = n * 10 + (text[i] - '0');
    if (n > INT32_MAX) return true;
  }
  *number = n;
  *valid = true;
  return true;
}

// A switch is on when its value is its own name, or "ON", the form the
// supervisor's option store gives a switch that was set.
bool switch_on(const char *name, const char *value, int32_t length) {
  const auto n = static_cast<int32_t>(strlen(name));
  return (length == n && memcmp(value, name, static_cast<size_t>(n)) == 0) || (length == 2 && memcmp(value, "ON", 2) == 0);
}

void read_netencrypt(AMCB *amcb) {
  char value[kSettingRoom];
  int32_t length = 0;
  if (option_text("NETENCRYPT", value, &length) && switch_on("NETENCRYPT", value, length))
    amcb->security_flags |= kSecurityEncryptionRequired;
  else
    amcb->security_flags &= ~kSecurityEncryptionRequired;
}

namespace {

// A numeric option read as the option parser reads it (which refused a
// value outside the option's range at start-up): within [lowest,
// highest], else `fallback`.
int64_t option_number(const char *name, int64_t fallback, int64_t lowest, int64_t highest) {
  char value[kSettingRoom];
  int32_t length = 0;
  if (!option_text(name, value, &length) || length == 0) return fallback;
  int64_t n = 0;
  const int32_t rc = wyrst2l(value, length, &n);
  if (rc == RC_OPTION_MIN) return lowest;
  if (rc == RC_OPTION_MAX) return highest;
  return rc == 0 && n >= lowest && n <= highest ? n : fallback;
}

}  // namespace

void read_link_bounds(AMCB *amcb) {
  char value[kSettingRoom];
  int32_t length = 0;
  amcb->scrambled_logon =
      option_text("NETSCRAMBLEDLOGON", value, &length) && switch_on("NETSCRAMBLEDLOGON", value, length);
  amcb->hello_wait_ms = option_number("TCPHELLOWAIT", kDefaultHelloWaitMs / 1000, 1, 3600) * 1000;
  amcb->send_stall_ms = option_number("TCPSENDSTALL", kDefaultSendStallMs / 1000, 1, 86400) * 1000;
  amcb->send_queue_bytes = option_number("TCPSENDQUEUE", kDefaultSendQueueBytes, 65536, 1 << 30);
  amcb->logon_delay_ms = option_number("TCPLOGONDELAY", kDefaultLogonDelayMs, 0, 60000);
}

bool announce_address() {
  char value[kSettingRoom];
  int32_t length = 0;
  if (!option_text("IPADDRESS", value, &length)) return true;
  return switch_on("IPADDRESS", value, length);
}

void read_authencr(AMCB *amcb, void *reb) {
  char value[kSettingRoom];
  int32_t length = 0;
  bool have = macro_variable(reb, "AUTHENCR", 8, kSettingRoom - 1, value, sizeof value, &length, true);
  if (!have) have = environment_value("AUTHENCR", 8, value, sizeof value, &length) && length < kSettingRoom - 1;
  if (!have) have = option_text("AUTHENCR", value, &length);
  if (have && same_keyword(value, length, "REQUIRED", "required")) amcb->security_flags |= kSecurityScrambled;
}

}  // namespace zyn::rlink

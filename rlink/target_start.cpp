// The server role's start (inittarg): the security settings, the check of
// the offered algorithms, and then either the listen socket (announced by
// a sign-on server), or the socket a spawner handed down.
#include <cstring>

#include "credentials.h"
#include "hello_steps.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "macro_variable.h"
#include "resolution.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "start_settings.h"
#include "target_start.h"
#include "trace.h"

using namespace zyn::rlink;

namespace {

constexpr uint8_t kSecureBit = 1;            // secure flag byte: users are authenticated
constexpr uint8_t kServerQuietStart = 1;     // start flag: no call-back, no announcement
constexpr int32_t kAddressRoom = 16;

void trace_line(const AMCB *amcb, const char *line) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, line);
}

bool serves_sign_on(const AMCB *amcb) {
  const auto *block = static_cast<const RlinkConnectionBlock *>(amcb->connection);
  return block && memcmp(block->application, kRlinkSignOnApplication, 8) == 0;
}

// The configured service text into the 8-byte service word. A longer text
// is refused: cut to 8 bytes it would name another service.
int32_t copy_service(AMCB *amcb) {
  memset(amcb->service, ' ', sizeof amcb->service);
  const auto *definition = static_cast<const RlinkDefinition *>(amcb->definition);
  if (!definition || !definition->service || definition->service_length <= 0) return 0;
  int32_t n = definition->service_length;
  while (n > 0 && (definition->service[n - 1] == ' ' || definition->service[n - 1] == '\0')) n--;
  if (n > static_cast<int32_t>(sizeof amcb->service)) return RC_RLINK_BAD_PORT_WORD;
  memcpy(amcb->service, definition->service, static_cast<size_t>(n));
  return 0;
}

// TCPSEC "_SECURE_" turns on the authentication of users. The text may
// hold credentials: it is wiped once looked at.
void read_tcpsec(AMCB *amcb, bool sign_on) {
  amcb->security_flags &= ~kSecurityAuthenticate;
  amcb->secure_flags &= static_cast<uint8_t>(~kSecureBit);
  if (sign_on) return;
  char text[kSettingRoom] = {};
  const int32_t n = vqtzgts(text, sizeof text, nullptr);
  if (n >= 8 && (memcmp(text, "_SECURE_", 8) == 0 || memcmp(text, "_secure_", 8) == 0)) {
    amcb->security_flags |= kSecurityAuthenticate;
    amcb->secure_flags |= kSecureBit;
  }
  wipe_credential(text, sizeof text);
}

// Listens on the service word's port (or, with `any_port`, one the system
// or the port range gives), registers the socket and starts the task.
int32_t listen_here(AMCB *amcb, bool any_port, bool with_address, char *address) {
  WqsHandle socket = 0;
  int32_t port = any_port ? 1 : 0;
  if (int32_t rc = vqtzsok(amcb, &socket, &port, with_address ? address : nullptr); rc != 0) return rc;
  if (int32_t rc = addbit(amcb, &amcb->main_listen, nullptr); rc != 0) return rc;
  return start_listen(amcb);
}

}  // namespace

extern "C" int32_t inittarg(AMCB *amcb) {
  trace_line(amcb, "TCP-inittarg().");
  if (amcb->main_listen.open) {
    const int32_t rc = addbit(amcb, &amcb->main_listen, nullptr);
    if (rc != 0) return rc;
    amcb->main_listen.state = 0;
    return 0;
  }
  if (int32_t rc = copy_service(amcb); rc != 0) return rc;
  const bool sign_on = serves_sign_on(amcb);
  const bool any_port = sign_on || static_cast<unsigned char>(amcb->service[0]) < '!';

  const bool with_address = announce_address();
  read_tcpsec(amcb, sign_on);
  int64_t inherit_value = 0;
  bool inherit_valid = false;
  const bool inherit = environment_number("INHERIT", &inherit_value, &inherit_valid) && inherit_valid && inherit_value != 0;
  amcb->target_reb = current_reb();
  read_authencr(amcb, amcb->target_reb);
  read_netencrypt(amcb);
  read_link_bounds(amcb);

  if (int32_t rc = check_algorithms(amcb); rc != 0) return rc;
  const bool offered = amcb->security_flags & kSecurityEncryptionOffered;
  if (!offered && (amcb->security_flags & kSecurityEncryptionRequired) && !(sign_on && inherit))
    return RC_RLINK_NO_ALGORITHM;

  char address[kAddressRoom] = {};
  if (!sign_on || (amcb->server_flags & kServerQuietStart)) return listen_here(amcb, any_port, with_address, address);
  if (int32_t rc = connect_daemon(amcb); rc != 0) return rc;
  if (inherit) return take_over_socket(amcb);
  trace_line(amcb, "TCP-inittarg(): NOT using inheritance");
  if (int32_t rc = listen_here(amcb, any_port, with_address, address); rc != 0) return rc;
  return announce(amcb, with_address ? address : nullptr, amcb->listen_port);
}

// A link's allocation (linkalc): the partner's address, the way to reach
// it, the connection, the hello exchange and the send/receive task.
//
// The credentials are held back on every exchange: they travel only when
// the server asks for them scrambled or under a cipher. A refused first
// exchange is tried once more, again holding them back, and never when a
// cipher was asked for by either side, so a forged or failed answer cannot
// talk the client into sending a password in the clear.
#include <cstring>

#include "attention.h"
#include "cipher.h"
#include "credentials.h"
#include "hello_client.h"
#include "hello_record.h"
#include "framing.h"
#include "link_allocate.h"
#include "pending_routines.h"
#include "rc_common.h"
#include "remote_definition.h"
#include "rc_comms.h"
#include "macro_variable.h"
#include "resolution.h"
#include "send_receive.h"
#include "script_services.h"
#include "send_queue.h"
#include "session_services.h"
#include "sign_on.h"
#include "socket_layer.h"
#include "start_settings.h"
#include "tasks_sem.h"
#include "trace.h"

using namespace zyn::rlink;

namespace {

constexpr int32_t kHoldBack = 1;
constexpr int32_t kPreConnected = kElementFlagOnlyLink | kElementFlagClientPrefix;

void trace_line(const AMCB *amcb, const char *line) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, line);
}

// The hello the client sends: blanks, the credential field zeroed, then
// the remote definition's user, a dot and the password when they fit it,
// or what the user identification finds (TCPSEC, a prompt).
void prepare_hello(AMCB *amcb, QLNK *link, uint8_t *wire) {
  LinkHello h;
  blank_hello(&h);
  memset(h.credentials, 0, sizeof h.credentials);
  if (const auto *d = static_cast<const RemoteDefinition *>(link->remote_definition); d && d->user) {
    int32_t user = 0, password = 0;
    const char *user_text = counted_text(d->user, &user);
    const char *password_text = counted_text(d->password, &password);
    if (user > 0 && user + 1 + password <= kCredentialBytes) {
      memcpy(h.credentials, user_text, static_cast<size_t>(user));
      h.credentials[user] = '.';
      if (password > 0) memcpy(h.credentials + user + 1, password_text, static_cast<size_t>(password));
    }
  }
  vqtzhlo(amcb, &h, link);
  put_hello(h, wire);
  wipe_credential(h.credentials, sizeof h.credentials);
}

int32_t connect_element(AMCB *amcb, QLNK *link, SocketElement *e) {
  e->owner = amcb;
  e->trace_record = amcb->trace_record;
  e->trace_flags = amcb->trace_flags;
  e->link = link;
  link->element = e;
  return vqtzcon(amcb, link, link->port_word, e);
}

// A refused exchange may be tried again only where nothing was to be
// protected by a cipher.
bool may_retry(const AMCB *amcb, const QLNK *link, const SocketElement *e, const uint8_t *wire) {
  if (get_be32(wire + kHelloStatusOffset) != kHelloRefused || signs_on(link)) return false;
  if (amcb->security_flags & kSecurityEncryptionRequired) return false;
  return !(e->server_flags & kServerCipher) && !link->cipher && link->cipher_name[0] == '\0';
}

int32_t exchange_code(int32_t rc, const uint8_t *wire) {
  if (rc == RC_RLINK_SCRAMBLED_REFUSED) return rc;
  const uint32_t status = get_be32(wire + kHelloStatusOffset);
  if (status == kHelloRefused) return RC_RLINK_REFUSED;
  if (status == kHelloCipherOffered || status == kHelloCipherRequired) return rc;
  if (rc == RC_RLINK_REFUSED || rc == RC_RLINK_NO_CIPHER) return rc;
  return RC_RLINK_TIMED_OUT;
}

int32_t greet(AMCB *amcb, QLNK *link) {
  SocketElement *e = link->element;
  uint8_t wire[kHelloBytes];
  prepare_hello(amcb, link, wire);
  int32_t rc = helloxchg(wire, kHoldBack, link);
  if (rc != 0 && may_retry(amcb, link, e, wire)) {
    wqsureg_DEST_443_29(e->socket);
    wqsclos_DEST_443_4(e->socket);
    e->open = 0;
    e->registered = 0;
    link->one_shot_port = vqtdnum("TCPPORT", 0);
    if (int32_t connected = vqtzcon(amcb, link, link->port_word, e); connected != 0) {
      wipe_credential(wire, sizeof wire);
      return connected;
    }
    prepare_hello(amcb, link, wire);
    rc = helloxchg(wire, kHoldBack, link);
  }
  if (rc != 0) {
    rc = exchange_code(rc, wire);
  } else {
    if (signs_on(link)) link->link_flags |= kLinkZynmerl;
    rc = hello_finish(link, wire);
  }
  wipe_credential(wire, sizeof wire);
  return rc;
}

// The break trap while the partner is reached and greeted, for a link that
// has no break handling of its own: an attention ends a wait on a partner
// that answers nothing as it ends any other request.
class ExchangeTrap {
 public:
  ExchangeTrap(AMCB *amcb, const QLNK *link) : amcb_(amcb), taken_(amcb->break_routine && !link->break_counted) {
    if (taken_) take_break_trap(amcb_);
  }
  ~ExchangeTrap() {
    if (taken_) release_break_trap(amcb_);
  }
  ExchangeTrap(const ExchangeTrap &) = delete;
  ExchangeTrap &operator=(const ExchangeTrap &) = delete;

 private:
  AMCB *amcb_;
  bool taken_;
};

int64_t hello_wait_ms(const AMCB *amcb) { return amcb->hello_wait_ms > 0 ? amcb->hello_wait_ms : kDefaultHelloWaitMs; }

int32_t connect_and_greet(AMCB *amcb, QLNK *link) {
  amcb->current_link = link;
  if (link->break_enabled && amcb->break_routine && !link->break_counted) {
    take_break_trap(amcb);
    link->break_counted = 1;
  }
  const ExchangeTrap trap(amcb, link);
  // One deadline for the connection, the hello, the cipher exchange and
  // the log-on (TCPHELLOWAIT, as a server gives its partners).
  const int64_t by = monotonic_ms() + hello_wait_ms(amcb);
  SocketElement *e = link->element;
  if (!e || !(e->flags & kPreConnected)) {
    if (!e)
      if (int32_t rc = vqtzgtc(amcb, &e); rc != 0) return rc;
    if (int32_t rc = connect_element(amcb, link, e); rc != 0) return rc;
  }
  e->exchange_deadline_ms = by;
  const int32_t rc = greet(amcb, link);
  if (link->element) link->element->exchange_deadline_ms = 0;
  if (rc != 0) {
    if (rc == RC_RLINK_TIMED_OUT && amcb->interrupt_state != kInterruptAbort && monotonic_ms() >= by)
      owner_log(amcb, link, "vqtcp: no hello within %d s.", static_cast<int32_t>(hello_wait_ms(amcb) / 1000));
    return rc;
  }
  if (!link->queue.owner) wtqadd(&amcb->active_links, &link->queue);
  return 0;
}

// The sign-on ways of a sign-on link that has no port of its own yet.
int32_t sign_on_first(AMCB *amcb, QLNK *link) {
  if (link->script_text) return sign_on_by_script(amcb, link);
  SocketElement *dialogue = nullptr;
  const int32_t rc = do_noscript(link, &dialogue);
  if (rc != 0) {
    vqtzclo(dialogue);
    return rc;
  }
  if (dialogue && !(dialogue->flags & kElementFlagOnlyLink)) link->script_element = dialogue;
  return 0;
}

void clean_up(AMCB *amcb, QLNK *link) {
  // The terminal, its control block and its screen go with the script.
  clean_script(amcb, link);
  if (link->script_element) vqtzclo(link->script_element);
  link->script_element = nullptr;
  if (link->element) vqtzclo(link->element);
  link->element = nullptr;
  drop_cipher(link);
  if (link->break_counted) release_break_trap(amcb);
  link->break_counted = 0;
}

int32_t allocate(AMCB *amcb, QLNK *link) {
  read_netencrypt(amcb);
  read_link_bounds(amcb);
  if (int32_t rc = partner_address(link); rc != 0) return rc;
  int32_t rc = 0;
  if (to_be_started(link))
    rc = start_partner(amcb, link);
  else if (signs_on(link) && link->one_shot_port == 0)
    rc = sign_on_first(amcb, link);
  if (rc == 0) rc = connect_and_greet(amcb, link);
  return rc;
}

}  // namespace

extern "C" int32_t linkalc(QLNK *link) {
  if (!link) return RC_INVALID_VALUE;
  AMCB *amcb = link->owner ? link->owner : vqtzamp("TCP", 3);
  if (!amcb) return RC_NOT_AVAILABLE;
  trace_line(amcb, "TCP-linkalc().");
  const size_t from = offsetof(QLNK, trace_record);
  memset(reinterpret_cast<uint8_t *>(link) + from, 0, sizeof *link - from);
  link->owner = amcb;
  link->trace_record = amcb->trace_record;
  link->trace_flags = amcb->trace_flags;
  link->header_length = kFrameHeaderBytes;
  link->owner_reb = current_reb();
  wtsini(&link->semaphore);

  int32_t rc = allocate(amcb, link);
  if (rc < 0) clean_up(amcb, link);
  return vqtzcbr(amcb, link, rc);
}

// The client side of the hello exchange, in one blocking call on the
// caller's task, and the steps link allocation takes after it: the agreed
// lengths stored, the exchange vector traded, the socket registered and the
// send/receive task started.

#include <chrono>
#include <cstring>

#include "byte_strings.h"
#include "credentials.h"
#include "hello_client.h"
#include "hello_record.h"
#include "rc_comms.h"
#include "rc_options.h"
#include "send_receive.h"
#include "session_services.h"
#include "socket_layer.h"
#include "tasks_queues.h"
#include "trace.h"
#include "util_services.h"

namespace zyn::rlink {
namespace {

constexpr uint8_t kClientMethodAddressBlock = 2;  // method option: hellos carry the address block
constexpr uint32_t kClientSecurityRequired = 8;
constexpr int32_t kCorrelatorTries = 64;

bool required_here(const AMCB *amcb) { return amcb->security_flags & kClientSecurityRequired; }

bool correlator_taken(AMCB *amcb, const uint8_t *correlator) {
  TaskQueueElement *cursor = nullptr;
  while (wtqfwd(&amcb->active_links, &cursor) == 0 && cursor)
    if (memcmp(reinterpret_cast<QLNK *>(cursor)->correlator, correlator, kCorrelatorBytes) == 0) return true;
  return false;
}

int32_t trade(SocketElement *e, uint8_t *bytes, int64_t count) {
  if (int32_t rc = write_bytes(e, bytes, count); rc != 0) return rc;
  return read_exact(e, bytes, count);
}

// Sends `bytes` scrambled behind their 32-bit length.
bool send_scrambled(SocketElement *e, const uint8_t *bytes, int32_t count) {
  uint8_t item[4 + kMaxScrambled];
  const int32_t n = scramble(bytes, count, 0, item + 4, kMaxScrambled);
  if (n < 0) return false;
  put_be32(item, static_cast<uint32_t>(n));
  const bool sent = write_bytes(e, item, 4 + n) == 0;
  wipe_credential(item, sizeof item);
  return sent;
}

// Status 70: the challenge and the held-back credentials go back scrambled;
// the server's verdict decides.
int32_t answer_challenge(SocketElement *e, const uint8_t *held) {
  uint8_t challenge[8];
  if (read_exact(e, challenge, sizeof challenge) != 0 || !send_scrambled(e, challenge, sizeof challenge) ||
      !send_scrambled(e, held, kCredentialBytes))
    return RC_NO_TEXT_CONVERSION;
  uint8_t verdict[4];
  if (read_exact(e, verdict, sizeof verdict) != 0) return RC_NO_TEXT_CONVERSION;
  return get_be32(verdict) == 0 ? 0 : RC_RLINK_REFUSED;
}

}  // namespace


int32_t read_exact(SocketElement *e, uint8_t *into, int64_t count) {
  if (e->exchange_deadline_ms != 0) {
    const Deadline by{std::chrono::milliseconds(e->exchange_deadline_ms)};
    return read_exact_by(e, into, count, by);
  }
  e->receive_pointer = into;
  e->receive_count = count;
  const int32_t rc = vqtzrb(e->owner, e, nullptr, 0);
  e->receive_pointer = nullptr;
  e->receive_count = 0;
  return rc;
}

bool new_correlator(AMCB *amcb, uint8_t *correlator) {
  for (int32_t i = 0; i < kCorrelatorTries; i++) {
    if (!system_random(correlator, kCorrelatorBytes)) return false;
    if (!correlator_taken(amcb, correlator)) return true;
  }
  return false;
}

namespace {

// The hello exchange of a client connection, during which the raw data
// dumps of the connection are masked (its credentials cross it).
struct CredentialsCrossing {
  SocketElement *e;
  explicit CredentialsCrossing(SocketElement *element) : e(element) { e->flags |= kElementFlagCredentials; }
  ~CredentialsCrossing() { e->flags &= ~kElementFlagCredentials; }
  CredentialsCrossing(const CredentialsCrossing &) = delete;
  CredentialsCrossing &operator=(const CredentialsCrossing &) = delete;
};

// The exchange's own copies of the credentials: the record as it was
// read and the field held back. Wiped on every return, whichever way.
struct ExchangeCopies {
  LinkHello h;
  uint8_t held[kCredentialBytes];
  ExchangeCopies() = default;
  ~ExchangeCopies() {
    wipe_credential(&h, sizeof h);
    wipe_credential(held, sizeof held);
  }
  ExchangeCopies(const ExchangeCopies &) = delete;
  ExchangeCopies &operator=(const ExchangeCopies &) = delete;
};

}  // namespace

int32_t helloxchg(uint8_t *wire, int32_t defer, QLNK *link) {
  SocketElement *e = link->element;
  AMCB *amcb = link->owner;
  if (!e || !amcb) return RC_RLINK_READ_FAILED;
  const CredentialsCrossing crossing(e);
  ExchangeCopies copies;
  LinkHello &h = copies.h;
  uint8_t *held = copies.held;
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-helloxchg().");
  get_hello(wire, &h);
  h.magic = kHelloMagic;
  memcpy(h.tag, kHelloTag, sizeof h.tag);
  h.version = kHelloVersion;
  h.header_length = kHelloHeaderLength;
  h.status = kHelloAccepted;
  h.max_message = amcb->max_message;
  HostInfoVector info{};
  wzosinf(&info);
  build_identity(&link->client_identity, info, info.user_name, info.user_name_length);
  h.identity = link->client_identity;
  h.client_flags = kClientXvec | kClientLongXvec;
  h.server_flags = 0;
  h.address_family = h.address_length = h.listen_port = 0;
  memset(h.address, 0, sizeof h.address);
  memset(h.correlator, 0, sizeof h.correlator);
  if (amcb->method_options & kClientMethodAddressBlock) {
    h.client_flags |= kClientAddress;
    if (link->joined) {
      h.client_flags |= kClientJoins;
      memcpy(link->correlator, link->joined->correlator, kCorrelatorBytes);
    } else if (!new_correlator(amcb, link->correlator)) {
      return RC_NO_TEXT_CONVERSION;
    }
    memcpy(h.correlator, link->correlator, kCorrelatorBytes);
    h.address_family = amcb->host.family;
    h.address_length = amcb->host.length <= sizeof h.address ? amcb->host.length : 0;
    memcpy(h.address, amcb->host.address, h.address_length);
    h.listen_port = amcb->listen_port;
  }
  if (defer == 1) h.client_flags |= kClientDeferred | kClientCanCipher;
  e->client_flags = h.client_flags;
  memcpy(held, h.credentials, kCredentialBytes);
  if (defer == 1) memset(h.credentials, 0, sizeof h.credentials);
  put_hello(h, wire);
  dump_hello(e, "outb hello (NBO)", wire);
  if (int32_t rc = trade(e, wire, kHelloBytes); rc != 0) {
    put_be32(wire + kHelloStatusOffset, kHelloNotExchanged);
    return rc;
  }
  dump_hello(e, "inb hello (NBO)", wire);
  get_hello(wire, &h);
  e->server_flags = h.server_flags;
  if (!hello_recognised(h)) return RC_RLINK_NO_NAME;
  // A sign-on connection that became the link's: its cipher, when it needs
  // a context, builds one with the session whatever the status says.
  if (e->flags & kElementFlagOnlyLink) {
    return renew_logon(e, link, held, wire);
  }
  auto set_status = [&](uint32_t status) { put_be32(wire + kHelloStatusOffset, status); };
  switch (h.status) {
    case kHelloAccepted:
      return required_here(amcb) ? RC_RLINK_NO_CIPHER : 0;
    case kHelloCipherOffered:
    case kHelloCipherRequired: {
      return cipher_logon(e, link, h.status, required_here(amcb), held, wire);
    }
    default:
      break;
  }
  if (required_here(amcb)) {
    set_status(kHelloCipherRequired);
    return RC_RLINK_NO_CIPHER;
  }
  if (h.server_flags & kServerNoCredentials) {
    set_status(kHelloAccepted);
    return 0;
  }
  if (h.status == kHelloChallenge) {
    // The scrambler's keys are in every copy of the code: a client that
    // offered ciphers sends nothing under it unless its settings say so,
    // so that a forged answer cannot have the password for the asking.
    if ((e->client_flags & kClientCanCipher) && !amcb->scrambled_logon) return RC_RLINK_SCRAMBLED_REFUSED;
    return answer_challenge(e, held);
  }
  memcpy(wire + kHelloCredentialOffset, held, kCredentialBytes);
  set_status(kHelloRefused);
  return RC_RLINK_REFUSED;
}

int32_t hello_finish(QLNK *link, uint8_t *wire) {
  SocketElement *e = link->element;
  AMCB *amcb = link->owner;
  LinkHello h;
  get_hello(wire, &h);
  // The decoded copy holds the credential field: wiped on every way out,
  // as the wire form is by the caller.
  struct Wiped {
    LinkHello *hello;
    ~Wiped() { wipe_credential(hello, sizeof *hello); }
  } wiped{&h};
  link->partner_release = partner_release(h.identity);
  link->server_identity = h.identity;
  link->header_length = h.header_length;
  link->max_message = h.max_message;
  link->receive_size = link->send_size = h.max_message;
  memset(link->peer_reps, 0, sizeof link->peer_reps);
  link->alignment_mask = 0;
  if (h.server_flags & kServerXvec) {
    const bool long_form = (e->client_flags & kClientLongXvec) && (h.server_flags & kServerLongXvec);
    ExchangeVector x{kHelloMagic, static_cast<uint32_t>(long_form ? kXvecLong : kXvecShort),
                     {amcb->local_reps[0], amcb->local_reps[1]}};
    uint8_t bytes[kXvecLong];
    if (put_xvec(x, bytes) != 0) return RC_RLINK_READ_FAILED;
    dump_xvec(e, "outb xvec (NBO)", bytes, x.length);
    // A failed trade counts as no answer in the wait time, as a failed hello does.
    if (trade(e, bytes, x.length) != 0) return RC_RLINK_TIMED_OUT;
    dump_xvec(e, "inb xvec (NBO)", bytes, x.length);
    ExchangeVector back{};
    if (!get_xvec(bytes, x.length, &back)) return RC_RLINK_READ_FAILED;
    link->peer_reps[0] = back.reps[0];
    link->peer_reps[1] = back.reps[1];
    link->alignment_mask = alignment_mask(amcb->local_reps[0], back.reps[0]);
  }
  e->state = kReceiveBetween;
  e->hello_kind = 0;
  // From here the send/receive task serves the connection, and a receive
  // there must never wait for data: a waiting read would hold every task.
  wqssopt_DEST_443_27(e->socket, kSocketOptionNonBlocking, 1);
  if (int32_t rc = addbit(amcb, e, nullptr); rc != 0) return rc;
  return start_listen(amcb);
}

}  // namespace zyn::rlink

// The server side of the hello exchange, one step per arrival, run by the
// send/receive task: the hello answered, the scrambled log-on, and the
// exchange vector traded; the cipher steps and the started session's
// message have files of their own. Credentials are verified by the log-on
// check (`vqtzsec`) and wiped from every buffer that held them.
#include <unistd.h>

#include <cstring>

#include "byte_strings.h"
#include "credentials.h"
#include "hello_record.h"
#include "hello_steps.h"
#include "host_text.h"
#include "logon_checks.h"
#include "startup_bound.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "pending_routines.h"
#include "send_receive.h"
#include "session_services.h"
#include "socket_layer.h"
#include "tasks_queues.h"
#include "tasks_services.h"
#include "trace.h"
#include "util_services.h"

namespace zyn::rlink {
namespace {

MemoryPool *hello_pool(const AMCB *amcb) { return static_cast<MemoryPool *>(amcb->pool); }

}  // namespace

void hello_trace(const SocketElement *e, const char *line) {
  if (e->trace_flags & kTraceCalls) vqtdlog(e->trace_record, line);
}

void free_hello(AMCB *amcb, SocketElement *e) {
  if (e->hello_buffer) vmfree_handler(hello_pool(amcb), e->hello_buffer, static_cast<uint64_t>(e->hello_length), 0);
  e->hello_buffer = nullptr;
  e->hello_length = 0;
}

void close_hello(AMCB *amcb, SocketElement *e) {
  free_hello(amcb, e);
  if (e->open) vqtzlng(e->socket);
  if (e->link) {
    severlink(e->link, 0);
  } else {
    vqtzclo(e);
  }
}

bool rearm(AMCB *amcb, SocketElement *e, int64_t bytes, int64_t count) {
  free_hello(amcb, e);
  if (bytes < kSmallestHelloBuffer) bytes = kSmallestHelloBuffer;
  e->hello_buffer = vmalloc_handler(hello_pool(amcb), static_cast<uint64_t>(bytes), WM_ZERO | WM_NOWAIT);
  if (!e->hello_buffer) return false;
  e->hello_length = static_cast<int32_t>(bytes);
  e->receive_pointer = static_cast<uint8_t *>(e->hello_buffer);
  e->receive_count = count;
  return true;
}

namespace {

constexpr int32_t kHelloStep = 3;
constexpr int32_t kChallengeLength = 5, kChallengeStep = 6, kCredentialLength = 7, kCredentialStep = 8;
constexpr int32_t kXvecStep = 14;
constexpr int32_t kChallengeBytes = 8;
constexpr uint32_t kSecurityAlgorithms = 4;
constexpr uint32_t kSecurityRequired = 8;

bool send_bytes(SocketElement *e, const uint8_t *bytes, int64_t count) { return write_bytes(e, bytes, count) == 0; }

// The exchange is done: the connection carries frames from now on.
void greeted(AMCB *amcb, SocketElement *e) {
  startup_ends(e);
  free_hello(amcb, e);
  e->deadline_ms = 0;
  e->hello_kind = 0;
  e->state = kReceiveBetween;
}

void this_host(HostIdentity *identity) {
  HostInfoVector info{};
  wzosinf(&info);
  build_identity(identity, info, info.process_id, info.process_id_length);
}

// The answer to the hello, built in `h` (the record as received, its
// status and flags decided): sent now, or, for a failed log-on, when its
// delay is over; then the step the status asks for.
void answer_hello(AMCB *amcb, SocketElement *e, LinkHello &h, bool logon_failed) {
  auto *wire = static_cast<uint8_t *>(e->hello_buffer);
  QLNK *link = e->link;
  const bool authenticate = amcb->security_flags & kSecurityAuthenticate;
  // The client's credentials are not sent back: its answer needs none.
  memset(h.credentials, 0, sizeof h.credentials);
  // A client that asks for it gets the session encoding's name in their place.
  if ((h.client_flags & kClientWantsEncoding) && session_encoding_name(h.credentials, sizeof h.credentials))
    h.server_flags |= kServerEncodingName;
  h.header_length = kHelloHeaderLength;
  this_host(&h.identity);
  link->server_identity = h.identity;
  h.server_flags |= kServerXvec | kServerLongXvec | (authenticate ? kServerAuthenticates : 0);
  link->hello_status = h.status;
  e->server_flags = h.server_flags;
  h.magic = kHelloMagic;
  h.version = kHelloVersion;
  put_hello(h, wire);
  dump_hello(e, "outb hello (NBO)", wire);
  if (logon_failed) {
    const WqsPiece answer{wire, kHelloBytes};
    refuse_later(amcb, e, &answer, 1);
    return;
  }
  const bool sent = send_bytes(e, wire, kHelloBytes);
  const bool challenge = h.status == kHelloChallenge && authenticate && !link->cipher &&
                         !(h.server_flags & kServerNoCredentials);
  const bool cipher = h.status == kHelloCipherOffered || h.status == kHelloCipherRequired;
  if (!sent || (h.status != kHelloAccepted && !challenge && !cipher)) {
    close_hello(amcb, e);
    return;
  }
  if (renews_context(e)) {
    renew_context(amcb, e);
    return;
  }
  if (cipher) {
    offer_ciphers(amcb, e);
    return;
  }
  if (!challenge) {
    finish_hello(amcb, e);
    return;
  }
  // The challenge: 8 bytes from the system's random source.
  if (!system_random(e->prefix, kChallengeBytes)) {
    close_hello(amcb, e);
    return;
  }
  if (!send_bytes(e, e->prefix, kChallengeBytes) || !rearm(amcb, e, 4, 4)) {
    close_hello(amcb, e);
    return;
  }
  e->hello_kind = kChallengeLength;
}

// The clear-text credentials of the hello were checked: the record kept in
// the hello buffer is answered.
void hello_checked(AMCB *amcb, SocketElement *e, Verdict verdict) {
  LinkHello h;
  get_hello(static_cast<uint8_t *>(e->hello_buffer), &h);
  const bool failed = verdict != Verdict::accepted;
  if (failed) {
    hello_trace(e, "TCP-read_hello(): verification failed.");
    h.status = kHelloRefused;
  }
  // Refused unchecked (no check was free): answered at once, no delay.
  answer_hello(amcb, e, h, failed && verdict == Verdict::refused);
}

void hello_step(AMCB *amcb, SocketElement *e) {
  auto *wire = static_cast<uint8_t *>(e->hello_buffer);
  QLNK *link = e->link;
  LinkHello h;
  dump_hello(e, "inb hello (NBO)", wire);
  get_hello(wire, &h);
  h.server_flags = 0;
  e->client_flags = h.client_flags;
  const bool recognised = hello_recognised(h);
  const bool authenticate = amcb->security_flags & kSecurityAuthenticate;
  bool verify = false;
  if (h.status == kHelloCipherRequired && !(amcb->security_flags & kSecurityAlgorithms)) {
    h.status = kHelloNoCipher;
  } else if (!recognised) {
    h.status = kHelloBadHello;
  } else {
    const uint32_t agreed = h.max_message < amcb->max_message ? h.max_message : amcb->max_message;
    h.max_message = agreed;
    link->max_message = agreed;
    link->receive_size = link->send_size = agreed;
    if (wtqcret(&link->conversations, "ACCB", 0) != 0 || wtqadd(&amcb->active_links, &link->queue) != 0) {
      vqtzlog(amcb, "vqtcp: read_hello: wtqcret/wtqadd fails.");
      h.status = kHelloNotQueued;
    } else {
      link->header_length = h.header_length;
      link->partner_release = partner_release(h.identity);
      link->client_identity = h.identity;
      // A joining link is never taken as verified on the strength of its
      // correlator, address and port: they travel in the clear.
      forget_user(link);
      if (amcb->security_flags & kSecurityAlgorithms) {
        if (h.client_flags & kClientCanCipher) {
          h.server_flags |= kServerCipher;
          h.status = amcb->security_flags & kSecurityRequired ? kHelloCipherRequired : kHelloCipherOffered;
        } else if (amcb->security_flags & kSecurityRequired) {
          h.status = kHelloRefused;
        }
      }
      if (authenticate && h.status == kHelloAccepted) {
        if (h.client_flags & kClientDeferred) {
          hello_trace(e, "TCP-read_hello():telling client HELLO_ENCRYPT");
          h.status = kHelloChallenge;
        } else {
          hello_trace(e, "TCP-read_hello(): verifying clear text.");
          verify = true;
        }
      }
      if (h.client_flags & kClientAddress) {
        link->peer.family = h.address_family;
        link->peer.length = h.address_length <= sizeof link->peer.address ? h.address_length : 0;
        memcpy(link->peer.address, h.address, sizeof link->peer.address);
        link->peer_port = h.listen_port;
        memcpy(link->correlator, h.correlator, kCorrelatorBytes);
      }
    }
  }
  if (!verify) {
    answer_hello(amcb, e, h, false);
    return;
  }
  // The record waits in the hello buffer for the check, without the
  // credentials, which the check holds.
  uint8_t credentials[kCredentialBytes];
  memcpy(credentials, h.credentials, sizeof credentials);
  memset(h.credentials, 0, sizeof h.credentials);
  put_hello(h, wire);
  check_logon(amcb, e, reinterpret_cast<const char *>(credentials), kCredentialBytes, hello_checked);
  wipe_credential(credentials, sizeof credentials);
}

// States 5 and 7: the length of a scrambled item, bounded before it sizes
// anything.
void item_length(AMCB *amcb, SocketElement *e, int32_t next) {
  const auto n = static_cast<int32_t>(get_be32(static_cast<uint8_t *>(e->hello_buffer)));
  if (n < 1 || n > kMaxScrambled || !rearm(amcb, e, 2 * int64_t{n}, n)) {
    close_hello(amcb, e);
    return;
  }
  e->hello_kind = next;
}

// States 6 and 8: the item unscrambled into the buffer's second half.
int32_t unscrambled(SocketElement *e, uint8_t **plain) {
  auto *buffer = static_cast<uint8_t *>(e->hello_buffer);
  const auto n = static_cast<int32_t>(e->receive_pointer - buffer);
  *plain = buffer + n;
  return scramble(buffer, n, 1, buffer + n, n);
}

void challenge_step(AMCB *amcb, SocketElement *e) {
  uint8_t *plain = nullptr;
  const int32_t n = unscrambled(e, &plain);
  if (n != kChallengeBytes || !same_bytes(plain, e->prefix, kChallengeBytes)) {
    hello_trace(e, "TCP-read_hello(): bad correlator.");
    close_hello(amcb, e);
    return;
  }
  if (!rearm(amcb, e, 4, 4)) {
    close_hello(amcb, e);
    return;
  }
  e->hello_kind = kCredentialLength;
}

// The scrambled credentials were checked: the verdict goes back.
void credentials_checked(AMCB *amcb, SocketElement *e, Verdict verdict) {
  const bool verified = verdict == Verdict::accepted;
  if (!verified) hello_trace(e, "TCP-read_hello(): bad username/password.");
  uint8_t answer[4];
  put_be32(answer, verified ? 0 : 0xffffffffu);
  if (verdict == Verdict::refused) {
    const WqsPiece late{answer, sizeof answer};
    refuse_later(amcb, e, &late, 1);
    return;
  }
  if (!send_bytes(e, answer, sizeof answer) || !verified) {
    close_hello(amcb, e);
    return;
  }
  finish_hello(amcb, e);
}

void credential_step(AMCB *amcb, SocketElement *e) {
  uint8_t *plain = nullptr;
  const int32_t n = unscrambled(e, &plain);
  uint8_t credentials[kMaxScrambled];
  const int32_t kept = n > 0 && n <= kMaxScrambled ? n : 0;
  if (kept > 0) memcpy(credentials, plain, static_cast<size_t>(kept));
  // Both halves of the buffer held the credentials: scrambled and plain.
  wipe_credential(e->hello_buffer, e->hello_length);
  check_logon(amcb, e, reinterpret_cast<const char *>(credentials), kept, credentials_checked);
  wipe_credential(credentials, sizeof credentials);
}

void xvec_step(AMCB *amcb, SocketElement *e) {
  auto *wire = static_cast<uint8_t *>(e->hello_buffer);
  QLNK *link = e->link;
  const int64_t received = e->receive_pointer - wire;
  dump_xvec(e, "inb xvec (NBO)", wire, received);
  ExchangeVector x{};
  if (!get_xvec(wire, received, &x)) {
    close_hello(amcb, e);
    return;
  }
  link->peer_reps[0] = x.reps[0];
  link->peer_reps[1] = x.reps[1];
  link->alignment_mask = alignment_mask(amcb->local_reps[0], x.reps[0]);
  if (e->client_flags & kClientGateway) {
    hello_trace(e, "TCP-read_hello(): partner wants gateway, obsolete, not supported.");
    close_hello(amcb, e);
    return;
  }
  ExchangeVector answer{kHelloMagic, x.length, {amcb->local_reps[0], amcb->local_reps[1]}};
  const bool built = put_xvec(answer, wire) == 0;
  if (built) dump_xvec(e, "outb xvec (NBO)", wire, answer.length);
  if (!built || !send_bytes(e, wire, answer.length)) {
    memset(link->peer_reps, 0, sizeof link->peer_reps);
    close_hello(amcb, e);
    return;
  }
  greeted(amcb, e);
}

}  // namespace

// Finishing: the exchange vector is expected when the client said so.
void finish_hello(AMCB *amcb, SocketElement *e) {
  QLNK *link = e->link;
  memset(link->peer_reps, 0, sizeof link->peer_reps);
  link->alignment_mask = 0;
  if (!(e->client_flags & kClientXvec)) {
    greeted(amcb, e);
    return;
  }
  free_hello(amcb, e);
  const bool long_form = (e->client_flags & kClientLongXvec) && (e->server_flags & kServerLongXvec);
  e->hello_buffer = vmalloc_handler(hello_pool(amcb), kXvecLong, WM_ZERO | WM_NOWAIT);
  if (!e->hello_buffer) {
    close_hello(amcb, e);
    return;
  }
  e->hello_length = kXvecLong;
  e->receive_pointer = static_cast<uint8_t *>(e->hello_buffer);
  e->receive_count = long_form ? kXvecLong : kXvecShort;
  e->hello_kind = kXvecStep;
}

int32_t send_hello(SocketElement *e, const uint8_t *hello) { return write_bytes(e, hello, kHelloBytes); }

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" void read_hello(AMCB *amcb, SocketElement *e) {
  if (e->trace_flags & kTraceCalls) vqtdlog(e->trace_record, "TCP-read_hello(): hellostate is %d.", e->hello_kind);
  if (e->hello_kind == kDaemonPrefixStep) {
    daemon_prefix_step(amcb, e);
    return;
  }
  if (e->hello_kind == kDaemonTextStep) {
    daemon_text_step(amcb, e);
    return;
  }
  if (!e->link || !e->hello_buffer) {
    close_hello(amcb, e);
    return;
  }
  switch (e->hello_kind) {
    case kHelloStep: hello_step(amcb, e); return;
    case kCipherChoiceStep: cipher_choice_step(amcb, e); return;
    case kTokenPrefixStep: token_prefix_step(amcb, e, kTokenStep); return;
    case kTokenStep: accept_step(amcb, e, true); return;
    case kBlockPrefixStep: token_prefix_step(amcb, e, kBlockStep); return;
    case kBlockStep: credential_block_step(amcb, e); return;
    case kChallengeLength: item_length(amcb, e, kChallengeStep); return;
    case kChallengeStep: challenge_step(amcb, e); return;
    case kCredentialLength: item_length(amcb, e, kCredentialStep); return;
    case kCredentialStep: credential_step(amcb, e); return;
    case kXvecStep: xvec_step(amcb, e); return;
    default:
      close_hello(amcb, e);
      return;
  }
}

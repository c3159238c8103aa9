// The sign-on dialogue without a script, as the client: the service's
// option commands answered, its cipher offer taken up or its scrambling
// accepted, the challenge and the credentials returned protected, and the
// verdict read. Every length the service announces is bounded before it
// sizes a buffer, the credentials never travel without protection, nor
// scrambled where a cipher was asked for or offered (unless scrambled
// log-on is allowed) or is required, and every copy of them (and of the
// protected items and the answer) is wiped.
#include <cstring>

#include "cipher.h"
#include "credentials.h"
#include "hello_client.h"
#include "hello_record.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "options_services.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "resolution.h"
#include "send_receive.h"
#include "sign_on.h"
#include "socket_layer.h"
#include "start_settings.h"
#include "telnet_terminal.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kCommand = 3;
constexpr int32_t kWord = 4;
constexpr int32_t kOptionBytes = 8;
constexpr int32_t kVerdictAccepted = 0;
constexpr int32_t kVerdictRefused = -1;
constexpr int32_t kVerdictBadRequest = -2;
constexpr int32_t kBodyWithMore = 16;  // a longer body carries an address or a text
constexpr int32_t kAddressAt = 8;
constexpr int32_t kTextAt = 8;
constexpr int32_t kLargestPort = 65535;

MemoryPool *dialogue_pool(const AMCB *amcb) { return static_cast<MemoryPool *>(amcb->pool); }

struct Dialogue {
  AMCB *amcb;
  QLNK *link;
  SocketElement *e;
  uint8_t *work = nullptr;
  int32_t size = 0;
  uint8_t options[kOptionBytes] = {};

  Dialogue(AMCB *a, QLNK *l, SocketElement *element) : amcb(a), link(l), e(element) {
    // The terminal options are the control block's trace-flag word, most
    // significant byte first.
    for (int32_t i = 0; i < kOptionBytes; i++)
      options[i] = static_cast<uint8_t>(amcb->trace_flags >> (8 * (kOptionBytes - 1 - i)));
  }
  ~Dialogue() { release(); }
  Dialogue(const Dialogue &) = delete;
  Dialogue &operator=(const Dialogue &) = delete;

  void release() {
    if (!work) return;
    wipe_credential(work, size);
    vmfree_handler(dialogue_pool(amcb), work, static_cast<uint64_t>(size), 0);
    work = nullptr;
    size = 0;
  }
  // The work buffer of at least `n` bytes, zero-filled when new; what it
  // held stays.
  int32_t grow(int32_t n) {
    if (work && n <= size) return 0;
    const int32_t want = n > kSignOnWorkBytes ? n : kSignOnWorkBytes;
    auto *bigger = static_cast<uint8_t *>(vmalloc_handler(dialogue_pool(amcb), static_cast<uint64_t>(want), WM_ZERO | WM_NOWAIT));
    if (!bigger) return RC_NOMEM;
    if (work) memcpy(bigger, work, static_cast<size_t>(size));
    release();
    work = bigger;
    size = want;
    return 0;
  }
  bool required() const { return (amcb->security_flags & kSecurityEncryptionRequired) != 0; }
  LinkCipher *cipher() const { return static_cast<LinkCipher *>(link->cipher); }
};

// Hands the command in `bytes` (3 filled, room for kSignOnWorkBytes) to the
// option handler; a subnegotiation is read on up to its end within that
// room. The replies are collected in `reply` (kTelnetReplyRoom bytes).
int32_t take_command(Dialogue &d, uint8_t *bytes, uint8_t *reply, int32_t *reply_length) {
  int32_t length = kCommand;
  *reply_length = 0;
  for (;;) {
    uint8_t one[kTelnetReplyRoom];
    int32_t eaten = 0, used = 0;
    const int32_t rc = vqtztpr(d.e, d.options, bytes, length, &eaten, one, &used, &d.e->flags);
    if (rc < 0) return rc;
    if (*reply_length + used > kTelnetReplyRoom) return RC_RLINK_NO_SIGN_ON;
    memcpy(reply + *reply_length, one, static_cast<size_t>(used));
    *reply_length += used;
    if (rc != kTelnetPartial) return 0;
    memmove(bytes, bytes + eaten, static_cast<size_t>(length - eaten));
    length -= eaten;
    if (length >= kSignOnWorkBytes) return RC_RLINK_NO_SIGN_ON;  // no end within bounds
    if (int32_t read = read_exact(d.e, bytes + length, 1); read != 0) return read;
    length++;
  }
}

// An opening command: it must draw exactly one 3-byte reply.
int32_t opening(Dialogue &d, uint8_t *bytes) {
  uint8_t reply[kTelnetReplyRoom];
  int32_t used = 0;
  if (int32_t rc = take_command(d, bytes, reply, &used); rc != 0) return rc;
  if (used != kCommand) return RC_RLINK_NO_SIGN_ON;
  return write_bytes(d.e, reply, used);
}

// The option phase from the third command on: the 3 bytes that are no
// command start the next length word (a negative one starts with 255 255).
int32_t option_loop(Dialogue &d, uint8_t *bytes) {
  for (;;) {
    if (int32_t rc = read_exact(d.e, bytes, kCommand); rc != 0) return rc;
    // IAC IAC is a data byte 255: a length word's first byte.
    if (bytes[0] != kIac || bytes[1] == kIac) return 0;
    uint8_t reply[kTelnetReplyRoom];
    int32_t used = 0;
    if (int32_t rc = take_command(d, bytes, reply, &used); rc != 0) return rc;
    if (used > 0)
      if (int32_t rc = write_bytes(d.e, reply, used); rc != 0) return rc;
  }
}

// The next context token into the element's hello buffer, which is
// replaced by one of the token's length when it is smaller.
int32_t read_token(Dialogue &d, int64_t *length) {
  SocketElement *e = d.e;
  // A cipher that frames its own tokens announces no length this reader
  // could bound.
  if (d.cipher()->flags & kCipherFramesOwn) return RC_RLINK_SERVICE_REFUSED;
  if (int32_t rc = read_exact(e, e->prefix, kTokenPrefixBytes); rc != 0) return rc;
  const auto n = static_cast<int32_t>(get_be32(e->prefix));
  if (n < 1 || n > kMaxToken) return RC_RLINK_SERVICE_REFUSED;
  if (!e->hello_buffer || e->hello_length < n) {
    if (e->hello_buffer) vmfree_handler(dialogue_pool(d.amcb), e->hello_buffer, static_cast<uint64_t>(e->hello_length), 0);
    e->hello_buffer = vmalloc_handler(dialogue_pool(d.amcb), static_cast<uint64_t>(n), WM_NOWAIT);
    e->hello_length = e->hello_buffer ? n : 0;
    if (!e->hello_buffer) return RC_NOMEM;
  }
  *length = n;
  return read_exact(e, static_cast<uint8_t *>(e->hello_buffer), n);
}

// The security context as initiator.
int32_t build_context(Dialogue &d) {
  LinkCipher *cipher = d.cipher();
  const uint8_t *token = nullptr;
  int64_t length = 0;
  for (;;) {
    CipherBytes out;
    bool again = false;
    const int32_t status = cipher->ops->initiate(cipher, token, length, d.link->host_name, &out, &again);
    int32_t rc = status != 0 ? cipher_failure(d.link, status) : 0;
    if (rc == 0 && out.length > 0) rc = send_framed(d.e, cipher, out.bytes, out.length);
    if (out.bytes) cipher->ops->release(cipher, &out);
    if (rc != 0 || !again) return rc;
    if (int32_t read = read_token(d, &length); read != 0) return read;
    token = static_cast<const uint8_t *>(d.e->hello_buffer);
  }
}

// Step 6 or 7: the cipher offer taken up, or scrambling agreed; the word
// in front of the challenge read. Scrambling is no cipher: refused when
// one is required, and after ciphers were asked for or offered unless
// scrambled log-on is allowed, before anything is protected by it.
int32_t protection(Dialogue &d, uint8_t *word) {
  if (!(d.e->flags & kElementCiphers)) {
    if (d.required()) return RC_RLINK_NO_CIPHER;
    if (!(d.e->flags & kElementScrambled)) return RC_RLINK_NO_SIGN_ON;
    if (int32_t rc = scrambling_refusal(d.amcb, d.e); rc != 0) return rc;
    return read_exact(d.e, word + kCommand, 1);
  }
  if (read_exact(d.e, word + kCommand, 1) != 0) return RC_RLINK_SERVICE_REFUSED;
  const auto offered = static_cast<int32_t>(get_be32(word));
  if (offered < 0 || offered > kMaxAlgorithmList) return RC_RLINK_SERVICE_REFUSED;
  if (int32_t rc = d.grow(offered); rc != 0) return rc;
  if (offered > 0 && read_exact(d.e, d.work, offered) != 0) return RC_RLINK_SERVICE_REFUSED;
  char choice[kCipherNameBytes];
  if (int32_t rc = vqtpalg(d.amcb, d.link, reinterpret_cast<const char *>(d.work), offered, choice); rc != 0) return rc;
  memcpy(d.work, choice, sizeof choice);
  if (int32_t rc = write_bytes(d.e, d.work, kCipherNameBytes); rc != 0) return rc;
  if (!d.cipher()) {
    if (int32_t rc = scrambling_refusal(d.amcb, d.e); rc != 0) return rc;
    d.e->flags = (d.e->flags | kElementScrambled) & ~kElementCiphers;
    return read_exact(d.e, word, kWord) == 0 ? 0 : RC_RLINK_NO_CIPHER;
  }
  if (int32_t rc = build_context(d); rc != 0) return rc;
  return read_exact(d.e, word, kWord);
}

// Protects `bytes` and sends them behind their length.
int32_t send_item(Dialogue &d, const uint8_t *bytes, int32_t length) {
  int32_t room = d.size - kWord;
  if (int32_t rc = encode(d.link, d.e, bytes, length, d.work + kWord, &room); rc != 0) return rc;
  put_be32(d.work, static_cast<uint32_t>(room));
  const int32_t rc = write_bytes(d.e, d.work, kWord + room);
  wipe_credential(d.work, kWord + room);
  return rc;
}

// Step 11 and 12: the answer read and unprotected into the work buffer.
int32_t read_answer(Dialogue &d, int32_t *body) {
  uint8_t head[kWord + kSignOnHeaderBytes];
  if (read_exact(d.e, head, sizeof head) != 0) return RC_RLINK_SERVICE_REFUSED;
  const auto length = static_cast<int32_t>(get_be32(head));
  if (length < kSignOnHeaderBytes + kWord || length - kSignOnHeaderBytes > kLongestSignOnAnswer)
    return RC_RLINK_SERVICE_REFUSED;
  const int32_t received = length - kSignOnHeaderBytes;
  if (int32_t rc = d.grow(received); rc != 0) return rc;
  if (int32_t rc = read_exact(d.e, d.work, received); rc != 0) return rc;
  *body = received;
  if (d.e->flags & kElementScrambled) {
    int32_t room = d.size;
    if (decode(d.link, d.e, d.work, received, d.work, &room) != 0) return RC_RLINK_SERVICE_REFUSED;
    *body = room;
    return 0;
  }
  if (!d.cipher()) return 0;
  // The data the cipher gives back is never longer than what it unwraps;
  // a second buffer of that size takes it.
  auto *clear = static_cast<uint8_t *>(vmalloc_handler(dialogue_pool(d.amcb), static_cast<uint64_t>(received), WM_NOWAIT));
  if (!clear) return RC_NOMEM;
  int32_t room = received;
  int32_t rc = decode(d.link, d.e, d.work, received, clear, &room);
  if (rc == 0) {
    memcpy(d.work, clear, static_cast<size_t>(room));
    *body = room;
  }
  wipe_credential(clear, received);
  vmfree_handler(dialogue_pool(d.amcb), clear, static_cast<uint64_t>(received), 0);
  // The cipher served the sign-on only, unless the link goes on here.
  if (!(d.e->flags & kElementFlagOnlyLink)) drop_cipher(d.link);
  return rc == RC_INVALID_VALUE ? RC_RLINK_SERVICE_REFUSED : rc;
}

int32_t verdict(Dialogue &d, int32_t body) {
  if (body < kWord) return RC_RLINK_SERVICE_REFUSED;
  const auto said = static_cast<int32_t>(get_be32(d.work));
  if (said == kVerdictAccepted) {
    if (d.e->flags & kElementFlagOnlyLink) return 0;
    if (body < kWord * 2) return RC_RLINK_SERVICE_REFUSED;
    const auto port = static_cast<int32_t>(get_be32(d.work + kWord));
    if (port < 1 || port > kLargestPort) return RC_RLINK_SERVICE_REFUSED;
    d.link->one_shot_port = port;
    if (body > kBodyWithMore) {
      d.link->peer = HostRecord{};
      d.link->peer.family = 2;
      d.link->peer.length = 4;
      memcpy(d.link->peer.address, d.work + kAddressAt, 4);
    }
    return 0;
  }
  const int32_t code = said == kVerdictRefused      ? RC_RLINK_REFUSED
                       : said == kVerdictBadRequest ? RC_RLINK_SERVICE_REFUSED
                                                    : RC_RLINK_TIMED_OUT;
  if (body <= kBodyWithMore) return code;
  wradle(code);
  const auto *text = reinterpret_cast<const char *>(d.work + kTextAt);
  const auto n = static_cast<int32_t>(strnlen(text, static_cast<size_t>(body - kTextAt)));
  wrmksub(1, static_cast<const void *>(text), static_cast<uint64_t>(n));
  return RC_RLINK_SIGN_ON_REFUSED;
}

int32_t converse(Dialogue &d, const char *field) {
  uint8_t bytes[kSignOnWorkBytes];
  if (int32_t rc = read_exact(d.e, bytes, kCommand); rc != 0) return rc;
  if (int32_t rc = d.grow(kSignOnWorkBytes); rc != 0) return rc;
  d.e->flags |= kElementSignOnOption;
  if (int32_t rc = opening(d, bytes); rc != 0) return rc;
  if (int32_t rc = read_exact(d.e, bytes, kCommand); rc != 0) return rc;
  if (bytes[0] == 0) return RC_RLINK_SIGN_ON_ZERO;
  if (int32_t rc = opening(d, bytes); rc != 0) return rc;
  if (int32_t rc = option_loop(d, bytes); rc != 0) return rc;
  uint8_t word[kWord];
  memcpy(word, bytes, kCommand);
  if (int32_t rc = protection(d, word); rc != 0) return rc;
  uint8_t challenge[kChallengeBytes];
  if (int32_t rc = read_exact(d.e, challenge, sizeof challenge); rc != 0) return rc;
  if (int32_t rc = send_item(d, challenge, sizeof challenge); rc != 0) return rc;
  const auto known = static_cast<int32_t>(strnlen(field, kCredentialRoom));
  const uint8_t none = 0;
  const int32_t sent = known > 0 ? send_item(d, reinterpret_cast<const uint8_t *>(field), known) : send_item(d, &none, 1);
  if (sent != 0) return sent;
  int32_t body = 0;
  if (int32_t rc = read_answer(d, &body); rc != 0) return rc;
  return verdict(d, body);
}

}  // namespace
}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t do_noscript(QLNK *link, SocketElement **element) {
  *element = nullptr;
  AMCB *amcb = link->owner ? link->owner : vqtzamp("TCP", 3);
  if (!amcb) return RC_NOT_AVAILABLE;
  if (link->trace_flags & kTraceCalls) vqtdlog(link->trace_record, "TCP-do_noscript().%n");
  SocketElement *e = nullptr;
  if (int32_t rc = vqtzgtc(amcb, &e); rc != 0) return rc;
  *element = e;
  if (int32_t rc = vqtzcon(amcb, link, link->port_word, e); rc != 0) return rc;
  char field[kCredentialRoom + 1] = {};
  vqtzgup(amcb, field, kCredentialRoom, link);
  Dialogue dialogue(amcb, link, e);
  const int32_t rc = converse(dialogue, field);
  wipe_credential(field, sizeof field);
  return rc;
}

// The server side of the cipher exchange, one step per arrival: the offer,
// the client's choice, the security context built from the tokens the two
// trade, and the credential block that travels only under the cipher.
#include <cstring>

#include "cipher.h"
#include "credentials.h"
#include "hello_record.h"
#include "hello_steps.h"
#include "logon_checks.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "send_receive.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kCredentialBlockBytes = 44;  // length, kind, the 36 credential bytes
constexpr uint32_t kCredentialKindClient = 1;
constexpr uint32_t kCredentialKindAccepted = 2;
constexpr uint32_t kCredentialKindRefused = 3;

LinkCipher *cipher_of(const SocketElement *e) { return static_cast<LinkCipher *>(e->link->cipher); }

// The bytes that arrived in the element's hello buffer.
int64_t arrived(const SocketElement *e) { return e->receive_pointer - static_cast<uint8_t *>(e->hello_buffer); }

void arm_prefix(AMCB *amcb, SocketElement *e, int32_t state) {
  if (!rearm(amcb, e, kTokenPrefixBytes, kTokenPrefixBytes)) {
    close_hello(amcb, e);
    return;
  }
  e->hello_kind = state;
}

void give_back(LinkCipher *cipher, CipherBytes *bytes) {
  if (bytes->bytes) cipher->ops->release(cipher, bytes);
  *bytes = CipherBytes{};
}

// The answer to the credential block, wrapped: a refusal goes when its
// delay is over, or at once when `late` is false (then the connection
// closes).
void answer_block(AMCB *amcb, SocketElement *e, uint32_t kind, bool late) {
  LinkCipher *cipher = cipher_of(e);
  uint8_t answer[kCredentialBlockBytes] = {};
  put_be32(answer + 4, kind);
  if (kind == kCredentialKindRefused && late) {
    // Wrapped now, in the order the cipher expects, and sent when the
    // refusal's delay is over.
    CipherBytes out;
    if (cipher->ops->wrap(cipher, answer, sizeof answer, &out) != 0) {
      close_hello(amcb, e);
      return;
    }
    // Kept apart from the cipher, which the refusal's close destroys.
    const int64_t prefix = cipher->flags & kCipherFramesOwn ? 0 : kTokenPrefixBytes;
    auto *pool = static_cast<MemoryPool *>(amcb->pool);
    const auto bytes = static_cast<uint64_t>(prefix + out.length);
    auto *framed = static_cast<uint8_t *>(vmalloc_handler(pool, bytes, WM_ZERO | WM_NOWAIT));
    if (framed) {
      put_be32(framed, static_cast<uint32_t>(out.length));
      memcpy(framed + prefix, out.bytes, static_cast<size_t>(out.length));
    }
    give_back(cipher, &out);
    if (!framed) {
      close_hello(amcb, e);
      return;
    }
    const WqsPiece answer{framed, static_cast<int64_t>(bytes)};
    refuse_later(amcb, e, &answer, 1);
    vmfree_handler(pool, framed, bytes, 0);
    return;
  }
  if (send_wrapped(e, cipher, answer, sizeof answer) != 0 || kind == kCredentialKindRefused) {
    close_hello(amcb, e);
    return;
  }
  finish_hello(amcb, e);
}

// The credentials of the block were checked; refused unchecked (no check
// was free): answered at once.
void block_checked(AMCB *amcb, SocketElement *e, Verdict verdict) {
  if (verdict != Verdict::accepted) hello_trace(e, "TCP-read_hello(): bad username/password.");
  answer_block(amcb, e, verdict == Verdict::accepted ? kCredentialKindAccepted : kCredentialKindRefused,
               verdict == Verdict::refused);
}

}  // namespace

void offer_ciphers(AMCB *amcb, SocketElement *e) {
  const uint32_t length = amcb->algorithms ? amcb->algorithm_bytes : 0;
  uint8_t word[4];
  put_be32(word, length);
  if (write_bytes(e, word, sizeof word) != 0 || (length > 0 && write_bytes(e, amcb->algorithms, length) != 0) ||
      !rearm(amcb, e, kCipherNameBytes, kCipherNameBytes)) {
    close_hello(amcb, e);
    return;
  }
  e->hello_kind = kCipherChoiceStep;
}

void cipher_choice_step(AMCB *amcb, SocketElement *e) {
  const char *name = static_cast<const char *>(e->hello_buffer);
  const auto length = static_cast<int32_t>(strnlen(name, kCipherNameBytes));
  QLNK *link = e->link;
  LinkCipher *cipher = nullptr;
  if (length == 0 || make_cipher(amcb, name, length, &cipher) != 0) {
    close_hello(amcb, e);
    return;
  }
  drop_cipher(link);
  link->cipher = cipher;
  memset(link->cipher_name, 0, sizeof link->cipher_name);
  memcpy(link->cipher_name, name, static_cast<size_t>(length));
  accept_step(amcb, e, false);
}

void token_prefix_step(AMCB *amcb, SocketElement *e, int32_t next) {
  const auto n = static_cast<int32_t>(get_be32(static_cast<uint8_t *>(e->hello_buffer)));
  if (n < 1 || n > kMaxToken || !rearm(amcb, e, n, n)) {
    close_hello(amcb, e);
    return;
  }
  e->hello_kind = next;
}

void accept_step(AMCB *amcb, SocketElement *e, bool token) {
  LinkCipher *cipher = cipher_of(e);
  CipherBytes out;
  bool again = false;
  const uint8_t *in = token ? static_cast<uint8_t *>(e->hello_buffer) : nullptr;
  const int32_t status = cipher->ops->accept(cipher, in, token ? arrived(e) : 0, &out, &again);
  free_hello(amcb, e);
  if (e->trace_flags & kTraceCalls)
    vqtdlog(e->trace_record, "TCP-read_hello(): accept: outlen=%d again=%d status=0x%x.",
            static_cast<int32_t>(out.length), again ? 1 : 0, status);
  const bool sent = status != 0 || out.length == 0 || send_framed(e, cipher, out.bytes, out.length) == 0;
  give_back(cipher, &out);
  if (status != 0 || !sent) {
    close_hello(amcb, e);
    return;
  }
  if (again) {
    // A cipher that frames its own tokens gives no length to bound the
    // next read by (no cipher of the extension does): refused.
    if (cipher->flags & kCipherFramesOwn) {
      close_hello(amcb, e);
      return;
    }
    arm_prefix(amcb, e, kTokenPrefixStep);
    return;
  }
  e->flags |= kElementContextDone;
  if (e->server_flags & kServerNoCredentials) {
    finish_hello(amcb, e);
    return;
  }
  if (cipher->flags & kCipherFramesOwn) {
    close_hello(amcb, e);
    return;
  }
  arm_prefix(amcb, e, kBlockPrefixStep);
}

bool renews_context(const SocketElement *e) {
  const QLNK *link = e->link;
  const auto *cipher = link ? static_cast<const LinkCipher *>(link->cipher) : nullptr;
  return (e->flags & kElementFlagOnlyLink) && cipher && (cipher->flags & kCipherNeedsContext);
}

// The context built with the spawner served the hand-over; the client
// builds its own with a cipher of the same algorithm.
void renew_context(AMCB *amcb, SocketElement *e) {
  if (renew_cipher(amcb, e->link) != 0) {
    close_hello(amcb, e);
    return;
  }
  e->flags &= ~kElementContextDone;
  accept_step(amcb, e, false);
}

void credential_block_step(AMCB *amcb, SocketElement *e) {
  LinkCipher *cipher = cipher_of(e);
  CipherBytes data, reply;
  const int32_t status =
      cipher->ops->unwrap(cipher, static_cast<uint8_t *>(e->hello_buffer), arrived(e), &data, &reply);
  free_hello(amcb, e);
  const bool reply_sent = status != 0 || reply.length == 0 || send_framed(e, cipher, reply.bytes, reply.length) == 0;
  const bool data_and_reply = data.length > 0 && reply.length > 0;
  give_back(cipher, &reply);
  if (status == RC_CIPHER_RESTART) {
    give_back(cipher, &data);
    accept_step(amcb, e, false);
    return;
  }
  if (status != 0 || !reply_sent || data_and_reply) {
    if (data.bytes) memset(data.bytes, 0, static_cast<size_t>(data.length));
    give_back(cipher, &data);
    close_hello(amcb, e);
    return;
  }
  if (data.length == 0) {
    arm_prefix(amcb, e, kBlockPrefixStep);
    return;
  }
  // A block too short to hold its kind and credentials is refused. The 36
  // credential bytes follow the block's length and kind; they are taken
  // out before the block goes back to the cipher, which the answer may
  // end.
  const bool readable = data.length >= kCredentialBlockBytes && get_be32(data.bytes + 4) == kCredentialKindClient;
  uint8_t credentials[kCredentialBytes] = {};
  if (readable) memcpy(credentials, data.bytes + 8, sizeof credentials);
  wipe_credential(data.bytes, data.length);
  give_back(cipher, &data);
  if (readable && (amcb->security_flags & kSecurityAuthenticate))
    check_logon(amcb, e, reinterpret_cast<const char *>(credentials), kCredentialBytes, block_checked);
  else
    answer_block(amcb, e, readable ? kCredentialKindAccepted : kCredentialKindRefused, true);
  wipe_credential(credentials, sizeof credentials);
}

}  // namespace zyn::rlink

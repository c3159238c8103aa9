// The client side of the cipher exchange, in the caller's blocking call:
// the server's offer read and a cipher chosen, the security context built,
// and the held-back credentials sent only under the cipher. A failure keeps
// its reason: a read its own code, a cipher its text.
#include <cstring>

#include "cipher.h"
#include "cipher_object.h"
#include "hello_client.h"
#include "hello_record.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_comms.h"
#include "rc_options.h"
#include "send_receive.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kBlockBytes = 44;  // length, kind, the 36 credential bytes
constexpr uint32_t kKindCredentials = 1;
constexpr uint32_t kKindAccepted = 2;

// A token or block behind its 8-byte prefix, in pool memory of its length
// (bounded before anything is sized by it); freed by drop_piece.
struct Piece {
  uint8_t *bytes = nullptr;
  int64_t length = 0;
};

void drop_piece(AMCB *amcb, Piece *p) {
  if (p->bytes) {
    memset(p->bytes, 0, static_cast<size_t>(p->length));
    vmfree_handler(static_cast<MemoryPool *>(amcb->pool), p->bytes, static_cast<uint64_t>(p->length), 0);
  }
  *p = Piece{};
}

// A read that fails keeps its own code (a partner gone, nothing in time,
// an attention), as the hello's own read does.
int32_t read_piece(SocketElement *e, Piece *p) {
  uint8_t prefix[kTokenPrefixBytes];
  if (int32_t rc = read_exact(e, prefix, sizeof prefix); rc != 0) return rc;
  const auto n = static_cast<int32_t>(get_be32(prefix));
  if (n < 1 || n > kMaxToken) return RC_NO_TEXT_CONVERSION;
  p->bytes = static_cast<uint8_t *>(
      vmalloc_handler(static_cast<MemoryPool *>(e->owner->pool), static_cast<uint64_t>(n), WM_NOWAIT));
  if (!p->bytes) return RC_NOMEM;
  p->length = n;
  return read_exact(e, p->bytes, n);
}

void give_back_bytes(LinkCipher *cipher, CipherBytes *bytes) {
  if (bytes->bytes) cipher->ops->release(cipher, bytes);
  *bytes = CipherBytes{};
}

// The security context as initiator.
int32_t initiate_context(SocketElement *e, QLNK *link, LinkCipher *cipher) {
  AMCB *amcb = link->owner;
  Piece token;
  for (;;) {
    CipherBytes out;
    bool again = false;
    const int32_t status = cipher->ops->initiate(cipher, token.bytes, token.length, link->host_name, &out, &again);
    drop_piece(amcb, &token);
    int32_t rc = 0;
    if (status != 0)
      rc = link_cipher_failure(amcb, link, cipher, status);
    else if (out.length > 0)
      rc = send_framed(e, cipher, out.bytes, out.length);
    give_back_bytes(cipher, &out);
    if (rc != 0 || !again) return rc;
    // Tokens a cipher frames itself carry no length to bound the read by
    // (no cipher of the extension does): refused.
    if (cipher->flags & kCipherFramesOwn) return RC_NO_TEXT_CONVERSION;
    if (int32_t read = read_piece(e, &token); read != 0) {
      drop_piece(amcb, &token);
      return read;
    }
  }
}

// The held-back credentials under the cipher, and the server's verdict.
int32_t send_credentials(SocketElement *e, QLNK *link, LinkCipher *cipher, const uint8_t *held, uint8_t *wire) {
  AMCB *amcb = link->owner;
  uint8_t block[kBlockBytes] = {};
  put_be32(block, kBlockBytes);
  put_be32(block + 4, kKindCredentials);
  memcpy(block + 8, held, kCredentialBytes);
  const int32_t sent = send_wrapped(e, cipher, block, sizeof block);
  memset(block, 0, sizeof block);
  if (sent != 0) return RC_NO_TEXT_CONVERSION;
  for (;;) {
    Piece answer;
    if (int32_t rc = read_piece(e, &answer); rc != 0) {
      drop_piece(amcb, &answer);
      return rc;
    }
    CipherBytes data, reply;
    const int32_t status = cipher->ops->unwrap(cipher, answer.bytes, answer.length, &data, &reply);
    drop_piece(amcb, &answer);
    if (status == 0 && reply.length > 0) send_framed(e, cipher, reply.bytes, reply.length);
    give_back_bytes(cipher, &reply);
    if (status != 0) {
      give_back_bytes(cipher, &data);
      return link_cipher_failure(amcb, link, cipher, status);
    }
    if (data.length == 0) continue;  // a context token: the answer comes next
    const bool accepted = data.length >= 8 && get_be32(data.bytes + 4) == kKindAccepted;
    give_back_bytes(cipher, &data);
    if (accepted) return 0;
    put_be32(wire + kHelloStatusOffset, kHelloAccepted);
    return RC_RLINK_REFUSED;
  }
}

}  // namespace

int32_t renew_logon(SocketElement *e, QLNK *link, const uint8_t *held, uint8_t *wire) {
  const auto *held_cipher = static_cast<const LinkCipher *>(link->cipher);
  if (!held_cipher || !(held_cipher->flags & kCipherNeedsContext)) return 0;
  // The context built during the sign-on served the dialogue; the session
  // on the other end builds a fresh one with a cipher of the same name.
  if (renew_cipher(link->owner, link) != 0) return RC_NO_TEXT_CONVERSION;
  auto *fresh = static_cast<LinkCipher *>(link->cipher);
  e->flags &= ~kElementContextDone;
  if (int32_t rc = initiate_context(e, link, fresh); rc != 0) return rc;
  e->flags |= kElementContextDone;
  if (e->server_flags & kServerNoCredentials) return 0;
  return send_credentials(e, link, fresh, held, wire);
}

int32_t cipher_logon(SocketElement *e, QLNK *link, uint32_t status, bool required, const uint8_t *held, uint8_t *wire) {
  AMCB *amcb = link->owner;
  uint8_t word[4];
  if (int32_t rc = read_exact(e, word, sizeof word); rc != 0) return rc;
  const auto offered_length = static_cast<int32_t>(get_be32(word));
  if (offered_length < 0 || offered_length > kMaxAlgorithmList) return RC_NO_TEXT_CONVERSION;
  char offered[kMaxAlgorithmList];
  if (offered_length > 0)
    if (int32_t rc = read_exact(e, reinterpret_cast<uint8_t *>(offered), offered_length); rc != 0) return rc;
  char choice[kCipherNameBytes];
  vqtpalg(amcb, link, offered, offered_length, choice);
  if (int32_t rc = write_bytes(e, choice, sizeof choice); rc != 0) return rc;
  auto *cipher = static_cast<LinkCipher *>(link->cipher);
  if (!cipher) {
    if (status == kHelloCipherOffered && !required) put_be32(wire + kHelloStatusOffset, kHelloRefused);
    return RC_RLINK_NO_CIPHER;
  }
  if (int32_t rc = initiate_context(e, link, cipher); rc != 0) return rc;
  e->flags |= kElementContextDone;
  if (e->server_flags & kServerNoCredentials) return 0;
  return send_credentials(e, link, cipher, held, wire);
}

}  // namespace zyn::rlink

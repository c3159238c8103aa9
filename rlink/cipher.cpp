// Choosing and making a link's cipher, and the framing its tokens and
// blocks travel in.
#include "cipher.h"

#include <cstring>

#include "hello_record.h"
#include "rc_comms.h"
#include "send_receive.h"

namespace zyn::rlink {
namespace {

int32_t pending_maker(AMCB *amcb, const char *name, int32_t length, LinkCipher **cipher) {
  return newCipher(amcb, name, length, cipher, 0);
}

CipherMaker cipher_maker = &pending_maker;

}  // namespace

void set_cipher_maker(CipherMaker maker) { cipher_maker = maker ? maker : &pending_maker; }

int32_t make_cipher(AMCB *amcb, const char *name, int32_t length, LinkCipher **cipher) {
  *cipher = nullptr;
  const int32_t rc = cipher_maker(amcb, name, length, cipher);
  if (rc == 0 && !*cipher) return RC_RLINK_NO_CIPHER;
  return rc;
}

void drop_cipher(QLNK *link) {
  auto *cipher = static_cast<LinkCipher *>(link->cipher);
  link->cipher = nullptr;
  if (cipher) cipher->ops->destroy(cipher);
}

int32_t vqtpalg(AMCB *amcb, QLNK *link, const char *offered, int64_t length, char *choice) {
  memset(choice, 0, kCipherNameBytes);
  const char *own = amcb->algorithms;
  const char *own_end = own ? own + amcb->algorithm_bytes : nullptr;
  for (; own && own < own_end;) {
    const size_t own_length = strnlen(own, static_cast<size_t>(own_end - own));
    for (int64_t at = 0; at < length;) {
      const size_t n = strnlen(offered + at, static_cast<size_t>(length - at));
      if (n == own_length && n > 0 && n < kCipherNameBytes && memcmp(offered + at, own, n) == 0) {
        LinkCipher *cipher = nullptr;
        if (make_cipher(amcb, own, static_cast<int32_t>(n), &cipher) != 0) break;
        drop_cipher(link);
        link->cipher = cipher;
        memcpy(choice, own, n);
        memset(link->cipher_name, 0, sizeof link->cipher_name);
        memcpy(link->cipher_name, own, n);
        return 0;
      }
      at += static_cast<int64_t>(n) + 1;
    }
    own += own_length + 1;
  }
  return 0;
}

int32_t send_framed(SocketElement *e, const LinkCipher *cipher, const uint8_t *bytes, int64_t length) {
  if (!(cipher->flags & kCipherFramesOwn)) {
    uint8_t prefix[kTokenPrefixBytes] = {};
    put_be32(prefix, static_cast<uint32_t>(length));
    if (int32_t rc = write_bytes(e, prefix, sizeof prefix); rc != 0) return rc;
  }
  return length > 0 ? write_bytes(e, bytes, length) : 0;
}

int32_t send_wrapped(SocketElement *e, LinkCipher *cipher, const uint8_t *bytes, int64_t length) {
  CipherBytes out;
  int32_t rc = cipher->ops->wrap(cipher, bytes, length, &out);
  if (rc == 0) rc = send_framed(e, cipher, out.bytes, out.length);
  cipher->ops->release(cipher, &out);
  return rc;
}

}  // namespace zyn::rlink

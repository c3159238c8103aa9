// Choosing and making a link's cipher, and the framing its tokens and
// blocks travel in.
#include "cipher.h"

#include <cstring>

#include "hello_record.h"
#include "rc_comms.h"
#include "send_receive.h"

namespace zyn::rlink {
namespace {

int32_t extension_cipher(AMCB *amcb, const char *name, int32_t length, LinkCipher **cipher) {
  return newCipher(amcb, name, length, cipher, 0);
}

// Not null at any time, since set_cipher_maker replaces null by the extension's maker. A change
// affects just the ciphers made afterwards.
CipherMaker cipher_maker = &extension_cipher;

}  // namespace

void set_cipher_maker(CipherMaker maker) { cipher_maker = maker ? maker : &extension_cipher; }

bool extension_maker() { return cipher_maker == &extension_cipher; }

int32_t make_cipher(AMCB *amcb, const char *name, int32_t length, LinkCipher **cipher) {
  *cipher = nullptr;
  const int32_t rc = cipher_maker(amcb, name, length, cipher);
  // A maker that reports success without a cipher is turned into an error, so callers can rely on
  // *cipher after 0.
  if (rc == 0 && !*cipher) return RC_RLINK_NO_CIPHER;
  return rc;
}

void drop_cipher(QLNK *link) {
  auto *cipher = static_cast<LinkCipher *>(link->cipher);
  // Cleared before the destroy, so the link does not point at a destroyed cipher and a second call
  // does nothing.
  link->cipher = nullptr;
  if (cipher) cipher->ops->destroy(cipher);
}

int32_t same_cipher_again(AMCB *amcb, const QLNK *link, LinkCipher **cipher) {
  // The name may fill its field with no NUL behind it.
  const auto length = static_cast<int32_t>(strnlen(link->cipher_name, sizeof link->cipher_name));
  return make_cipher(amcb, link->cipher_name, length, cipher);
}

int32_t renew_cipher(AMCB *amcb, QLNK *link) {
  LinkCipher *fresh = nullptr;
  if (int32_t rc = same_cipher_again(amcb, link, &fresh); rc != 0) return rc;
  drop_cipher(link);
  link->cipher = fresh;
  return 0;
}

int32_t send_framed(SocketElement *e, const LinkCipher *cipher, const uint8_t *bytes, int64_t length) {
  if (!(cipher->flags & kCipherFramesOwn)) {
    // The length takes the first four bytes and the other four stay zero: 300 goes out as 00 00 01
    // 2C 00 00 00 00. An empty token still sends its prefix.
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
  // Runs after a failed wrap or send too, so the cipher's bytes are given back on either path.
  cipher->ops->release(cipher, &out);
  return rc;
}

}  // namespace zyn::rlink

// Protecting and unprotecting the items of a sign-on connection: the
// scrambler with the link protocol's key pair, or the link's cipher. The
// output's room is checked in both ways, so a cipher that expands a block
// past it cannot write beyond the caller's buffer. Whether credentials may
// go scrambled at all is decided here for the dialogue and the terminal.
#include <cstring>

#include "cipher.h"
#include "cipher_object.h"
#include "credentials.h"
#include "hello_record.h"
#include "options_services.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "resolution.h"
#include "sign_on.h"
#include "start_settings.h"
#include "telnet_terminal.h"

namespace zyn::rlink {
namespace {

void give_back(LinkCipher *cipher, CipherBytes *bytes) {
  if (bytes->bytes) {
    wipe_credential(bytes->bytes, bytes->length);
    cipher->ops->release(cipher, bytes);
  }
  *bytes = CipherBytes{};
}

int32_t scrambled(const uint8_t *input, int32_t length, int32_t direction, uint8_t *output, int32_t *output_length) {
  const int32_t n = scramble(input, length, direction, output, *output_length);
  if (n < 0) return RC_RLINK_NO_NAME;
  *output_length = n;
  return 0;
}

int32_t hand_over(LinkCipher *cipher, CipherBytes *out, uint8_t *output, int32_t *output_length) {
  const bool fits = out->length <= *output_length;
  if (fits && out->length > 0) memcpy(output, out->bytes, static_cast<size_t>(out->length));
  if (fits) *output_length = static_cast<int32_t>(out->length);
  give_back(cipher, out);
  return fits ? 0 : RC_INVALID_VALUE;
}

}  // namespace

int32_t cipher_failure(QLNK *link, int32_t status) {
  AMCB *amcb = link->owner ? link->owner : vqtzamp("TCP", 3);
  return amcb ? vqeamer(amcb, link->cipher, status) : RC_RLINK_NO_NAME;
}

int32_t scrambling_refusal(AMCB *amcb, const SocketElement *e) {
  if (amcb->security_flags & kSecurityEncryptionRequired) return RC_RLINK_NO_CIPHER;
  if (amcb->scrambled_logon) return 0;
  // A host that never offered a cipher to a client that asked for none is
  // reached as before: nothing better was on the table to be downgraded.
  if ((e->flags & kElementCiphersOffered) || names_algorithms(amcb)) return RC_RLINK_SCRAMBLED_REFUSED;
  return 0;
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" int32_t encode(QLNK *link, SocketElement *e, const uint8_t *input, int32_t length, uint8_t *output,
                          int32_t *output_length) {
  if (e->flags & kElementScrambled) return scrambled(input, length, 0, output, output_length);
  auto *cipher = static_cast<LinkCipher *>(link->cipher);
  if (!cipher) return RC_RLINK_NO_CIPHER;
  CipherBytes out;
  if (const int32_t status = cipher->ops->wrap(cipher, input, length, &out); status != 0) {
    give_back(cipher, &out);
    return cipher_failure(link, status);
  }
  return hand_over(cipher, &out, output, output_length);
}

extern "C" int32_t decode(QLNK *link, SocketElement *e, const uint8_t *input, int32_t length, uint8_t *output,
                          int32_t *output_length) {
  if (e->flags & kElementScrambled) return scrambled(input, length, 1, output, output_length);
  auto *cipher = static_cast<LinkCipher *>(link->cipher);
  if (!cipher) return RC_RLINK_NO_CIPHER;
  CipherBytes data, reply;
  const int32_t status = cipher->ops->unwrap(cipher, input, length, &data, &reply);
  if (reply.length > 0) send_framed(e, cipher, reply.bytes, reply.length);  // a failed send changes nothing here
  give_back(cipher, &reply);
  if (status != 0) {
    give_back(cipher, &data);
    return cipher_failure(link, status);
  }
  return hand_over(cipher, &data, output, output_length);
}

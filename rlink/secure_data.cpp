// Secure-data frames (type 1027) outside the send/receive task's states:
// one sent, one read synchronously, and a received security-context token
// handed to the link's cipher.
#include <cstring>

#include "cipher.h"
#include "cipher_object.h"
#include "hello_client.h"
#include "hello_record.h"
#include "rc_comms.h"
#include "secure_data.h"
#include "send_receive.h"
#include "trace.h"

using namespace zyn::rlink;

extern "C" int32_t sendSecData(SocketElement *e, const uint8_t *token, int64_t length) {
  // An empty token may come with a null pointer; a token with a length may not.
  if (!e || length < 0 || length > kMaxToken || (length > 0 && !token)) return RC_RLINK_WRITE_NOT_OPEN;
  return send_secure_data(e, token, length);
}

extern "C" int32_t readSecData(SocketElement *e, int64_t *length) {
  *length = 0;
  if (int32_t rc = read_exact(e, e->header, kFrameHeaderBytes); rc != 0) return rc;
  const uint8_t *h = e->header;
  // The type is stored high byte first: 1027 is 0x0403, so h[12] is 4 and h[13] is 3.
  const auto type = static_cast<uint16_t>(h[12] << 8 | h[13]);
  const auto n = static_cast<int64_t>(get_be32(h + 8));
  // The announced length is bounded before it sizes the buffer.
  if (get_be32(h) != kFrameMagic || type != kFrameSecureData || n < 1 || n > kMaxToken) return RC_RLINK_READ_FAILED;
  // On success the buffer stays with the element for secure_token to use and release; a failed
  // read gives it back here.
  if (!take_secure_buffer(e->owner, e, n)) return RC_NOMEM;
  if (int32_t rc = read_exact(e, static_cast<uint8_t *>(e->secure_buffer), n); rc != 0) {
    release_secure_buffer(e);
    return rc;
  }
  *length = n;
  return 0;
}

namespace zyn::rlink {

int32_t secure_token(SocketElement *e) {
  QLNK *link = e->link;
  auto *cipher = link ? static_cast<LinkCipher *>(link->cipher) : nullptr;
  if (!cipher || !e->secure_buffer) {
    release_secure_buffer(e);
    return RC_RLINK_NO_CIPHER;
  }
  // The length comes from the header again, so the element's header must still be that of the
  // frame in the buffer.
  const auto length = static_cast<int64_t>(get_be32(e->header + 8));
  CipherBytes data, reply;
  // A length beyond the buffer's capacity never reaches the cipher and takes the same failure path
  // as a refused token.
  const int32_t status = length <= e->secure_capacity
                             ? cipher->ops->unwrap(cipher, static_cast<uint8_t *>(e->secure_buffer), length, &data, &reply)
                             : RC_RLINK_READ_FAILED;
  int32_t rc = 0;
  // The reply goes out before its bytes are released below, and only when the unwrap succeeded.
  if (status == 0 && reply.length > 0) rc = sendSecData(e, reply.bytes, reply.length);
  if (data.bytes) cipher->ops->release(cipher, &data);
  if (reply.bytes) cipher->ops->release(cipher, &reply);
  // Everything is given back before the status is examined, so the failure return holds no
  // storage.
  release_secure_buffer(e);
  if (status != 0) {
    if (e->trace_flags & kTraceCalls) vqtdlog(e->trace_record, "TCP-secData(): cipher status 0x%x.", status);
    return vqeamer(e->owner, cipher, status);
  }
  return rc;
}

}  // namespace zyn::rlink

extern "C" int32_t secData(QLNK *link) {
  if (!link || !link->element) return RC_RLINK_NO_CIPHER;
  return secure_token(link->element);
}

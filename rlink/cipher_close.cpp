// Secure-data frames out, and the closing exchange of a link's security
// context when the link is severed.
#include <chrono>
#include <cstring>

#include "cipher.h"
#include "hello_record.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "send_receive.h"
#include "session_services.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr uint64_t kTraceDump = 8;
// A cipher that keeps asking for answers is cut off after this many steps.
constexpr int32_t kMostClosingSteps = 16;

int32_t closing_wait_ms = kClosingWaitMs;

void give_back(LinkCipher *cipher, CipherBytes *bytes) {
  if (bytes->bytes) cipher->ops->release(cipher, bytes);
  *bytes = CipherBytes{};
}

// The partner's answer: one secure-data frame, its token left in the
// element's secure-data buffer. The announced length is bounded before it
// sizes the buffer.
int32_t read_answer(SocketElement *e, Deadline deadline, int64_t *length) {
  uint8_t *header = e->header;
  if (int32_t rc = read_exact_by(e, header, kFrameHeaderBytes, deadline); rc != 0) return rc;
  if (e->trace_flags & kTraceDump) vqtdump(e->trace_record, "inb secdata", nullptr, header, kFrameHeaderBytes);
  const auto type = static_cast<uint16_t>(header[12] << 8 | header[13]);
  const auto n = static_cast<int64_t>(get_be32(header + 8));
  if (get_be32(header) != kFrameMagic || type != kFrameSecureData || n < 1 || n > kMaxToken) return RC_RLINK_READ_FAILED;
  if (!take_secure_buffer(e->owner, e, n)) return RC_NOMEM;
  *length = n;
  return read_exact_by(e, static_cast<uint8_t *>(e->secure_buffer), n, deadline);
}

}  // namespace

void set_closing_wait(int32_t ms) { closing_wait_ms = ms > 0 ? ms : kClosingWaitMs; }

int32_t send_secure_data(SocketElement *e, const uint8_t *token, int64_t length) {
  uint8_t frame[kFrameHeaderBytes] = {};
  put_be32(frame, kFrameMagic);
  put_be32(frame + 8, static_cast<uint32_t>(length));
  frame[12] = static_cast<uint8_t>(kFrameSecureData >> 8);
  frame[13] = static_cast<uint8_t>(kFrameSecureData & 0xff);
  if (e->trace_flags & kTraceDump) {
    vqtdump(e->trace_record, "outb secdata", nullptr, frame, sizeof frame);
    vqtdump(e->trace_record, "outb secdata", nullptr, token, length);
  }
  if (int32_t rc = write_bytes(e, frame, sizeof frame); rc != 0) return rc;
  return write_bytes(e, token, length);
}

int32_t close_cipher_context(QLNK *link, SocketElement *e) {
  auto *cipher = static_cast<LinkCipher *>(link->cipher);
  // A cipher without a closing step (every cipher of the extension has
  // one) is destroyed without the exchange; the severing says so.
  if (!cipher->ops->close_step) return RC_RLINK_NO_CIPHER;
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(closing_wait_ms);
  const uint8_t *answer = nullptr;
  int64_t answer_length = 0;
  int32_t rc = 0;
  for (int32_t round = 0; rc == 0; round++) {
    if (round == kMostClosingSteps) {
      rc = RC_RLINK_NO_NAME;
      break;
    }
    CipherBytes out;
    bool more = false;
    if (cipher->ops->close_step(cipher, answer, answer_length, &out, &more) != 0) rc = RC_RLINK_NO_NAME;
    release_secure_buffer(e);
    answer = nullptr;
    if (rc == 0 && out.length > 0) rc = send_secure_data(e, out.bytes, out.length);
    give_back(cipher, &out);
    if (rc != 0 || !more) break;
    rc = read_answer(e, deadline, &answer_length);
    answer = static_cast<const uint8_t *>(e->secure_buffer);
  }
  release_secure_buffer(e);
  if (rc != 0 && (link->trace_flags & kTraceCalls))
    vqtdlog(link->trace_record, "TCP-severlink(): closing the security context failed.");
  return rc;
}

}  // namespace zyn::rlink

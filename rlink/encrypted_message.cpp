// Length-prefixed messages read and written in the caller's task.
#include "encrypted_message.h"

#include <cstring>

#include "cipher.h"
#include "hello_client.h"
#include "hello_record.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_common.h"
#include "rc_comms.h"
#include "send_receive.h"

using namespace zyn::rlink;

namespace {

// The 64-bit parameter keeps a prefix word such as 0x80000000 positive, so it fails the upper
// bound instead of wrapping to a negative length.
bool within_bounds(int64_t length) { return length >= 1 && length <= kMaxToken; }

// The hello buffer at least `length` bytes long; false without storage.
bool hello_room(AMCB *amcb, SocketElement *e, int32_t length) {
  // hello_length is the buffer's capacity, not the message's length: a 4096-byte buffer serves a
  // 100-byte message and stays at 4096.
  if (e->hello_buffer && e->hello_length >= length) return true;
  auto *pool = static_cast<MemoryPool *>(amcb->pool);
  if (e->hello_buffer) vmfree_handler(pool, e->hello_buffer, static_cast<uint64_t>(e->hello_length), 0);
  // Cleared before the allocation, so a failure leaves no freed pointer behind with a length that
  // still looks usable.
  e->hello_buffer = nullptr;
  e->hello_length = 0;
  e->hello_buffer = vmalloc_handler(pool, static_cast<uint64_t>(length), WM_NOWAIT);
  if (!e->hello_buffer) return false;
  e->hello_length = length;
  return true;
}

}  // namespace

extern "C" int32_t readEncrMsg(AMCB *amcb, SocketElement *e, int32_t *length) {
  if (!amcb || !e || !length) return RC_INVALID_VALUE;
  // A nonzero length means the prefix is not read. Success leaves the length set, so a caller
  // reusing the variable sets it back to 0 before the next message.
  if (*length == 0) {
    if (int32_t rc = read_exact(e, e->prefix, sizeof e->prefix); rc != 0) return rc;
    const uint32_t announced = get_be32(e->prefix);
    if (!within_bounds(announced)) return RC_RLINK_READ_FAILED;
    *length = static_cast<int32_t>(announced);
  } else if (!within_bounds(*length)) {
    return RC_INVALID_VALUE;
  }
  if (!hello_room(amcb, e, *length)) return RC_NOMEM;
  return read_exact(e, static_cast<uint8_t *>(e->hello_buffer), *length);
}

extern "C" int32_t sendEncr(SocketElement *e, const void *data, int32_t length) {
  if (!e || length < 0 || length > kMaxToken || (length > 0 && !data)) return RC_INVALID_VALUE;
  // An element without a link counts as having no cipher, so its messages get the prefix.
  const auto *cipher = e->link ? static_cast<const LinkCipher *>(e->link->cipher) : nullptr;
  if (!cipher || !(cipher->flags & kCipherFramesOwn)) {
    // The second word goes out as zero: 300 bytes are announced as 00 00 01 2C 00 00 00 00.
    memset(e->prefix, 0, sizeof e->prefix);
    put_be32(e->prefix, static_cast<uint32_t>(length));
    if (int32_t rc = write_bytes(e, e->prefix, sizeof e->prefix); rc != 0) return rc;
  }
  return length > 0 ? write_bytes(e, data, length) : 0;
}

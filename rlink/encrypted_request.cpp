// A request's data on a link with a cipher: the data entries protected as
// one block, sent behind the header (its data length now the block's) and
// the description.
#include <cstring>

#include "cipher.h"
#include "cipher_object.h"
#include "framing.h"
#include "hello_record.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_common.h"
#include "rc_comms.h"
#include "send_receive.h"
#include "socket_layer.h"

using namespace zyn::rlink;

namespace {

// A request's data is bounded before it sizes the gathered copy.
constexpr int64_t kMostRequestData = int64_t{1} << 24;

}  // namespace

extern "C" int32_t encrbuf(QCCB *ccb, int32_t count, const WqsPiece *entries) {
  QLNK *link = ccb ? ccb->link : nullptr;
  auto *cipher = link ? static_cast<LinkCipher *>(link->cipher) : nullptr;
  if (!cipher || !link->element || count < 3 || !entries) return RC_RLINK_NO_CIPHER;
  AMCB *amcb = link->owner;
  int64_t total = 0;
  for (int32_t i = 2; i < count; i++) {
    if (entries[i].length < 0 || entries[i].length > kMostRequestData - total ||
        (entries[i].length > 0 && !entries[i].address))
      return RC_INVALID_VALUE;
    total += entries[i].length;
  }
  auto *pool = static_cast<MemoryPool *>(amcb->pool);
  auto *data = static_cast<uint8_t *>(vmalloc_handler(pool, static_cast<uint64_t>(total > 0 ? total : 1), WM_NOWAIT));
  if (!data) return RC_NOMEM;
  int64_t at = 0;
  for (int32_t i = 2; i < count; i++) {
    if (entries[i].length > 0) memcpy(data + at, entries[i].address, static_cast<size_t>(entries[i].length));
    at += entries[i].length;
  }
  CipherBytes block;
  const int32_t status = cipher->ops->wrap(cipher, data, total, &block);
  // The clear data goes no further than the cipher.
  memset(data, 0, static_cast<size_t>(total > 0 ? total : 1));
  vmfree_handler(pool, data, static_cast<uint64_t>(total > 0 ? total : 1), 0);
  if (status != 0) {
    cipher->ops->release(cipher, &block);
    return vqeamer(amcb, cipher, status);
  }
  uint8_t header[kFrameHeaderBytes];
  memcpy(header, entries[0].address, sizeof header);
  put_be32(header + 8, static_cast<uint32_t>(block.length));
  const WqsPiece out[3] = {{header, kFrameHeaderBytes}, entries[1], {block.bytes, block.length}};
  const int32_t rc = vqtzwrv(link->element, 3, out);
  cipher->ops->release(cipher, &block);
  return rc;
}

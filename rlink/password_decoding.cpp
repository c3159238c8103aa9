// Stored passwords are decoded by the outside module of destination 507
// through a kernel pool of their own, so that the module's copies live in
// memory that is wiped and destroyed with the call.
#include <cstring>

#include "boot_images.h"
#include "credentials.h"
#include "qkrn.h"
#include "rc_common.h"

extern "C" int32_t braedec_DEST_507_34(TKPool *pool, const char *text, int32_t length, char **decoded,
                                        int32_t *decoded_length);

namespace zyn::rlink {
namespace {

constexpr int64_t kDecoderDestination = 0x201FB;  // destination 507, bound without a search
constexpr int32_t kBindMode = 2;

}  // namespace

void wipe_credential(void *data, int64_t length) {
  if (data && length > 0) explicit_bzero(data, static_cast<size_t>(length));
}

int32_t zzyndec(char *text, int32_t *length) {
  TKHandle *kernel = Exported_TKHandle;
  if (!text || !length || !kernel) return 0;
  TKPoolAttr attributes{};
  TKPool *pool = kernel->create_pool(kernel, &attributes, nullptr, "ZZYNDEC");
  if (!pool) return 0;
  wiinstl(kDecoderDestination, "ZYNBRAE ", kBindMode);
  char *decoded = nullptr;
  int32_t decoded_length = 0;
  int32_t rc = braedec_DEST_507_34(pool, text, *length, &decoded, &decoded_length);
  if (rc == 0 && decoded) {
    // The decoded text replaces the encoded one in its own storage: one
    // longer than that would not fit the caller's buffer.
    if (decoded_length < 0 || decoded_length > *length) {
      rc = RC_NOT_AVAILABLE;
    } else {
      memset(text, 0, static_cast<size_t>(*length));
      memcpy(text, decoded, static_cast<size_t>(decoded_length));
      *length = decoded_length;
    }
    const int64_t held = decoded_length > 0 ? decoded_length : 0;
    wipe_credential(decoded, held);
    pool->free(pool, decoded, static_cast<uint64_t>(held));
  }
  pool->release(pool);
  return rc;
}

}  // namespace zyn::rlink

// The page cipher of the main image stand-in.
#include "page_cipher.h"

#include <atomic>

#include "rc_common.h"

namespace {
std::atomic<int32_t> g_fail{0};
constexpr int32_t kBadRequest = RC_INVALID_VALUE;
}  // namespace

extern "C" {

void zyncorva_page_cipher_fails(int32_t code) { g_fail = code; }

int32_t zyncorva_page_cipher(PageCipherRequest *r) {
  // Tested before the request is looked at, so a set code is returned even for a null request.
  if (const int32_t code = g_fail.load()) return code;
  if (!r || !r->source || !r->target || r->page_size <= 0 || r->direction > 1) return kBadRequest;
  uint8_t key[8];
  const uint64_t page = static_cast<uint64_t>(r->page);
  // For page 1 and a first code of 0x01020304 the key is 01 02 03 04 01 02 03 05: the code repeats
  // after four bytes.
  for (int i = 0; i < 8; ++i)
    key[i] = static_cast<uint8_t>(page >> (56 - 8 * i)) ^ static_cast<uint8_t>(r->codes[0] >> (24 - 8 * (i % 4)));
  const auto *from = static_cast<const uint8_t *>(r->source);
  auto *to = static_cast<uint8_t *>(r->target);
  // Each byte depends only on its own position, so source and target may be the same page.
  for (int64_t i = 0; i < r->page_size; ++i) to[i] = from[i] ^ key[i % 8];
  return 0;
}

}  // extern "C"

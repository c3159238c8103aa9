// The page cipher of enciphered members: one page handed to the main
// image's cipher routine (message and output vector slot 46) before it is
// written and after it is read. The request carries the member's password
// codes in the clear, so it is wiped once the routine has returned.
#include <cstring>

#include "base_gcb.h"
#include "libio_headers.h"
#include "libio_services.h"
#include "options_message_vector.h"
#include "rc_libio.h"

namespace {

constexpr uint32_t kCipherPassesPages = 0x1000;

// A wipe the compiler may not drop as a dead store.
void wipe(void *p, size_t n) {
  auto *v = static_cast<volatile uint8_t *>(p);
  while (n--) *v++ = 0;
}

}  // namespace

extern "C" int32_t vvcencrypt(WCLF *l, int64_t page, const char *source, char *target, int32_t direction) {
  if (!l || !l->wcpf || !source || !target) return RC_INVALID_VALUE;
  WCPF *f = l->wcpf;
  if (f->status & kCipherPassesPages) {
    if (source != target) memmove(target, source, static_cast<size_t>(f->page_size));
    return 0;
  }
  if (!f->header || memcmp(f->header->enc_marker, kEncipheredMarker, 8) != 0) return 0;
  const GCB *g = v_global_gcb_anchor;
  void *slot = g && g->message_vector ? g->message_vector->slot[kMvPageCipher] : nullptr;
  if (!slot) return RC_NOT_AVAILABLE;
  PageCipherRequest r{};
  r.page = page;
  r.page_size = f->page_size;
  r.source = source;
  r.target = target;
  r.member = &f->member_ref;
  for (int i = 0; i < 3; ++i) r.codes[i] = vc_uhb_password(f->header, i);
  r.direction = direction ? 1 : 0;
  const int32_t rc = reinterpret_cast<vy_page_cipher_fn>(slot)(&r);
  wipe(&r, sizeof r);
  return rc;
}

// The multi-byte converter of the transcoders (slot 14): in a double-byte
// session through the string services (double_byte_route.cpp); otherwise
// between the transcoder's two encodings through a pipeline of the
// national-language extension, which hands the double-byte families
// (Japanese, Korean, traditional and simplified Chinese) to its multi-byte
// transcoder.
#include <climits>
#include <cstddef>

#include "boot_gcb.h"
#include "memory_gcb.h"
#include "memory_pool.h"
#include "nls.h"
#include "qkrn.h"
#include "rc_common.h"
#include "rc_nls.h"
#include "rc_util.h"
#include "xlat_converters.h"

namespace {

// The fields of the supervisor's transcoder this routine reads and writes;
// the record is the utility services', laid out in this order.
struct TranscoderView {
  void *routine;
  int32_t options;
  int32_t substitution;
  int32_t length;  // the needed output length after a conversion that ran short
  int32_t from;
  int32_t to;
};
static_assert(offsetof(TranscoderView, length) == 16 && offsetof(TranscoderView, from) == 20 &&
              offsetof(TranscoderView, to) == 24);

// The longest output one input byte of a multi-byte encoding can give in
// another: a four-byte form, or a character framed by shift sequences.
constexpr uint64_t kWorstGrowth = 8;

NLSExtension *nls_instance() {
  GCB *gcb = v_global_gcb_anchor;
  TKHandle *h = gcb ? gcb->tk_handle : nullptr;
  return h ? static_cast<NLSExtension *>(h->nls) : nullptr;
}

MemoryPool *general_pool() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb && gcb->vm_gcb ? gcb->vm_gcb->keepl_pool : nullptr;
}

rc_t result_of(TKStatus st) {
  if (st == TK_OK || st == NLS_S_CONVERTED) return 0;
  if (st == NLS_S_SUBSTITUTED) return WZ_SUBSTITUTED;
  if (st == NLS_E_CONVERSION) return WZ_INVALID_CHARACTER;
  if (st == NLS_E_UNKNOWN_ENCODING || st == NLS_E_NO_TRANSCODER) return WZ_NO_TABLES;
  return st;
}

// The output length the whole source needs: converted again into a scratch
// block large enough for any output.
rc_t needed_length(TranscodePipeline *tp, const uint8_t *source, uint64_t length, uint64_t *needed) {
  if (length > (UINT64_MAX - 16) / kWorstGrowth) return RC_NOMEM;
  const uint64_t size = length * kWorstGrowth + 16;
  MemoryPool *pool = general_pool();
  void *scratch = pool ? pool->allocate(pool, size, 0) : nullptr;
  if (!scratch) return RC_NOMEM;
  uint64_t written = 0;
  TKStatus st = tp->transcode(tp, source, length, scratch, size, &written, 0);
  pool->free(pool, scratch, size, 0);
  *needed = written;
  return st == NLS_E_TARGET_FULL ? RC_NOMEM : 0;
}

}  // namespace

extern "C" int32_t vztxcvt(void *transcoder, const void *source, int64_t length, void *target, int64_t *room,
                           int64_t) {
  auto *t = static_cast<TranscoderView *>(transcoder);
  if (!t || !room || length < 0 || *room < 0) return WZ_INVALID_CHARACTER;
  {
    int32_t needed = 0;
    rc_t rc = 0;
    if (zyn::xlat::double_byte_route(t->from, t->to, source, length, target, room, &needed, &rc)) {
      if (rc == WZ_TARGET_TOO_SMALL) t->length = needed;
      return rc;
    }
  }
  NLSExtension *nls = nls_instance();
  TranscodePipeline *tp = nls && nls->NLSTPCreate ? nls->NLSTPCreate(nls, t->from, t->to, 0, nullptr) : nullptr;
  if (!tp) return WZ_NO_TABLES;
  const auto n = static_cast<uint64_t>(length);
  const auto capacity = static_cast<uint64_t>(*room);
  rc_t rc = 0;
  if (n == 0) {
    *room = 0;
  } else {
    zyn::xlat::StableSource in(source, n, target, capacity);
    if (!in.bytes()) {
      rc = RC_NOMEM;
    } else {
      uint64_t written = 0;
      TKStatus st = tp->transcode(tp, in.bytes(), n, target, capacity, &written, 0);
      if (st == NLS_E_TARGET_FULL) {
        uint64_t needed = 0;
        rc = needed_length(tp, in.bytes(), n, &needed);
        if (rc == 0) {
          *room = static_cast<int64_t>(written);
          t->length = needed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(needed);
          rc = WZ_TARGET_TOO_SMALL;
        }
      } else {
        rc = result_of(st);
        if (rc == 0 || rc == WZ_SUBSTITUTED) *room = static_cast<int64_t>(written);
      }
    }
  }
  nls->NLSTPDestroy(tp);
  return rc;
}

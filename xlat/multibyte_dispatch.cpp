// The multi-byte converter of the transcoders (slot 14). In a double-byte
// session the string services convert (double_byte_route.cpp). Otherwise
// the families of the two encodings decide: the ISO-2022 forms and their
// 8-bit partners of one script go to this module's converter of that
// script; a pair with Unicode on either side is not converted here (the
// host transcoder pivots through UCS-2 and asks for one side at a time);
// every other pair goes back to the host transcoder.
#include "base_gcb.h"
#include "rc_common.h"
#include "rc_util.h"
#include "util_transcoding.h"
#include "xlat_converters.h"

namespace {

// Families of the encoding table.
constexpr int32_t kGenericDouble = 2, kKatakana = 14, kJapanese = 28, kKorean = 29, kTraditional = 31,
                  kSimplified = 32, kUnicode = 42;
// The host transcoder's slot in the supervisor's vector (destination 0).
constexpr int kHostTranscoderSlot = 398;

using Convert = int32_t (*)(void *, const void *, int64_t, void *, int64_t *);

int32_t family_of(int32_t id) {
  GCB *g = v_global_gcb_anchor;
  const TranscodingBlock *tb = g ? g->transcoding_block : nullptr;
  return tb && id >= 0 && id < kEncodingRows ? tb->encodings[id].family : -1;
}

bool japanese(int32_t family) { return family == kKatakana || family == kJapanese; }
bool asian(int32_t family) {
  return japanese(family) || family == kKorean || family == kTraditional || family == kSimplified;
}

// The script's own converter for two encodings of one family, or null.
Convert script_converter(int32_t from, int32_t to) {
  if (japanese(from) && japanese(to)) return vztxcvj;
  if (from != to) return nullptr;
  switch (from) {
    case kKorean:
      return vztxcvk;
    case kTraditional:
      return vztxcvy;
    case kSimplified:
      return vztxcvz;
    default:
      return nullptr;
  }
}

// The supervisor's host transcoder, reached through its routine vector.
int32_t host_transcoder(void *t, const void *source, int64_t length, void *target, int64_t *room) {
  GCB *g = v_global_gcb_anchor;
  void **wtbl = g && g->dest_table ? static_cast<void **>(g->dest_table[0]) : nullptr;
  if (!wtbl || !wtbl[kHostTranscoderSlot]) return WZ_NO_TABLES;
  return reinterpret_cast<Convert>(wtbl[kHostTranscoderSlot])(t, source, length, target, room);
}

}  // namespace

extern "C" int32_t vztxcvt(void *transcoder, const void *source, int64_t length, void *target, int64_t *room,
                           int64_t) {
  auto *t = static_cast<Transcoder *>(transcoder);
  if (!t || !room || length < 0 || *room < 0) return WZ_INVALID_CHARACTER;
  {
    int32_t needed = 0;
    rc_t rc = 0;
    if (zyn::xlat::double_byte_route(t->from, t->to, source, length, target, room, &needed, &rc)) {
      if (rc == WZ_TARGET_TOO_SMALL) t->length = needed;
      return rc;
    }
  }
  const int32_t from = family_of(t->from), to = family_of(t->to);
  if (from == kUnicode || (from == kGenericDouble && to == kUnicode) || (asian(from) && to == kUnicode))
    return WZ_NO_TABLES;
  if (const Convert convert = script_converter(from, to)) {
    const int32_t rc = convert(t, source, length, target, room);
    if (rc != WZ_NO_TABLES) return rc;
  }
  return host_transcoder(t, source, length, target, room);
}

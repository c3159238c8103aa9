// Transcoding pipelines: creation and destruction, InitTP's choice of
// routines for a pair of encodings, the lazily loaded transcoder
// extensions, and the routines that run the multi-byte transcoder's stages
// (one stage, or two through UCS-2 with the stream's carry reconciled).
#include <cstring>

#include "encoding_table.h"
#include "kernelhelp.h"
#include "nls_internal.h"
#include "nls_stream_frame.h"
#include "nls_transcoders.h"
#include "utf_converters.h"

using zyn::nls::overlaps;
using zyn::nls::WorkArea;

namespace {

constexpr char32_t kSumvelk[] = U"sumvelk";
constexpr char32_t kPomtrax[] = U"pomtrax";
constexpr char32_t kInitTPFailed[] = U"InitTP Failed for %s to %s";
constexpr uint64_t kNameLength = 7;

TKPool *pool_of(const TranscodePipeline *tp) { return tp->nls ? tp->nls->pool : nullptr; }

// Loads a transcoder extension into its instance word on first need. Two
// threads may both load it; the one that loses the race drops its extra
// reference, so the word is written once and the kernel's count stays right.
TKInstance *transcoder(NLSExtension *nls, TKInstance **slot, const char32_t *name) {
  TKInstance *t = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (t) return t;
  TKHandle *h = nls_kernel(nls);
  if (!h) return nullptr;
  t = h->load_extension(h, name, kNameLength, nullptr);
  if (!t) return nullptr;
  TKInstance *expected = nullptr;
  if (!__atomic_compare_exchange_n(slot, &expected, t, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    if (t->release) t->release(t);
    return expected;
  }
  return t;
}

NLSSbcsTranscoder *sumvelk(NLSExtension *nls) {
  return reinterpret_cast<NLSSbcsTranscoder *>(transcoder(nls, &nls->sumvelk, kSumvelk));
}

NLSMbcsTranscoder *pomtrax(NLSExtension *nls) {
  auto *p = reinterpret_cast<NLSMbcsTranscoder *>(transcoder(nls, &nls->pomtrax, kPomtrax));
  if (p) __atomic_store_n(&p->nls, nls, __ATOMIC_RELEASE);
  return p;
}

// Ids as pipeline creation takes them: 0 or less is the session encoding,
// 19 is UTF-16 (24), 1-23 are DBCS types resolved with the session's DBCS
// language; others stand for themselves.
int32_t normalize(NLSExtension *nls, int32_t id) {
  if (id <= 0) {
    int32_t s = getQRASession(nls);
    return s > 0 ? s : id;
  }
  if (id == NLS_CEI_UTF16) return NLS_CEI_UCS2BE;
  if (id <= 23) {
    int32_t v = NLSGetCeiDBCSCompatible(nls, 0, id);
    return v > 0 ? v : id;
  }
  return id;
}

// True for a UTF-16 or UTF-32 row in little-endian byte order.
bool swapped_form(const EncodingInfo *row) {
  if (row->kind == NLS_KIND_UTF16) return row->blank != lxloc_einfo[NLS_CEI_UCS2BE].blank;
  if (row->kind == NLS_KIND_UTF32) return row->blank != lxloc_einfo[NLS_CEI_UCS4BE].blank;
  return false;
}

bool multibyte_kind(uint32_t kind) { return kind == NLS_KIND_DBCS_SHIFT || kind == NLS_KIND_MBCS; }

void install(TranscodePipeline *tp, NLSTranscodeRoutine transcode, NLSStreamRoutine stream) {
  tp->transcode = transcode;
  tp->stream = stream;
}

void fill_stage(TranscodeStage *s, int32_t from, int32_t to) {
  const EncodingInfo *tgt = &lxloc_einfo[to];
  s->source_id = static_cast<uint32_t>(from);
  s->target_id = static_cast<uint32_t>(to);
  s->target_blank = tgt->blank;
  s->target_max_bytes = static_cast<int8_t>(tgt->max_bytes);
}

// Bytes of a UTF-16 or UTF-32 unit of a stage's swapped side.
unsigned unit_of(uint32_t id) { return lxloc_einfo[id].kind == NLS_KIND_UTF32 ? 4 : 2; }

void swap_units(uint8_t *p, size_t bytes, unsigned unit) {
  for (size_t i = 0; i + unit <= bytes; i += unit) {
    if (unit == 2) {
      uint8_t t = p[i];
      p[i] = p[i + 1];
      p[i + 1] = t;
    } else {
      uint8_t t0 = p[i], t1 = p[i + 1];
      p[i] = p[i + 3];
      p[i + 1] = p[i + 2];
      p[i + 2] = t1;
      p[i + 3] = t0;
    }
  }
}

// Settles the caller's carry after a stage routine ran over `text` (the
// carried bytes followed by the call's source): on NLS_S_CARRIED the rest
// from the consumed count on is carried; carried bytes the stage did not
// get to stay carried; the consumed count ends up counting only this
// call's source.
TKStatus settle_carry(TranscodeStreamState *st, TKStatus rc, const uint8_t *text, size_t len, size_t k) {
  uint64_t consumed = st->consumed < len ? st->consumed : len;
  st->carry_pending = 0;
  st->carry_length = 0;
  if (rc == NLS_S_CARRIED) {
    size_t rest = len - consumed;
    if (rest <= sizeof st->carry) {
      memcpy(st->carry, text + consumed, rest);
      st->carry_length = rest;
      st->carry_pending = rest > 0;
      consumed = len;
    } else {
      rc = NLS_E_TARGET_FULL;  // not one character's rest: let the caller give it again
    }
  }
  if (consumed < k) {
    memmove(st->carry, text + consumed, k - consumed);
    st->carry_length = k - consumed;
    st->carry_pending = 1;
    consumed = 0;
  } else {
    consumed -= k;
  }
  st->consumed = consumed;
  return rc;
}

// The work text of a call: the carried bytes followed by the source, copied
// when there is a carry or when the output could overwrite the source.
struct WorkText {
  WorkArea area;
  const uint8_t *text;
  size_t len;
  size_t carried;
  bool ok = true;

  WorkText(TKPool *pool, const void *src, uint64_t n, const void *tgt, uint64_t cap, TranscodeStreamState *st,
           bool force_copy)
      : area(pool, needs_copy(src, n, tgt, cap, st, force_copy) ? carried_of(st) + n : 0) {
    carried = carried_of(st);
    text = static_cast<const uint8_t *>(src);
    len = n;
    if (needs_copy(src, n, tgt, cap, st, force_copy)) {
      if (!area.data()) {
        ok = false;
        return;
      }
      if (carried) memcpy(area.data(), st->carry, carried);
      memcpy(area.data() + carried, src, n);
      text = area.data();
      len = carried + n;
    }
  }
  static size_t carried_of(const TranscodeStreamState *st) {
    if (!st || !st->carry_pending) return 0;
    return st->carry_length < sizeof st->carry ? size_t(st->carry_length) : sizeof st->carry;
  }
  static bool needs_copy(const void *src, uint64_t n, const void *tgt, uint64_t cap, const TranscodeStreamState *st,
                         bool force) {
    return force || carried_of(st) > 0 || overlaps(src, n, tgt, cap);
  }
};

// The transcoder's own words and status bits of a stream state: a
// stateful source's decoder state from one call to the next.
void take_decoder_state(TranscodeStreamState *to, const TranscodeStreamState *from) {
  to->transcoder_state = from->transcoder_state;
  memcpy(to->transcoder_words, from->transcoder_words, sizeof to->transcoder_words);
  to->status = (to->status & ~NLS_STREAM_TRANSCODER_BITS) | (from->status & NLS_STREAM_TRANSCODER_BITS);
}

void begin_call(uint64_t *written, TranscodeStreamState *st) {
  if (written) *written = 0;
  if (st) {
    st->consumed = 0;
    st->status &= ~NLS_STREAM_SUBSTITUTED;
  }
}

NLSMbcsTranscoder *loaded_pomtrax(const TranscodePipeline *tp) {
  return tp->nls ? reinterpret_cast<NLSMbcsTranscoder *>(__atomic_load_n(&tp->nls->pomtrax, __ATOMIC_ACQUIRE))
                 : nullptr;
}

}  // namespace

// ---- Routines around the multi-byte transcoder's stages ---------------------------

// One stage: the stage routine converts the work text directly. A swapped
// UTF-16 / UTF-32 source is brought to big-endian order first; a swapped
// target is swapped after.
TKStatus directTranscodeStream(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                               uint64_t *written, TranscodeStreamState *st, uint32_t options) {
  begin_call(written, st);
  if (n == 0) return TK_OK;
  NLSMbcsTranscoder *pom = loaded_pomtrax(tp);
  TranscodeStage *a = &tp->stage_a;
  if (!pom || !a->routine) return NLS_E_NO_TRANSCODER;
  TKPool *pool = pool_of(tp);
  WorkText work(pool, src, n, tgt, cap, st, false);
  if (!work.ok) return TK_E_NOMEM;

  const uint8_t *feed = work.text;
  WorkArea swapped(pool, a->source_swapped ? work.len : 0);
  if (a->source_swapped) {
    if (!swapped.data()) return TK_E_NOMEM;
    memcpy(swapped.data(), work.text, work.len);
    swap_units(swapped.data(), work.len, unit_of(a->source_id));
    feed = swapped.data();
  }
  if (st) {
    st->carry_pending = 0;  // the stage sees the carried bytes as part of its input
    st->carry_length = 0;
  }
  uint64_t out = 0;
  TKStatus rc = a->routine(&pom->header, a, feed, work.len, tgt, cap, &out, st, options & 0xFFFF);
  if (st) rc = settle_carry(st, rc, work.text, work.len, work.carried);
  if (a->target_swapped) swap_units(static_cast<uint8_t *>(tgt), out, unit_of(a->target_id));
  if (written) *written = out;
  return rc;
}

TKStatus directTranscode(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                         uint64_t *written, uint32_t options) {
  return directTranscodeStream(tp, src, n, tgt, cap, written, nullptr, options & 0xFFFF);
}

// Two stages through UCS-2 big-endian. Stage A fills a middle buffer from
// the work text, stage B converts it into the target. When stage B could
// not take everything, stage A runs again over the same text with room for
// exactly what stage B used: what it consumes then is what this call
// consumed.
TKStatus indirectTranscodeStream(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                                 uint64_t *written, TranscodeStreamState *st, uint32_t options) {
  begin_call(written, st);
  if (n == 0) return TK_OK;
  NLSMbcsTranscoder *pom = loaded_pomtrax(tp);
  TranscodeStage *a = &tp->stage_a;
  TranscodeStage *b = &tp->stage_b;
  if (!pom || !a->routine || !b->routine) return NLS_E_NO_TRANSCODER;
  TKPool *pool = pool_of(tp);
  WorkText work(pool, src, n, tgt, cap, st, false);
  if (!work.ok) return TK_E_NOMEM;
  options &= 0xFFFF;

  // Every source byte becomes at most two bytes of UCS-2, except in the
  // compression scheme, where one byte of a window beyond the BMP stands for
  // a surrogate pair: four bytes. A middle buffer too small for stage A's
  // output would lose the rest of the source.
  const size_t per_byte = a->source_id == NLS_CEI_UCS2BE ? 1 : a->source_id == NLS_CEI_SCSU ? 4 : 2;
  size_t middle_size = per_byte * work.len + 4;
  WorkArea middle(pool, middle_size);
  if (!middle.data()) return TK_E_NOMEM;

  // Stage A reads the source with the caller's decoder state (a stateful
  // source's shifts); stage B starts afresh every call.
  TranscodeStreamState sa{}, sb{}, entry{};
  if (st) take_decoder_state(&entry, st);
  take_decoder_state(&sa, &entry);
  uint64_t mlen = 0, out = 0;
  TKStatus ra = a->routine(&pom->header, a, work.text, work.len, middle.data(), middle_size, &mlen, st ? &sa : nullptr,
                           options);
  TKStatus rb = b->routine(&pom->header, b, middle.data(), mlen, tgt, cap, &out, &sb, options);
  if (written) *written = out;
  bool substituted = ((sa.status | sb.status) & NLS_STREAM_SUBSTITUTED) || ra == NLS_S_SUBSTITUTED ||
                     rb == NLS_S_SUBSTITUTED;
  if (!st) {
    if (rb == TK_OK && substituted) return NLS_S_SUBSTITUTED;
    return rb;
  }

  TKStatus rc;
  if (sb.consumed >= mlen && rb != NLS_E_TARGET_FULL) {
    // Stage B took everything stage A made.
    rc = ra == NLS_S_CARRIED ? NLS_S_CARRIED : (substituted ? NLS_S_SUBSTITUTED : TK_OK);
    st->consumed = ra == NLS_S_CARRIED ? sa.consumed : work.len;
    take_decoder_state(st, &sa);
  } else {
    TranscodeStreamState again{};
    take_decoder_state(&again, &entry);
    uint64_t m2 = 0;
    a->routine(&pom->header, a, work.text, work.len, middle.data(), sb.consumed, &m2, &again, options);
    st->consumed = again.consumed;
    take_decoder_state(st, &again);
    rc = NLS_E_TARGET_FULL;
  }
  if (substituted) st->status |= NLS_STREAM_SUBSTITUTED;
  return settle_carry(st, rc, work.text, work.len, work.carried);
}

TKStatus indirectTranscode(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                           uint64_t *written, uint32_t options) {
  return indirectTranscodeStream(tp, src, n, tgt, cap, written, nullptr, options & 0xFFFF);
}

// Prepares the two stages of a multi-byte to multi-byte conversion: stage A
// from the source row to UCS-2 big-endian, stage B from there to the target
// row. The two-stage flag is set when both set-ups succeed.
TKStatus initTP_mbcs_mbcs(NLSExtension *nls, TranscodePipeline *tp, const EncodingInfo *source,
                          const EncodingInfo *target) {
  NLSMbcsTranscoder *pom = reinterpret_cast<NLSMbcsTranscoder *>(__atomic_load_n(&nls->pomtrax, __ATOMIC_ACQUIRE));
  if (!pom) return NLS_E_NO_TRANSCODER;
  const EncodingInfo *ucs2 = &lxloc_einfo[NLS_CEI_UCS2BE];
  fill_stage(&tp->stage_b, NLS_CEI_UCS2BE, static_cast<int32_t>(target->id));
  tp->stage_b.source_block = &ucs2->dbcs;
  tp->stage_b.target_block = &target->dbcs;
  fill_stage(&tp->stage_a, static_cast<int32_t>(source->id), NLS_CEI_UCS2BE);
  tp->stage_a.source_block = &source->dbcs;
  tp->stage_a.target_block = &ucs2->dbcs;
  TKStatus rc = pom->mbcs_utf16 ? pom->mbcs_utf16(&pom->header, &tp->stage_a, source, ucs2) : NLS_E_NO_TRANSCODER;
  if (rc == TK_OK)
    rc = pom->utf16_mbcs ? pom->utf16_mbcs(&pom->header, &tp->stage_b, ucs2, target) : NLS_E_NO_TRANSCODER;
  if (rc == TK_OK) tp->two_stage = 1;
  return rc;
}

// ---- Choosing the routines --------------------------------------------------------

namespace {

// Both sides are Unicode forms (kinds 1-3) and need converting.
void choose_builtin(TranscodePipeline *tp, const EncodingInfo *src, const EncodingInfo *tgt) {
  bool ss = tp->stage_a.source_swapped, ts = tp->stage_a.target_swapped;
  bool from_e = src->id == NLS_CEI_UTFE, to_e = tgt->id == NLS_CEI_UTFE;
  switch (src->kind * 10 + tgt->kind) {
    case 11: to_e ? install(tp, utf8_utfe, utf8_utfe_internal) : install(tp, utfe_utf8, utfe_utf8_internal); break;
    case 12: from_e ? install(tp, utfe_utf16, utfe_utf16_internal) : install(tp, utf8_utf16, utf8_utf16_internal); break;
    case 13: from_e ? install(tp, utfe_utf32, utfe_utf32_internal) : install(tp, utf8_utf32, utf8_utf32_internal); break;
    case 21:
      if (to_e)
        ss ? install(tp, swap_utf16_utfe, swap_utf16_utfe_internal) : install(tp, utf16_utfe, utf16_utfe_internal);
      else
        ss ? install(tp, swap_utf16_utf8, swap_utf16_utf8_internal) : install(tp, utf16_utf8, utf16_utf8_internal);
      break;
    case 22: ss != ts ? install(tp, swap2, swap2_internal) : install(tp, copy, copy2_internal); break;
    case 23: ss ? install(tp, swap_utf16_utf32, swap_utf16_utf32_internal) : install(tp, utf16_utf32, utf16_utf32_internal); break;
    case 31:
      if (to_e)
        ss ? install(tp, swap_utf32_utfe, swap_utf32_utfe_internal) : install(tp, utf32_utfe, utf32_utfe_internal);
      else
        ss ? install(tp, swap_utf32_utf8, swap_utf32_utf8_internal) : install(tp, utf32_utf8, utf32_utf8_internal);
      break;
    case 32: ss ? install(tp, swap_utf32_utf16, swap_utf32_utf16_internal) : install(tp, utf32_utf16, utf32_utf16_internal); break;
    case 33: ss != ts ? install(tp, swap4, swap4_internal) : install(tp, copy, copy4_internal); break;
    default: break;
  }
}

// The multi-byte transcoder's set-up for a one-stage conversion.
NLSStageSetupOp mbcs_setup(const NLSMbcsTranscoder *pom, const EncodingInfo *src, const EncodingInfo *tgt) {
  bool from_mb = multibyte_kind(src->kind);
  const EncodingInfo *other = from_mb ? tgt : src;
  bool utfe = other->id == NLS_CEI_UTFE;
  switch (other->kind) {
    case NLS_KIND_SBCS: return from_mb ? pom->mbcs_sbcs : pom->sbcs_mbcs;
    case NLS_KIND_UTF8: return from_mb ? (utfe ? pom->mbcs_utfe : pom->mbcs_utf8) : (utfe ? pom->utfe_mbcs : pom->utf8_mbcs);
    case NLS_KIND_UTF16: return from_mb ? pom->mbcs_utf16 : pom->utf16_mbcs;
    case NLS_KIND_UTF32: return from_mb ? pom->mbcs_utf32 : pom->utf32_mbcs;
    default: return nullptr;
  }
}

}  // namespace

TKStatus nls_init_pipeline(NLSExtension *nls, int32_t from, int32_t to, TranscodePipeline *tp, bool kernel_source,
                           bool kernel_target) {
  if (!kernel_source) from = normalize(nls, from);
  if (!kernel_target) to = normalize(nls, to);
  memset(tp, 0, sizeof *tp);
  tp->nls = nls;
  install(tp, copy, copy_internal);
  const EncodingInfo *src = nls_row(from);
  const EncodingInfo *tgt = nls_row(to);
  if (!src || !tgt || from > NLS_CEI_MAX || to > NLS_CEI_MAX) return NLS_E_UNKNOWN_ENCODING;
  fill_stage(&tp->stage_a, from, to);
  // Kernel text is UTF-32 in the host's byte order.
  tp->stage_a.source_swapped = swapped_form(src) || (kernel_source && kKernelTextSwapped);
  tp->stage_a.target_swapped = swapped_form(tgt) || (kernel_target && kKernelTextSwapped);
  bool same_order = tp->stage_a.source_swapped == tp->stage_a.target_swapped;

  if (same_order && !NLSNeedsTranscoding(nls, from, to)) {
    // The bytes can stay as they are; the stream routine still keeps whole
    // characters together.
    switch (tgt->kind) {
      case NLS_KIND_UTF8: install(tp, copy, to == NLS_CEI_UTFE ? copy_utfe_internal : copy_utf8_internal); break;
      case NLS_KIND_UTF16: install(tp, copy, copy2_internal); break;
      case NLS_KIND_UTF32: install(tp, copy, copy4_internal); break;
      case NLS_KIND_DBCS_SHIFT:
      case NLS_KIND_MBCS:
        // Streams go through UCS-2 so that characters are never split;
        // without the transcoder, or when its stages cannot be prepared,
        // the plain copy stays (the bytes need no conversion).
        if (pomtrax(nls) && initTP_mbcs_mbcs(nls, tp, src, tgt) == TK_OK) {
          install(tp, copy, indirectTranscodeStream);
        } else {
          memset(&tp->stage_b, 0, sizeof tp->stage_b);
          fill_stage(&tp->stage_a, from, to);
          tp->stage_a.source_block = tp->stage_a.target_block = nullptr;
          tp->stage_a.routine = nullptr;
          tp->two_stage = 0;
          install(tp, copy, copy_internal);
        }
        break;
      default: break;
    }
    return TK_OK;
  }

  if (src->kind > NLS_KIND_MBCS || tgt->kind > NLS_KIND_MBCS) return TK_OK;
  if (multibyte_kind(src->kind) || multibyte_kind(tgt->kind)) {
    NLSMbcsTranscoder *pom = pomtrax(nls);
    if (!pom) return NLS_E_NO_TRANSCODER;
    tp->stage_a.source_block = &src->dbcs;
    tp->stage_a.target_block = &tgt->dbcs;
    TKStatus rc;
    if (multibyte_kind(src->kind) && multibyte_kind(tgt->kind)) {
      rc = initTP_mbcs_mbcs(nls, tp, src, tgt);
    } else {
      NLSStageSetupOp op = mbcs_setup(pom, src, tgt);
      rc = op ? op(&pom->header, &tp->stage_a, src, tgt) : NLS_E_NO_TRANSCODER;
    }
    if (tp->two_stage)
      install(tp, indirectTranscode, indirectTranscodeStream);
    else
      install(tp, directTranscode, directTranscodeStream);
    return rc;
  }
  if (src->kind == NLS_KIND_SBCS || tgt->kind == NLS_KIND_SBCS) {
    NLSSbcsTranscoder *sv = sumvelk(nls);
    if (!sv) return NLS_E_NO_TRANSCODER;
    NLSSbcsSetupOp op = src->kind == NLS_KIND_SBCS ? (tgt->kind == NLS_KIND_SBCS ? sv->sbcs_sbcs : sv->sbcs_unicode)
                                                   : (src->kind == NLS_KIND_UTF8 ? sv->utf8_sbcs : sv->unicode_sbcs);
    return op ? op(nls, tp, src, tgt) : NLS_E_NO_TRANSCODER;
  }
  choose_builtin(tp, src, tgt);
  return TK_OK;
}

TKStatus InitTP(NLSExtension *nls, int32_t from, int32_t to, TranscodePipeline *tp) {
  return nls_init_pipeline(nls, from, to, tp, false, false);
}

// ---- Creation and destruction -------------------------------------------------------

namespace {

TKStatus release_pipeline(TranscodePipeline *tp) { return NLSTPDestroy(tp); }

const char32_t *ce_name_of(int32_t id) {
  const EncodingInfo *row = nls_row(id);
  return row ? row->ce_name.text : U"";
}

TranscodePipeline *create(NLSExtension *nls, int32_t from, int32_t to, TKJournal *jnl, bool kernel_source,
                          bool kernel_target) {
  if (!nls || !nls->pool) return nullptr;
  if (from > NLS_CEI_MAX || to > NLS_CEI_MAX) {
    if (jnl) tklStatusToJnl(jnl, NLS_REPORT_LEVEL, NLS_E_UNKNOWN_ENCODING);
    return nullptr;
  }
  TKPool *pool = nls->pool;
  auto *tp = static_cast<TranscodePipeline *>(pool->allocate(pool, sizeof(TranscodePipeline), TK_ALLOC_ZERO));
  if (!tp) {
    if (jnl) tklStatusToJnl(jnl, NLS_REPORT_LEVEL, TK_E_NOMEM);
    return nullptr;
  }
  if (nls_init_pipeline(nls, from, to, tp, kernel_source, kernel_target) != TK_OK) {
    if (jnl) {
      int32_t f = tp->stage_a.source_id ? static_cast<int32_t>(tp->stage_a.source_id) : from;
      int32_t t = tp->stage_b.target_id ? static_cast<int32_t>(tp->stage_b.target_id)
                  : tp->stage_a.target_id ? static_cast<int32_t>(tp->stage_a.target_id)
                                          : to;
      tklMessageToJnl(jnl, NLS_REPORT_LEVEL, kInitTPFailed, sizeof kInitTPFailed / sizeof(char32_t) - 1,
                      ce_name_of(f), ce_name_of(t));
    }
    NLSTPDestroy(tp);
    return nullptr;
  }
  tp->release = release_pipeline;
  return tp;
}

}  // namespace

extern "C" {

// A pipeline from one encoding id to another; null on failure (reported to
// `jnl` when given).
TranscodePipeline *NLSTPCreate(NLSExtension *nls, int32_t from, int32_t to, uint64_t, TKJournal *jnl) {
  return create(nls, from, to, jnl, false, false);
}

// A pipeline from an encoding to kernel text.
TranscodePipeline *NLSTPCreateToTKChar(NLSExtension *nls, int32_t from, uint64_t, TKJournal *jnl) {
  return create(nls, from, NLS_CEI_UCS4BE, jnl, false, true);
}

// A pipeline from kernel text to an encoding.
TranscodePipeline *NLSTPCreateFromTKChar(NLSExtension *nls, int32_t to, uint64_t, TKJournal *jnl) {
  return create(nls, NLS_CEI_UCS4BE, to, jnl, true, false);
}

// Frees a pipeline made by the create operations, and a table block the
// transcoder extension hung in it. The prebuilt pipelines of the instance
// are not freed one by one: they answer TK_E_INVALID.
TKStatus NLSTPDestroy(TranscodePipeline *tp) {
  if (!tp) return TK_OK;
  NLSExtension *nls = tp->nls;
  if (!nls || !nls->pool) return TK_E_INVALID;
  if (tp >= nls->prebuilt && tp < nls->prebuilt + NLS_PREBUILT_PIPELINES) return TK_E_INVALID;
  TKPool *pool = nls->pool;
  if ((tp->flags & NLS_TP_OWNS_BUFFER) && tp->stage_a.buffer) pool->free(pool, tp->stage_a.buffer, 0);
  return pool->free(pool, tp, 0);
}

}  // extern "C"

// Stand-in for the single-byte transcoder extension sumvelk: the set-up
// operations that lxloc calls for conversions with a single-byte side, and
// the pipeline routines they install. Code pages come from the generated
// tables (code_pages.h); reverse maps are built on first use and kept in
// the instance.
#include <cstring>
#include <type_traits>

#include "code_pages.h"
#include "../stand_in_instance.h"
#include "kernelhelp.h"
#include "nls_stream_frame.h"
#include "nls_transcoders.h"
#include "sbcs_codecs.h"

using namespace zyn::nls;

namespace {

struct Sumvelk {
  NLSSbcsTranscoder pub;
  TKPool *pool;                             // owns the instance and the reverse maps
  const ReverseMap *reverse[kSbcsIds];      // built on first use
};
static_assert(offsetof(Sumvelk, pub) == 0);

// What a pipeline's stage A holds for these routines.
const SbcsPage *source_page(const TranscodePipeline *tp) {
  return reinterpret_cast<const SbcsPage *>(tp->stage_a.extension[0]);
}
const ReverseMap *target_map(const TranscodePipeline *tp) {
  return reinterpret_cast<const ReverseMap *>(tp->stage_a.extension[1]);
}
uint8_t target_substitution(const TranscodePipeline *tp) { return uint8_t(tp->stage_a.extension[2]); }

// How much of a page is the identity, found once when a pipeline is set up
// and kept in stage A's fourth extension word: the fast loops below widen
// or narrow such bytes without a table.
enum PageShape : uint64_t {
  kShapeOther = 0,
  kShapeAsciiHalf = 1,  // bytes and code points below 0x80 are each other
  kShapeIdentity = 2,   // every byte is its own code point (Latin-1)
};
PageShape page_shape(const TranscodePipeline *tp) { return PageShape(tp->stage_a.extension[3]); }

// Whether a source page leaves some byte undefined (stage A's fifth
// extension word): the loops of a page that defines every byte skip the check.
bool page_has_undefined(const TranscodePipeline *tp) { return tp->stage_a.extension[4] != 0; }
bool has_undefined(const SbcsPage *page) {
  for (unsigned b = 0; b < 0x100; ++b)
    if (page->to_unicode[b] == kUndefined) return true;
  return false;
}

PageShape decode_shape(const SbcsPage *page) {
  for (unsigned b = 0; b < 0x80; ++b)
    if (page->to_unicode[b] != b) return kShapeOther;
  for (unsigned b = 0x80; b < 0x100; ++b)
    if (page->to_unicode[b] != b) return kShapeAsciiHalf;
  return kShapeIdentity;
}

PageShape encode_shape(const ReverseMap *map) {
  for (unsigned c = 0; c < 0x80; ++c)
    if (map->lookup(c) != int(c)) return kShapeOther;
  for (unsigned c = 0x80; c < 0x100; ++c)
    if (map->lookup(c) != int(c)) return kShapeAsciiHalf;
  return kShapeIdentity;
}
TKPool *pool_of(const TranscodePipeline *tp) { return tp->nls ? tp->nls->pool : nullptr; }

void begin_call(uint64_t *written, TranscodeStreamState *st) {
  if (written) *written = 0;
  if (st) {
    st->consumed = 0;
    st->status &= ~NLS_STREAM_SUBSTITUTED;
  }
}

TKStatus end_call(uint64_t used, uint64_t n, uint64_t out, bool substituted, uint64_t *written,
                  TranscodeStreamState *st) {
  if (written) *written = out;
  if (st) {
    st->consumed = used;
    if (substituted) st->status |= NLS_STREAM_SUBSTITUTED;
  }
  if (used < n) return NLS_E_TARGET_FULL;
  return substituted ? NLS_S_SUBSTITUTED : TK_OK;
}

template <class Dec, class Enc>
TKStatus convert(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written,
                 TranscodeStreamState *st, Dec dec, Enc enc) {
  Conversion<Dec, Enc> c{dec, enc, Unfinished::kReplace};
  return c.stream(src, n, tgt, cap, written, st, pool_of(tp));
}

#define STREAM_ROUTINE(name)                                                                       \
  TKStatus name(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written, \
                TranscodeStreamState *st, uint32_t)
#define TRANSCODE_ROUTINE(name, stream)                                                            \
  TKStatus name(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written, \
                uint32_t options) {                                                                \
    return stream(tp, src, n, tgt, cap, written, nullptr, options & 0xFFFF);                       \
  }

// ---- Single-byte to single-byte: one translation table -------------------------

// The pipeline's table block: 256 target bytes, then a bit per source byte
// that had to be substituted.
struct ByteTable {
  uint8_t to[256];
  uint8_t substituted[32];
};

STREAM_ROUTINE(sbcs_sbcs_stream) {
  begin_call(written, st);
  const auto *t = static_cast<const ByteTable *>(tp->stage_a.buffer);
  uint64_t m = n < cap ? n : cap;
  const uint8_t *s = static_cast<const uint8_t *>(src);
  uint8_t *d = static_cast<uint8_t *>(tgt);
  bool sub = false;
  // memmove order: forwards is safe when the target starts at or before the source.
  if (d <= s || d >= s + m) {
    for (uint64_t i = 0; i < m; ++i) {
      uint8_t b = s[i];
      sub |= (t->substituted[b >> 3] >> (b & 7)) & 1;
      d[i] = t->to[b];
    }
  } else {
    for (uint64_t i = m; i-- > 0;) {
      uint8_t b = s[i];
      sub |= (t->substituted[b >> 3] >> (b & 7)) & 1;
      d[i] = t->to[b];
    }
  }
  return end_call(m, n, m, sub, written, st);
}
TRANSCODE_ROUTINE(sbcs_sbcs_transcode, sbcs_sbcs_stream)

// ---- Single-byte to the Unicode forms ----------------------------------------------

// The loops below work on blocks of 16 bytes or units: each block goes
// through a local array of fixed length, which the compiler turns into
// vector instructions without intrinsics (the buffers never overlap there:
// overlapping calls go through the stream frame). `Swap` is true when the
// Unicode side is in the other order than the host's, so the same code is
// right on either byte order.
constexpr unsigned kBlock = 16;
constexpr bool kHostLE = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <unsigned Unit>
using UnitWord = std::conditional_t<Unit == 4, uint32_t, uint16_t>;

template <unsigned Unit, bool Swap>
inline UnitWord<Unit> order_unit(uint32_t cp) {
  if constexpr (!Swap) return UnitWord<Unit>(cp);
  if constexpr (Unit == 4) return __builtin_bswap32(cp);
  return __builtin_bswap16(uint16_t(cp));
}

// One unit of UTF-16 or UTF-32 in the given order.
template <unsigned Unit, bool Swap>
inline void put_unit(uint8_t *d, uint32_t cp) {
  UnitWord<Unit> v = order_unit<Unit, Swap>(cp);
  memcpy(d, &v, Unit);
}

// True when none of a block's 16 bytes has its top bit set.
inline bool ascii_block(const uint8_t *s) {
  uint64_t a, b;
  memcpy(&a, s, 8);
  memcpy(&b, s + 8, 8);
  return !((a | b) & 0x8080808080808080ull);
}

// A block of bytes that are their own code points, widened.
template <unsigned Unit, bool Swap>
inline void widen_block(const uint8_t *s, uint8_t *d) {
  UnitWord<Unit> t[kBlock];
  for (unsigned k = 0; k < kBlock; ++k) t[k] = Swap ? UnitWord<Unit>(UnitWord<Unit>(s[k]) << (8 * (Unit - 1))) : s[k];
  memcpy(d, t, sizeof t);
}

// A block through the page's table, stored unit by unit (a local array
// read back whole would stall on its 16 narrow stores). On a page with
// undefined bytes (`Checked`) such a byte becomes U+FFFD; answers whether
// one did. c + 1 has bit 16 only for the undefined mark 0xFFFF.
template <unsigned Unit, bool Swap, bool Checked>
inline bool lookup_block(const char16_t *table, const uint8_t *s, uint8_t *d) {
  uint32_t marks = 0;
#pragma GCC unroll 16
  for (unsigned k = 0; k < kBlock; ++k) {
    uint32_t c = table[s[k]];
    if constexpr (Checked) marks |= c + 1;
    put_unit<Unit, Swap>(d + Unit * k, c);
  }
  if (!Checked || !(marks >> 16)) return false;
  for (unsigned k = 0; k < kBlock; ++k)
    if (table[s[k]] == kUndefined) put_unit<Unit, Swap>(d + Unit * k, kReplacement);
  return true;
}

// The blocks of a page that is not the identity: widened when all ASCII on
// a page whose lower half is ASCII, through the table otherwise. Answers
// the index after the last whole block and sets `sub` when a byte was
// undefined.
template <unsigned Unit, bool Swap, bool Checked>
uint64_t table_blocks(const char16_t *table, bool ascii_half, const uint8_t *s, uint8_t *d, uint64_t m, bool &sub) {
  uint64_t i = 0;
  for (; m - i >= kBlock; i += kBlock) {
    if (ascii_half && ascii_block(s + i))
      widen_block<Unit, Swap>(s + i, d + Unit * i);
    else
      sub |= lookup_block<Unit, Swap, Checked>(table, s + i, d + Unit * i);
  }
  return i;
}

// Single-byte to UTF-16 / UTF-32: every byte is one unit. An identity page
// widens every block; a page whose lower half is ASCII widens the blocks
// that are all ASCII; every other block goes through the table. Overlapping
// buffers go through the stream frame.
template <unsigned Unit, bool LE>
TKStatus sbcs_units(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written,
                    TranscodeStreamState *st) {
  begin_call(written, st);
  if (n == 0) return TK_OK;
  if (cap < Unit) return NLS_E_TARGET_FULL;
  if (overlaps(src, n, tgt, cap))
    return Unit == 4 ? convert(tp, src, n, tgt, cap, written, st, SbcsDecoder{source_page(tp)->to_unicode},
                               Utf32Encoder<LE>{})
                     : convert(tp, src, n, tgt, cap, written, st, SbcsDecoder{source_page(tp)->to_unicode},
                               Utf16Encoder<LE>{});
  constexpr bool kSwap = LE != kHostLE;
  const char16_t *table = source_page(tp)->to_unicode;
  const uint8_t *s = static_cast<const uint8_t *>(src);
  uint8_t *d = static_cast<uint8_t *>(tgt);
  const uint64_t m = n < cap / Unit ? n : cap / Unit;
  bool sub = false;
  const PageShape shape = page_shape(tp);
  uint64_t i = 0;
  if (shape == kShapeIdentity) {
    for (; m - i >= kBlock; i += kBlock) widen_block<Unit, kSwap>(s + i, d + Unit * i);
  } else if (page_has_undefined(tp)) {
    i = table_blocks<Unit, kSwap, true>(table, shape == kShapeAsciiHalf, s, d, m, sub);
  } else {
    i = table_blocks<Unit, kSwap, false>(table, shape == kShapeAsciiHalf, s, d, m, sub);
  }
  for (; i < m; ++i) {
    uint32_t cp = table[s[i]];
    if (cp == kUndefined) {
      cp = kReplacement;
      sub = true;
    }
    put_unit<Unit, kSwap>(d + Unit * i, cp);
  }
  return end_call(m, n, m * Unit, sub, written, st);
}

STREAM_ROUTINE(sbcs_utf32_stream) {
  return tp->stage_a.target_swapped ? sbcs_units<4, true>(tp, src, n, tgt, cap, written, st)
                                    : sbcs_units<4, false>(tp, src, n, tgt, cap, written, st);
}
TRANSCODE_ROUTINE(sbcs_utf32_transcode, sbcs_utf32_stream)

STREAM_ROUTINE(sbcs_utf16_stream) {
  return tp->stage_a.target_swapped ? sbcs_units<2, true>(tp, src, n, tgt, cap, written, st)
                                    : sbcs_units<2, false>(tp, src, n, tgt, cap, written, st);
}
TRANSCODE_ROUTINE(sbcs_utf16_transcode, sbcs_utf16_stream)

STREAM_ROUTINE(sbcs_utf8_stream) {
  return convert(tp, src, n, tgt, cap, written, st, SbcsDecoder{source_page(tp)->to_unicode}, Utf8Encoder{});
}
TRANSCODE_ROUTINE(sbcs_utf8_transcode, sbcs_utf8_stream)

STREAM_ROUTINE(sbcs_utfe_stream) {
  return convert(tp, src, n, tgt, cap, written, st, SbcsDecoder{source_page(tp)->to_unicode}, UtfeEncoder{});
}
TRANSCODE_ROUTINE(sbcs_utfe_transcode, sbcs_utfe_stream)

// ---- The Unicode forms to single-byte ----------------------------------------------

SbcsEncoder target_encoder(const TranscodePipeline *tp) { return SbcsEncoder{target_map(tp), target_substitution(tp)}; }

// A block of UTF-16 units narrowed to bytes when none has a bit of `high`
// (the bits of a unit, in the host's reading of it, that make it more than
// a byte the page writes as itself); false, writing nothing, otherwise.
template <bool Swap>
inline bool narrow_block(const uint8_t *s, uint8_t *d, uint16_t high) {
  uint16_t t[kBlock];
  memcpy(t, s, sizeof t);
  uint16_t any = 0;
  for (uint16_t u : t) any |= u;
  if (any & high) return false;
  uint8_t o[kBlock];
  for (unsigned k = 0; k < kBlock; ++k) o[k] = Swap ? uint8_t(t[k] >> 8) : uint8_t(t[k]);
  memcpy(d, o, sizeof o);
  return true;
}

// UTF-16 to single-byte: a direct loop over the units while they are
// characters of the BMP, blocks of 16 narrowed at once while every unit is
// one the page writes as itself (below 0x80 when its lower half is ASCII,
// below 0x100 on an identity page); at the first surrogate, or for whatever
// the loop leaves (an odd byte, a full target), the stream frame takes over
// from there, so pairs, lone surrogates, carries and the full-target rules
// are the frame's. A call that starts with a carried piece, or whose
// buffers overlap, is the frame's from the start.
template <bool LE>
TKStatus utf16_sbcs(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written,
                    TranscodeStreamState *st) {
  const SbcsEncoder enc = target_encoder(tp);
  if ((st && st->carry_pending) || overlaps(src, n, tgt, cap))
    return convert(tp, src, n, tgt, cap, written, st, Utf16Decoder<LE>{}, enc);
  begin_call(written, st);
  constexpr bool kSwap = LE != kHostLE;
  const uint8_t *s = static_cast<const uint8_t *>(src);
  uint8_t *d = static_cast<uint8_t *>(tgt);
  // The last byte of room is always left to the frame, so that a target
  // that fills up ends the call exactly as the frame ends it.
  const uint64_t room = cap ? cap - 1 : 0;
  const uint64_t m = n / 2 < room ? n / 2 : room;
  const PageShape shape = page_shape(tp);
  const bool blocks = shape != kShapeOther;
  const uint16_t high = shape == kShapeIdentity ? (kSwap ? 0x00FF : 0xFF00) : (kSwap ? 0x80FF : 0xFF80);
  bool sub = false;
  uint64_t i = 0;
  while (i < m) {
    if (blocks) {
      while (m - i >= kBlock && narrow_block<kSwap>(s + 2 * i, d + i, high)) i += kBlock;
      if (i >= m) break;
    }
    // Unit by unit up to the next block.
    const uint64_t end = m - i > kBlock ? i + kBlock : m;
    for (; i < end; ++i) {
      const uint32_t u = load16<LE>(s + 2 * i);
      if (u >= 0xD800 && u <= 0xDFFF) goto frame;
      int b = enc.map->lookup(u);
      if (b < 0) {
        b = enc.substitution;
        sub = true;
      }
      d[i] = uint8_t(b);
    }
  }
  if (2 * i == n) return end_call(n, n, i, sub, written, st);
frame:
  uint64_t rest_written = 0;
  TKStatus rc = convert(tp, s + 2 * i, n - 2 * i, d + i, cap - i, &rest_written, st, Utf16Decoder<LE>{}, enc);
  if (written) *written = i + rest_written;
  if (st) {
    st->consumed += 2 * i;
    if (sub) st->status |= NLS_STREAM_SUBSTITUTED;
  }
  if (sub && rc == TK_OK) rc = NLS_S_SUBSTITUTED;
  return rc;
}

STREAM_ROUTINE(utf16_sbcs_stream) {
  return tp->stage_a.source_swapped ? utf16_sbcs<true>(tp, src, n, tgt, cap, written, st)
                                    : utf16_sbcs<false>(tp, src, n, tgt, cap, written, st);
}
TRANSCODE_ROUTINE(utf16_sbcs_transcode, utf16_sbcs_stream)

STREAM_ROUTINE(utf32_sbcs_stream) {
  return tp->stage_a.source_swapped
             ? convert(tp, src, n, tgt, cap, written, st, Utf32Decoder<true>{}, target_encoder(tp))
             : convert(tp, src, n, tgt, cap, written, st, Utf32Decoder<false>{}, target_encoder(tp));
}
TRANSCODE_ROUTINE(utf32_sbcs_transcode, utf32_sbcs_stream)

STREAM_ROUTINE(utf8_sbcs_stream) { return convert(tp, src, n, tgt, cap, written, st, Utf8Decoder{}, target_encoder(tp)); }
TRANSCODE_ROUTINE(utf8_sbcs_transcode, utf8_sbcs_stream)

STREAM_ROUTINE(utfe_sbcs_stream) { return convert(tp, src, n, tgt, cap, written, st, UtfeDecoder{}, target_encoder(tp)); }
TRANSCODE_ROUTINE(utfe_sbcs_transcode, utfe_sbcs_stream)

// ---- Set-up operations ------------------------------------------------------------

// The instance lxloc loaded (its word 49), which keeps the reverse maps.
Sumvelk *instance_of(NLSExtension *nls) {
  return nls ? reinterpret_cast<Sumvelk *>(__atomic_load_n(&nls->sumvelk, __ATOMIC_ACQUIRE)) : nullptr;
}

const ReverseMap *target_reverse(NLSExtension *nls, const EncodingInfo *tgt) {
  const SbcsPage *page = sbcs_page(int32_t(tgt->id));
  Sumvelk *s = instance_of(nls);
  if (!page || !s) return nullptr;
  return reverse_map(page, &s->reverse[tgt->id], s->pool);
}

void install(TranscodePipeline *tp, NLSTranscodeRoutine t, NLSStreamRoutine s) {
  tp->transcode = t;
  tp->stream = s;
}

// Word 10: a table from every source byte to its target byte.
TKStatus setup_sbcs_sbcs(NLSExtension *nls, TranscodePipeline *tp, const EncodingInfo *src, const EncodingInfo *tgt) {
  const SbcsPage *from = sbcs_page(int32_t(src->id));
  const ReverseMap *to = target_reverse(nls, tgt);
  if (!from || !to || !nls->pool) return NLS_E_NO_TRANSCODER;
  auto *t = static_cast<ByteTable *>(nls->pool->allocate(nls->pool, sizeof(ByteTable), TK_ALLOC_ZERO));
  if (!t) return TK_E_NOMEM;
  memset(t, 0, sizeof *t);
  uint8_t subst = uint8_t(tgt->substitution);
  for (int b = 0; b < 256; ++b) {
    char16_t cp = from->to_unicode[b];
    int out = cp == kUndefined ? -1 : to->lookup(cp);
    if (out < 0) {
      out = subst;
      t->substituted[b >> 3] |= uint8_t(1 << (b & 7));
    }
    t->to[b] = uint8_t(out);
  }
  tp->stage_a.buffer = t;
  tp->flags |= NLS_TP_OWNS_BUFFER;
  install(tp, sbcs_sbcs_transcode, sbcs_sbcs_stream);
  return TK_OK;
}

// Word 11: single-byte to UTF-8, UTF-EBCDIC, UTF-16 or UTF-32.
TKStatus setup_sbcs_unicode(NLSExtension *, TranscodePipeline *tp, const EncodingInfo *src, const EncodingInfo *tgt) {
  const SbcsPage *from = sbcs_page(int32_t(src->id));
  if (!from) return NLS_E_NO_TRANSCODER;
  tp->stage_a.extension[0] = reinterpret_cast<uint64_t>(from);
  tp->stage_a.extension[3] = decode_shape(from);
  tp->stage_a.extension[4] = has_undefined(from);
  switch (tgt->kind) {
    case NLS_KIND_UTF8:
      tgt->id == NLS_CEI_UTFE ? install(tp, sbcs_utfe_transcode, sbcs_utfe_stream)
                              : install(tp, sbcs_utf8_transcode, sbcs_utf8_stream);
      return TK_OK;
    case NLS_KIND_UTF16: install(tp, sbcs_utf16_transcode, sbcs_utf16_stream); return TK_OK;
    case NLS_KIND_UTF32: install(tp, sbcs_utf32_transcode, sbcs_utf32_stream); return TK_OK;
    default: return NLS_E_NO_TRANSCODER;
  }
}

// Word 12: UTF-16 or UTF-32 to single-byte.
TKStatus setup_unicode_sbcs(NLSExtension *nls, TranscodePipeline *tp, const EncodingInfo *src,
                            const EncodingInfo *tgt) {
  const ReverseMap *to = target_reverse(nls, tgt);
  if (!to) return NLS_E_NO_TRANSCODER;
  tp->stage_a.extension[1] = reinterpret_cast<uint64_t>(to);
  tp->stage_a.extension[2] = uint8_t(tgt->substitution);
  tp->stage_a.extension[3] = encode_shape(to);
  switch (src->kind) {
    case NLS_KIND_UTF16: install(tp, utf16_sbcs_transcode, utf16_sbcs_stream); return TK_OK;
    case NLS_KIND_UTF32: install(tp, utf32_sbcs_transcode, utf32_sbcs_stream); return TK_OK;
    default: return NLS_E_NO_TRANSCODER;
  }
}

// Word 13: UTF-8 or UTF-EBCDIC to single-byte.
TKStatus setup_utf8_sbcs(NLSExtension *nls, TranscodePipeline *tp, const EncodingInfo *src, const EncodingInfo *tgt) {
  const ReverseMap *to = target_reverse(nls, tgt);
  if (!to) return NLS_E_NO_TRANSCODER;
  tp->stage_a.extension[1] = reinterpret_cast<uint64_t>(to);
  tp->stage_a.extension[2] = uint8_t(tgt->substitution);
  src->id == NLS_CEI_UTFE ? install(tp, utfe_sbcs_transcode, utfe_sbcs_stream)
                          : install(tp, utf8_sbcs_transcode, utf8_sbcs_stream);
  return TK_OK;
}

}  // namespace

// ---- The extension instance ---------------------------------------------------------

extern "C" {

// The create entry: one instance per kernel (the kernel counts loads).
QKRN_EXPORT TKInstance *sumvelk(TKHandle *h, TKJournal *jnl) {
  Sumvelk *s = zyn::stand_in::create<Sumvelk>(h, jnl, "sumvelk pool");
  if (!s) return nullptr;
  s->pub.sbcs_sbcs = setup_sbcs_sbcs;
  s->pub.sbcs_unicode = setup_sbcs_unicode;
  s->pub.unicode_sbcs = setup_unicode_sbcs;
  s->pub.utf8_sbcs = setup_utf8_sbcs;
  return &s->pub.header;
}

}  // extern "C"

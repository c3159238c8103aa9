// Stand-in for the multi-byte transcoder extension pomtrax: the set-up
// operations lxloc calls for conversions with a multi-byte side, each
// preparing one stage with a stage routine, and the stage routines. The
// multi-byte pages come from generated tables (mbcs_tables.h), unpacked
// into the instance's pool on first use, the single-byte ones from the
// single-byte stand-in's tables; reverse maps are built on first use and
// kept in the instance too.
//
// A stateful multi-byte source (an EBCDIC page with shifts, an ISO-2022
// form) keeps its decoder's state in the caller's stream state from one
// call to the next; its encoder closes every call's output in the initial
// state (mbcs_codecs.h).
#include <cstring>

#include "code_pages.h"
#include "../stand_in_instance.h"
#include "kernelhelp.h"
#include "mbcs_codecs.h"
#include "nls_stream_frame.h"
#include "nls_transcoders.h"
#include "sbcs_codecs.h"

using namespace zyn::nls;

namespace {

struct Pomtrax {
  NLSMbcsTranscoder pub;
  TKPool *pool;                               // owns the instance, the tables and the reverse maps
  const MbcsTable *tables[kMbcsIds];          // unpacked on first use, by encoding id
  const MbcsReverse *mbcs_reverse[kMbcsIds];  // built on first use
  const MbcsSide *sides[kMbcsIds];            // what a stage of the page needs
  const ReverseMap *sbcs_reverse[kSbcsIds];
};
static_assert(offsetof(Pomtrax, pub) == 0);

// A stage's own words: the source and target (a multi-byte page's side, a
// single-byte page or its reverse map) and the target's substitution byte.
enum StageWord { kSource = 0, kTarget = 2, kSubstitution = 4 };

template <class T>
const T *word(const TranscodeStage *s, StageWord w) {
  return reinterpret_cast<const T *>(s->extension[w]);
}

TKPool *pool_of(TKInstance *inst) { return reinterpret_cast<Pomtrax *>(inst)->pool; }

template <class Dec, class Enc>
TKStatus run(TKInstance *inst, Dec dec, Enc enc, const void *src, uint64_t n, void *tgt, uint64_t cap,
             uint64_t *written, TranscodeStreamState *st) {
  Conversion<Dec, Enc> c{dec, enc, Unfinished::kReplace, true};
  return c.stream(src, n, tgt, cap, written, st, pool_of(inst));
}

// From a multi-byte source: its decoder's state comes from the stream
// state and goes back there.
template <class Enc>
TKStatus from_mbcs(TKInstance *inst, const TranscodeStage *s, Enc enc, const void *src, uint64_t n, void *tgt,
                   uint64_t cap, uint64_t *written, TranscodeStreamState *st) {
  const MbcsSide &side = *word<MbcsSide>(s, kSource);
  if (side.table->form == MbcsForm::kScsu) {
    ScsuWindows windows;
    scsu_load(windows, st);
    TKStatus rc = run(inst, MbcsDecoder{side, nullptr, &windows}, enc, src, n, tgt, cap, written, st);
    scsu_store(windows, st);
    return rc;
  }
  uint32_t state = st ? st->transcoder_state : 0;
  TKStatus rc = run(inst, MbcsDecoder{side, &state}, enc, src, n, tgt, cap, written, st);
  if (st) st->transcoder_state = state;
  return rc;
}

// To a multi-byte target: its encoder starts in the initial state.
template <class Dec>
TKStatus to_mbcs(TKInstance *inst, const TranscodeStage *s, Dec dec, const void *src, uint64_t n, void *tgt,
                 uint64_t cap, uint64_t *written, TranscodeStreamState *st) {
  uint32_t state = 0;
  MbcsEncoder enc{*word<MbcsSide>(s, kTarget), uint8_t(s->extension[kSubstitution]), &state};
  return run(inst, dec, enc, src, n, tgt, cap, written, st);
}

SbcsDecoder sbcs_source(const TranscodeStage *s) { return SbcsDecoder{word<SbcsPage>(s, kSource)->to_unicode}; }
SbcsEncoder sbcs_target(const TranscodeStage *s) {
  return SbcsEncoder{word<ReverseMap>(s, kTarget), uint8_t(s->extension[kSubstitution])};
}

#define STAGE_ROUTINE(name)                                                                                \
  TKStatus name(TKInstance *inst, TranscodeStage *s, const void *src, uint64_t n, void *tgt, uint64_t cap, \
                uint64_t *written, TranscodeStreamState *st, uint32_t)

// Multi-byte to the other forms. UTF-16 and UTF-32 are big-endian, or
// little-endian in the _le routines (see swapped_side below).
STAGE_ROUTINE(mbcs_to_utf16) { return from_mbcs(inst, s, Utf16Encoder<false>{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(mbcs_to_utf32) { return from_mbcs(inst, s, Utf32Encoder<false>{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(mbcs_to_utf16_le) { return from_mbcs(inst, s, Utf16Encoder<true>{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(mbcs_to_utf32_le) { return from_mbcs(inst, s, Utf32Encoder<true>{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(mbcs_to_utf8) { return from_mbcs(inst, s, Utf8Encoder{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(mbcs_to_utfe) { return from_mbcs(inst, s, UtfeEncoder{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(mbcs_to_sbcs) { return from_mbcs(inst, s, sbcs_target(s), src, n, tgt, cap, written, st); }

// The other forms to multi-byte.
STAGE_ROUTINE(utf16_to_mbcs) { return to_mbcs(inst, s, Utf16Decoder<false>{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(utf32_to_mbcs) { return to_mbcs(inst, s, Utf32Decoder<false>{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(utf16_le_to_mbcs) { return to_mbcs(inst, s, Utf16Decoder<true>{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(utf32_le_to_mbcs) { return to_mbcs(inst, s, Utf32Decoder<true>{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(utf8_to_mbcs) { return to_mbcs(inst, s, Utf8Decoder{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(utfe_to_mbcs) { return to_mbcs(inst, s, UtfeDecoder{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(sbcs_to_mbcs) { return to_mbcs(inst, s, sbcs_source(s), src, n, tgt, cap, written, st); }

// ---- Set-up -------------------------------------------------------------------------

Pomtrax *self(TKInstance *inst) { return reinterpret_cast<Pomtrax *>(inst); }

const MbcsReverse *reverse_of(Pomtrax *p, int32_t id, const MbcsTable *t) {
  return mbcs_reverse(t, &p->mbcs_reverse[id], p->pool);
}

// A multi-byte page's side: its table, and the reverse maps it encodes with
// (needed to decode a plain page too: it says which bytes are trail bytes).
const MbcsSide *mbcs_side(Pomtrax *p, int32_t id) {
  if (id < 0 || id >= kMbcsIds) return nullptr;
  if (const MbcsSide *s = __atomic_load_n(&p->sides[id], __ATOMIC_ACQUIRE)) return s;
  const MbcsTable *t = mbcs_table(id, p->tables, p->pool);
  if (!t) return nullptr;
  MbcsSide side;
  side.table = t;
  if (is_iso2022(t->form)) {
    const int32_t set_ids[2] = {is_japanese_2022(t->form)          ? kMbcsEucJp
                                : t->form == MbcsForm::kIso2022Kr ? kMbcsEucKr
                                                                  : kMbcsEucCn,
                                kMbcsEucTw};
    for (int i = 0; i < 2; ++i)
      if (t->sets[i] && !(side.sets[i] = reverse_of(p, set_ids[i], t->sets[i]))) return nullptr;
  } else if (!has_no_table(t->form) && !(side.reverse = reverse_of(p, id, t))) {
    return nullptr;
  }
  auto *made = static_cast<MbcsSide *>(p->pool->allocate(p->pool, sizeof(MbcsSide), TK_ALLOC_ZERO));
  if (!made) return nullptr;
  *made = side;
  const MbcsSide *expected = nullptr;
  if (__atomic_compare_exchange_n(&p->sides[id], &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return made;
  p->pool->free(p->pool, made, 0);
  return expected;
}

// A Unicode side in little-endian order (the stage's swapped flag) is read
// or written in that order by the stage routine itself, in the one pass
// over the text: the flag is cleared, so that lxloc neither swaps the
// source into a copy first nor the output after.
NLSStageRoutine swapped_side(TranscodeStage *s, NLSStageRoutine routine) {
  struct Pair {
    NLSStageRoutine big, little;
    bool target;
  };
  static const Pair kPairs[] = {{mbcs_to_utf16, mbcs_to_utf16_le, true},
                                {mbcs_to_utf32, mbcs_to_utf32_le, true},
                                {utf16_to_mbcs, utf16_le_to_mbcs, false},
                                {utf32_to_mbcs, utf32_le_to_mbcs, false}};
  for (const Pair &p : kPairs) {
    if (routine != p.big) continue;
    uint8_t &swapped = p.target ? s->target_swapped : s->source_swapped;
    if (!swapped) return routine;
    swapped = 0;
    return p.little;
  }
  return routine;
}

TKStatus prepare(TranscodeStage *s, NLSStageRoutine routine) {
  s->routine = swapped_side(s, routine);
  return TK_OK;
}

// From a multi-byte source.
TKStatus from_mbcs_setup(TKInstance *inst, TranscodeStage *s, const EncodingInfo *src, const EncodingInfo *tgt,
                         NLSStageRoutine routine) {
  Pomtrax *p = self(inst);
  const MbcsSide *side = mbcs_side(p, int32_t(src->id));
  if (!side) return NLS_E_NO_TRANSCODER;
  s->extension[kSource] = reinterpret_cast<uint64_t>(side);
  s->extension[kSubstitution] = uint8_t(tgt->substitution);
  if (routine == mbcs_to_sbcs) {
    const SbcsPage *page = sbcs_page(int32_t(tgt->id));
    const ReverseMap *map = page ? reverse_map(page, &p->sbcs_reverse[tgt->id], p->pool) : nullptr;
    if (!map) return NLS_E_NO_TRANSCODER;
    s->extension[kTarget] = reinterpret_cast<uint64_t>(map);
  }
  return prepare(s, routine);
}

// To a multi-byte target.
TKStatus to_mbcs_setup(TKInstance *inst, TranscodeStage *s, const EncodingInfo *src, const EncodingInfo *tgt,
                       NLSStageRoutine routine) {
  Pomtrax *p = self(inst);
  const MbcsSide *side = mbcs_side(p, int32_t(tgt->id));
  if (!side) return NLS_E_NO_TRANSCODER;
  s->extension[kTarget] = reinterpret_cast<uint64_t>(side);
  s->extension[kSubstitution] = uint8_t(tgt->substitution);
  if (routine == sbcs_to_mbcs) {
    const SbcsPage *page = sbcs_page(int32_t(src->id));
    if (!page) return NLS_E_NO_TRANSCODER;
    s->extension[kSource] = reinterpret_cast<uint64_t>(page);
  }
  return prepare(s, routine);
}

#define SETUP(name, direction, routine)                                                                   \
  TKStatus name(TKInstance *inst, TranscodeStage *s, const EncodingInfo *src, const EncodingInfo *tgt) { \
    return direction(inst, s, src, tgt, routine);                                                        \
  }
SETUP(setup_sbcs_mbcs, to_mbcs_setup, sbcs_to_mbcs)
SETUP(setup_mbcs_sbcs, from_mbcs_setup, mbcs_to_sbcs)
SETUP(setup_utf16_mbcs, to_mbcs_setup, utf16_to_mbcs)
SETUP(setup_mbcs_utf16, from_mbcs_setup, mbcs_to_utf16)
SETUP(setup_utf32_mbcs, to_mbcs_setup, utf32_to_mbcs)
SETUP(setup_mbcs_utf32, from_mbcs_setup, mbcs_to_utf32)
SETUP(setup_utf8_mbcs, to_mbcs_setup, utf8_to_mbcs)
SETUP(setup_mbcs_utf8, from_mbcs_setup, mbcs_to_utf8)
SETUP(setup_utfe_mbcs, to_mbcs_setup, utfe_to_mbcs)
SETUP(setup_mbcs_utfe, from_mbcs_setup, mbcs_to_utfe)

}  // namespace

// ---- The extension instance ---------------------------------------------------------

extern "C" {

// The create entry: one instance per kernel (the kernel counts loads).
QKRN_EXPORT TKInstance *pomtrax(TKHandle *h, TKJournal *jnl) {
  Pomtrax *p = zyn::stand_in::create<Pomtrax>(h, jnl, "pomtrax pool");
  if (!p) return nullptr;
  NLSMbcsTranscoder &t = p->pub;
  t.sbcs_mbcs = setup_sbcs_mbcs;
  t.mbcs_sbcs = setup_mbcs_sbcs;
  t.utf16_mbcs = setup_utf16_mbcs;
  t.mbcs_utf16 = setup_mbcs_utf16;
  t.utf32_mbcs = setup_utf32_mbcs;
  t.mbcs_utf32 = setup_mbcs_utf32;
  t.utf8_mbcs = setup_utf8_mbcs;
  t.mbcs_utf8 = setup_mbcs_utf8;
  t.utfe_mbcs = setup_utfe_mbcs;
  t.mbcs_utfe = setup_mbcs_utfe;
  return &t.header;
}

}  // extern "C"

// Stand-in for the multi-byte transcoder extension pomtrax: the set-up
// operations lxloc calls for conversions with a multi-byte side, each
// preparing one stage with a stage routine, and the stage routines. The
// multi-byte pages come from generated tables (mbcs_tables.h), the
// single-byte ones from the single-byte stand-in's tables; reverse maps are
// built on first use and kept in the instance.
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
  TKPool *pool;                                // owns the instance and the reverse maps
  const MbcsReverse *mbcs_reverse[kSbcsIds];   // built on first use, by encoding id
  const ReverseMap *sbcs_reverse[kSbcsIds];
};
static_assert(offsetof(Pomtrax, pub) == 0);

// A stage's own words: the source and target codec data and the target's
// substitution byte.
enum StageWord { kSourceTable = 0, kSourceReverse, kTargetTable, kTargetReverse, kSubstitution };

template <class T>
const T *word(const TranscodeStage *s, StageWord w) {
  return reinterpret_cast<const T *>(s->extension[w]);
}

MbcsDecoder mbcs_source(const TranscodeStage *s) {
  return MbcsDecoder{word<MbcsTable>(s, kSourceTable), word<MbcsReverse>(s, kSourceReverse)};
}
MbcsEncoder mbcs_target(const TranscodeStage *s) {
  return MbcsEncoder{word<MbcsReverse>(s, kTargetReverse), uint8_t(s->extension[kSubstitution])};
}
SbcsDecoder sbcs_source(const TranscodeStage *s) { return SbcsDecoder{word<SbcsPage>(s, kSourceTable)->to_unicode}; }
SbcsEncoder sbcs_target(const TranscodeStage *s) {
  return SbcsEncoder{word<ReverseMap>(s, kTargetReverse), uint8_t(s->extension[kSubstitution])};
}

TKPool *pool_of(TKInstance *inst) { return reinterpret_cast<Pomtrax *>(inst)->pool; }

template <class Dec, class Enc>
TKStatus run(TKInstance *inst, Dec dec, Enc enc, const void *src, uint64_t n, void *tgt, uint64_t cap,
             uint64_t *written, TranscodeStreamState *st) {
  Conversion<Dec, Enc> c{dec, enc, Unfinished::kReplace, true};
  return c.stream(src, n, tgt, cap, written, st, pool_of(inst));
}

#define STAGE_ROUTINE(name)                                                                                \
  TKStatus name(TKInstance *inst, TranscodeStage *s, const void *src, uint64_t n, void *tgt, uint64_t cap, \
                uint64_t *written, TranscodeStreamState *st, uint32_t)

// Multi-byte to the other forms. UTF-16 and UTF-32 are big-endian here.
STAGE_ROUTINE(mbcs_to_utf16) { return run(inst, mbcs_source(s), Utf16Encoder<false>{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(mbcs_to_utf32) { return run(inst, mbcs_source(s), Utf32Encoder<false>{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(mbcs_to_utf8) { return run(inst, mbcs_source(s), Utf8Encoder{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(mbcs_to_utfe) { return run(inst, mbcs_source(s), UtfeEncoder{}, src, n, tgt, cap, written, st); }
STAGE_ROUTINE(mbcs_to_sbcs) { return run(inst, mbcs_source(s), sbcs_target(s), src, n, tgt, cap, written, st); }

// The other forms to multi-byte.
STAGE_ROUTINE(utf16_to_mbcs) { return run(inst, Utf16Decoder<false>{}, mbcs_target(s), src, n, tgt, cap, written, st); }
STAGE_ROUTINE(utf32_to_mbcs) { return run(inst, Utf32Decoder<false>{}, mbcs_target(s), src, n, tgt, cap, written, st); }
STAGE_ROUTINE(utf8_to_mbcs) { return run(inst, Utf8Decoder{}, mbcs_target(s), src, n, tgt, cap, written, st); }
STAGE_ROUTINE(utfe_to_mbcs) { return run(inst, UtfeDecoder{}, mbcs_target(s), src, n, tgt, cap, written, st); }
STAGE_ROUTINE(sbcs_to_mbcs) { return run(inst, sbcs_source(s), mbcs_target(s), src, n, tgt, cap, written, st); }

// ---- Set-up -------------------------------------------------------------------------

Pomtrax *self(TKInstance *inst) { return reinterpret_cast<Pomtrax *>(inst); }

// The multi-byte side: its table and its reverse map (needed to decode too:
// it says which bytes are trail bytes).
bool mbcs_side(Pomtrax *p, const EncodingInfo *row, const MbcsTable **table, const MbcsReverse **reverse) {
  *table = mbcs_table(int32_t(row->id));
  if (!*table) return false;
  *reverse = mbcs_reverse(*table, &p->mbcs_reverse[row->id], p->pool);
  return *reverse != nullptr;
}

TKStatus prepare(TranscodeStage *s, NLSStageRoutine routine) {
  s->routine = routine;
  return TK_OK;
}

// From a multi-byte source; `other` is the target's form.
TKStatus from_mbcs(TKInstance *inst, TranscodeStage *s, const EncodingInfo *src, const EncodingInfo *tgt,
                   NLSStageRoutine routine) {
  Pomtrax *p = self(inst);
  const MbcsTable *table;
  const MbcsReverse *reverse;
  if (!mbcs_side(p, src, &table, &reverse)) return NLS_E_NO_TRANSCODER;
  s->extension[kSourceTable] = reinterpret_cast<uint64_t>(table);
  s->extension[kSourceReverse] = reinterpret_cast<uint64_t>(reverse);
  s->extension[kSubstitution] = uint8_t(tgt->substitution);
  if (routine == mbcs_to_sbcs) {
    const SbcsPage *page = sbcs_page(int32_t(tgt->id));
    const ReverseMap *map = page ? reverse_map(page, &p->sbcs_reverse[tgt->id], p->pool) : nullptr;
    if (!map) return NLS_E_NO_TRANSCODER;
    s->extension[kTargetReverse] = reinterpret_cast<uint64_t>(map);
  }
  return prepare(s, routine);
}

// To a multi-byte target.
TKStatus to_mbcs(TKInstance *inst, TranscodeStage *s, const EncodingInfo *src, const EncodingInfo *tgt,
                 NLSStageRoutine routine) {
  Pomtrax *p = self(inst);
  const MbcsTable *table;
  const MbcsReverse *reverse;
  if (!mbcs_side(p, tgt, &table, &reverse)) return NLS_E_NO_TRANSCODER;
  s->extension[kTargetTable] = reinterpret_cast<uint64_t>(table);
  s->extension[kTargetReverse] = reinterpret_cast<uint64_t>(reverse);
  s->extension[kSubstitution] = uint8_t(tgt->substitution);
  if (routine == sbcs_to_mbcs) {
    const SbcsPage *page = sbcs_page(int32_t(src->id));
    if (!page) return NLS_E_NO_TRANSCODER;
    s->extension[kSourceTable] = reinterpret_cast<uint64_t>(page);
  }
  return prepare(s, routine);
}

#define SETUP(name, direction, routine)                                                                   \
  TKStatus name(TKInstance *inst, TranscodeStage *s, const EncodingInfo *src, const EncodingInfo *tgt) { \
    return direction(inst, s, src, tgt, routine);                                                        \
  }
SETUP(setup_sbcs_mbcs, to_mbcs, sbcs_to_mbcs)
SETUP(setup_mbcs_sbcs, from_mbcs, mbcs_to_sbcs)
SETUP(setup_utf16_mbcs, to_mbcs, utf16_to_mbcs)
SETUP(setup_mbcs_utf16, from_mbcs, mbcs_to_utf16)
SETUP(setup_utf32_mbcs, to_mbcs, utf32_to_mbcs)
SETUP(setup_mbcs_utf32, from_mbcs, mbcs_to_utf32)
SETUP(setup_utf8_mbcs, to_mbcs, utf8_to_mbcs)
SETUP(setup_mbcs_utf8, from_mbcs, mbcs_to_utf8)
SETUP(setup_utfe_mbcs, to_mbcs, utfe_to_mbcs)
SETUP(setup_mbcs_utfe, from_mbcs, mbcs_to_utfe)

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

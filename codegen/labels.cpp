// Label branches (brlab) and label definitions (SLABEL_, LABEL_).
#include "labels.h"

#include "code_memory.h"
#include "emit_support.h"
#include "emitters.h"
#include "loads.h"
#include "prolog.h"
#include "rc_codegen.h"

#include <cstring>

namespace zyn::codegen {
namespace {

using namespace sparc;

Word label_branch(Cond k, int64_t displacement) {
  if (k == Cond::a) return bpcc(Cond::a, Annul::yes, Hint::pt, CC::xcc, displacement);
  return bpcc(k, Annul::no, Hint::pn, CC::xcc, displacement);
}

// A backward or far jump: unless it is unconditional, a branch on the
// reversed condition skips it; the dispatch test goes before the jump.
template <typename Jump>
void guarded_jump(WgContext *c, Cond k, Jump jump) {
  uint8_t *skip = nullptr;
  if (k != Cond::a) skip = branch_forward(c, bpcc(revcc(k), Annul::no, Hint::pn, CC::xcc, 0), nop());
  hgchkint(c);
  jump();
  if (skip) land(c, skip);
}

// True when `address` is a word of the code emitted so far (`end`: or the
// next one, where a label defined just now lies).
bool in_code(const WgContext *c, uint64_t address, bool end = false) {
  const auto start = reinterpret_cast<uintptr_t>(c->buffer.start);
  const auto next = reinterpret_cast<uintptr_t>(c->next_code);
  return address % 4 == 0 && address >= start && (address < next || (end && address == next));
}

// A label word holds 0, kLabelReferenced, a waiting branch + 1 or a code
// address, each of them written here; anything else (a client's initial
// value) would send the chain walk or a backward branch anywhere.
bool sound_label_word(const WgContext *c, uint64_t w) {
  if (w == 0 || w == kLabelReferenced) return true;
  return (w & 1) ? in_code(c, w - 1) : in_code(c, w, true);
}

// The newest branch waiting in a label's chain; null when none waits.
uint8_t *newest_waiting(uint64_t w) {
  return (w & 1) && w != kLabelReferenced ? reinterpret_cast<uint8_t *>(w - 1) : nullptr;
}

}  // namespace

uint64_t *label_word(WgContext *c, const WgOperand *label) {
  const uint32_t s = wg_segment_of(label->value);
  if (wg_is_register_operand(label->value) || static_cast<int32_t>(s) >= c->segment_count || s < 3) return nullptr;
  if (c->segments[s].kind != WG_C_LABEL || !label->object) return nullptr;
  // Label words are 8-byte words: one the layout or a literal address
  // left unaligned is refused.
  uint64_t w;
  if (label->object % 8 != 0 || (memcpy(&w, reinterpret_cast<const void *>(label->object), 8), !sound_label_word(c, w))) {
    if (!c->failure) c->failure = RC_CG_OPERAND;
    return nullptr;
  }
  return reinterpret_cast<uint64_t *>(label->object);
}

void note_label_reference(uint64_t *w) {
  if (*w == 0) *w = kLabelReferenced;
}

void brlab(WgContext *c, Cond k, const WgOperand *label) {
  uint64_t *w = label_word(c, label);
  if (!w && c->failure) return;
  if (!w || bigmamacode) {
    // Through the label word at run time: it must be defined by the end.
    if (w) note_label_reference(w);
    guarded_jump(c, k, [&] {
      ++c->no_record;
      const int32_t got = ldreg(c, g1.n, label);
      --c->no_record;
      emit_words(c, {jmpl(R{static_cast<uint8_t>(got)}, 0, g0), nop()});
    });
    return;
  }
  const uint64_t here = reinterpret_cast<uintptr_t>(c->next_code);
  if (*w == 0 || (*w & 1)) {
    // A forward branch joins the label's chain: its field holds the
    // distance in words back to the next older waiting branch (0: none).
    const uint8_t *older = newest_waiting(*w);
    const int64_t back = older ? static_cast<int64_t>(here - reinterpret_cast<uintptr_t>(older)) / 4 : 0;
    const Word b = with_disp19(*label_branch(k, 0), back * 4);
    // Out of reach the word is refused (and the bind with it): the chain
    // must not name a branch that was never written.
    if (b) *w = here + 1;
    if (k == Cond::a)
      emit_words(c, {b});
    else
      emit_words(c, {b, nop()});
    return;
  }
  guarded_jump(c, k, [&] {
    emit_words(c, {label_branch(Cond::a, static_cast<int64_t>(*w) -
                                           static_cast<int64_t>(reinterpret_cast<uintptr_t>(c->next_code)))});
  });
}

int32_t check_labels_defined(const WgContext *c) {
  for (int32_t s = 3; s < c->segment_count && s < kWgSegments; ++s) {
    const WgSegment &seg = c->segments[s];
    if (seg.kind != WG_C_LABEL || !seg.base) continue;
    for (uint64_t at = 0; at + 8 <= seg.size; at += 8) {
      uint64_t word;
      memcpy(&word, seg.base + at, 8);
      if (word & 1) return RC_CG_LABEL_UNDEFINED;
    }
  }
  return 0;
}

}  // namespace zyn::codegen

using namespace zyn::codegen;

extern "C" {

void vvglabel(WgContext *c, Icode *) {
  uint64_t *w = label_word(c, c->pr);
  if (!w) return;
  const uint64_t here = reinterpret_cast<uintptr_t>(c->next_code);
  for (uint8_t *b = newest_waiting(*w); b;) {
    const uint32_t word = sparc::get_word(b);
    const int64_t back = sparc::disp19_of(word);
    uint8_t *older = back > 0 ? b - back : nullptr;
    const sparc::Word patched = sparc::with_disp19(word, static_cast<int64_t>(here - reinterpret_cast<uintptr_t>(b)));
    if (!patched || (older && !in_code(c, reinterpret_cast<uintptr_t>(older)))) {
      if (!c->failure) c->failure = RC_CG_OPERAND;
      return;
    }
    sparc::put_word(b, *patched);
    b = older;
  }
  *w = here;
}

}  // extern "C"

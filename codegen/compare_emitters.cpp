// The compare and branch emitters: EQ_ to LT_ (0 or 1 into R), BEQ_ to
// BLT_, BR_, BF_/BT_, BFM_/BTM_, BFMISS_/BTMISS_ and BFOVFL_/BTOVFL_.
// Each sets the integer condition codes of %xcc as for A - B (or a test of
// A) and branches through brlab.
//
// A NaN that is not a missing value compares equal to anything, in the
// inline double comparison as in vvgcmpr.
#include "call_emitters.h"
#include "constants.h"
#include "emit_support.h"
#include "emitters.h"
#include "glue.h"
#include "labels.h"
#include "loads.h"
#include "prolog.h"
#include "register_cache.h"
#include "runtime_strings.h"
#include "util_strings.h"

namespace zyn::codegen {
namespace {

using namespace sparc;

// The address of a double operand into `reg`; a value known now is stored
// into the frame slot first.
void double_address(WgContext *c, int32_t reg, const WgOperand *op, int64_t slot) {
  if (op->access != WGA_CONSTANT) {
    ladr(c, reg, op, 0);
    return;
  }
  lcns_nrt(c, g1.n, op->constant);
  emit_words(c, {mem(Mem::stx, g1, at(sp, slot)), alu(Alu::add, sp, slot, reg_of(reg))});
}

// Condition codes of two doubles. Missing values order below every number
// and among themselves by their pattern (vvgcmpr's rule); an unordered pair
// of numbers reads as equal.
void compare_doubles(WgContext *c) {
  const WgOperand *a = c->pa, *b = c->pb;
  const bool miss_a = may_be_missing(a), miss_b = may_be_missing(b);
  if (miss_a && miss_b) {
    // A known double goes to outgoing slots 0 and 1 for vvgcmpr.
    double_address(c, o0.n, a, kOutgoingSlots);
    double_address(c, o1.n, b, kOutgoingSlots + 8);
    call_routine(c, routine_address(&vvgcmpr));
    rlclr(c, rl_double);
    return;
  }
  const int32_t fa = double_register(c, a);
  const int32_t fb = double_register(c, b);
  uint8_t *missing = nullptr;
  if (miss_a || miss_b) {
    // The operand that may be missing: when it is, it is the lower.
    ldmiss(c, miss_a ? a : b);
    emit_words(c, {alu(Alu::addcc, o0, 1, g0)});
    missing = branch_forward(c, bpcc(Cond::e, Annul::yes, Hint::pn, CC::xcc, 0), alu(Alu::orcc, g0, miss_a ? -1 : 1, g0));
  }
  emit_words(c, {fcmp(fcmpd, 0, freg_of(fa), freg_of(fb)), alu(Alu::orcc, g0, 0, o0),
                 fbpfcc(FCond::g, Annul::yes, Hint::pn, 0, 12), alu(Alu::or_, g0, 1, o0)});
  uint8_t *equal = branch_forward(c, fbpfcc(FCond::ue, Annul::no, Hint::pn, 0, 0), shift(Shift::sll, o0, 1, o0));
  uint8_t *other = branch_forward(c, bpcc(Cond::a, Annul::no, Hint::pt, CC::xcc, 0), alu(Alu::addcc, o0, -1, g0));
  land(c, equal);
  land(c, other);
  if (missing) land(c, missing);
}

void compare_strings(WgContext *c, const Icode *in) {
  if (in->modifiers & WGTRUNC) {
    ladr(c, o0.n, c->pa, 0);
    ladr(c, o1.n, c->pb, 0);
    call_routine(c, routine_address(&vvgcmpst));
  } else {
    // (bytes, length) of each descriptor.
    ldrego(c, o0.n, c->pa, 8);
    ldregs(c, o1.n, c->pa, 2);
    ldrego(c, o2.n, c->pb, 8);
    ldregs(c, o3.n, c->pb, 2);
    call_routine(c, routine_address(&wzstcom));
  }
  rlclr(c, rl_double);
  // The routine's 32-bit answer, widened, sets the codes.
  emit_words(c, {shift(Shift::sra, o0, 0, o0), alu(Alu::orcc, g0, o0, g0)});
}


void compare_integers(WgContext *c, const Icode *in) {
  if ((in->modifiers & WGALIT) && literal_zero(c->pa)) {
    const int32_t rb = int_register(c, c->pb);
    emit_words(c, {alu(Alu::subcc, g0, reg_of(rb), g0)});
    return;
  }
  const int32_t ra = int_register(c, c->pa);
  if (literal_zero(c->pb)) {
    emit_words(c, {alu(Alu::subcc, reg_of(ra), g0, g0)});
    return;
  }
  const int32_t rb = int_register(c, c->pb);
  emit_words(c, {alu(Alu::subcc, reg_of(ra), reg_of(rb), g0)});
}

}  // namespace
}  // namespace zyn::codegen

using namespace zyn::codegen;
using namespace zyn::codegen::sparc;

extern "C" {

void vvgbcond(WgContext *c, Icode *in) {
  const uint32_t op = in->operation;
  const bool relation = op >= EQ_ && op <= LT_;
  const int32_t type = c->pa->type;
  if (type == WG_DOUBLE)
    compare_doubles(c);
  else if (is_string_type(type))
    compare_strings(c, in);
  else
    compare_integers(c, in);
  if (!relation) {
    brlab(c, ccs[op - BEQ_], c->pr);
    return;
  }
  const int32_t t = selr(c, rl_int);
  emit_words(c, {with_disp19(relops[op - EQ_], 12), alu(Alu::orcc, g0, 1, reg_of(t)), alu(Alu::orcc, g0, 0, reg_of(t))});
  streg(c, t, c->pr);
}

void vvgbranch(WgContext *c, Icode *) { brlab(c, Cond::a, c->pr); }

void vvgbft(WgContext *c, Icode *in) {
  testz(c, c->pa);
  brlab(c, in->operation == BF_ ? Cond::e : Cond::ne, c->pr);
}

void vvgbrmask(WgContext *c, Icode *in) {
  const int32_t r = int_register(c, c->pa);
  int64_t mask = 0;
  if (small_literal(c->pb, &mask)) {
    emit_words(c, {alu(Alu::andcc, reg_of(r), mask, g0)});
  } else {
    const int32_t rb = int_register(c, c->pb);
    emit_words(c, {alu(Alu::andcc, reg_of(r), reg_of(rb), g0)});
  }
  brlab(c, in->operation == BFM_ ? Cond::e : Cond::ne, c->pr);
}

void vvgbmiss(WgContext *c, Icode *in) {
  ldmiss(c, c->pa);
  emit_words(c, {alu(Alu::addcc, o0, 1, g0)});
  brlab(c, in->operation == BTMISS_ ? Cond::e : Cond::ne, c->pr);
}

void vvgbovfl(WgContext *c, Icode *in) {
  const bool taken_on_overflow = in->operation == BTOVFL_;
  Cond k;
  if (lastopcode == kOverflowByZ)
    k = taken_on_overflow ? Cond::ne : Cond::e;
  else
    k = taken_on_overflow ? Cond::vs : Cond::vc;
  brlab(c, k, c->pr);
}

}  // extern "C"

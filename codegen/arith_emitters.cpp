// The arithmetic and logic emitters: NEG_, ADD_ to DIV_, MOD_, SUM_,
// PTRDIF_, ANDB_/ORB_/XORB_, AND_/OR_, NOT_, MISS_, MAX_ and MIN_.
// Integers are worked on in 64-bit registers (int and short sign-extended);
// a tested operation (the next instruction is BFOVFL_ or BTOVFL_) leaves
// the overflow indication that lastopcode names.
#include "constants.h"
#include "emit_support.h"
#include "emitters.h"
#include "loads.h"
#include "prolog.h"
#include "register_cache.h"
#include "runtime_strings.h"

namespace zyn::codegen {
namespace {

using namespace sparc;

// B as an immediate when it is a small literal, else in a cached register
// (locked; *reg set, else -1).
Word alu_with_b(WgContext *c, Alu op, R ra, const WgOperand *b, R rd, int32_t *reg) {
  int64_t v = 0;
  *reg = -1;
  if (small_literal(b, &v)) return alu(op, ra, v, rd);
  *reg = int_register(c, b);
  return alu(op, ra, reg_of(*reg), rd);
}

// In-place integer operation of A and B into R (ADD_, SUB_, ANDB_, ...).
void integer_in_place(WgContext *c, Alu op, int64_t opcode) {
  const int32_t r = writable_register(c, c->pa);
  int32_t rb = -1;
  emit_words(c, {alu_with_b(c, op, reg_of(r), c->pb, reg_of(r), &rb)});
  forget(c, r);
  streg(c, r, c->pr);
  if (opcode != 0) {
    lastopcode = opcode;
    if (overflow_tested(c)) range_check(c, c->current.type, r);
  }
}

Mem store_for(int32_t type) {
  switch (type) {
    case WG_INT: return Mem::stw;
    case WG_SHORT: return Mem::sth;
    case WG_BYTE: return Mem::stb;
    default: return Mem::stx;
  }
}

// The double operation of ADD_ to DIV_.
void double_operation(WgContext *c, const FpOp &op) {
  if ((c->open_flags & WGEXCP)) emit_resume_setx(c);
  missex_both(c, c->pa, c->pb);
  const int32_t fa = double_register(c, c->pa);
  const int32_t fb = double_register(c, c->pb);
  emit_words(c, {fpop(op, freg_of(fa), freg_of(fb), F{0})});
  forget(c, 0);
  stfreg(c, 0, c->pr);
}

// MUL_ by the literal 8. Tested, the product is checked by shifting it
// back, so an overflow in any of the three doublings is seen (Z form).
void multiply_by_eight(WgContext *c, bool tested) {
  const int32_t r = writable_register(c, c->pa);
  const R rr = reg_of(r);
  if (tested && c->current.type == WG_LONG) {
    emit_words(c, {shift(Shift::sllx, rr, 3, o0), shift(Shift::srax, o0, 3, g1), alu(Alu::subcc, g1, rr, g0),
                   alu(Alu::or_, g0, o0, rr)});
    lastopcode = kOverflowByZ;
  } else {
    emit_words(c, {alu(Alu::addcc, rr, rr, rr), alu(Alu::addcc, rr, rr, rr), alu(Alu::addcc, rr, rr, rr)});
    lastopcode = 26;
  }
  forget(c, r);
  streg(c, r, c->pr);
  if (tested) range_check(c, c->current.type, r);
}

// The other MUL_: mulx, and for a tested long the product divided back by
// B; -2^63 x -1 (which divides back to itself) is caught apart.
void multiply(WgContext *c, bool tested) {
  value_into(c, o3.n, c->pa);
  value_into(c, o1.n, c->pb);
  emit_words(c, {alu(Alu::subcc, g0, g0, g0), alu(Alu::mulx, o3, o1, o0)});
  streg(c, o0.n, c->pr);
  lastopcode = kOverflowByZ;
  if (!tested) return;
  if (c->current.type == WG_LONG) {
    emit_words(c, {alu(Alu::subcc, o1, g0, g0)});
    uint8_t *zero = branch_forward(c, bpcc(Cond::e, Annul::no, Hint::pn, CC::xcc, 0), nop());
    emit_words(c, {alu(Alu::sdivx, o0, o1, g1), alu(Alu::subcc, g1, o3, g0)});
    uint8_t *differs = branch_forward(c, bpcc(Cond::ne, Annul::no, Hint::pn, CC::xcc, 0), nop());
    // Divided back to A: an overflow only when B is -1 and the product is
    // -2^63 (%l0 holds that constant).
    emit_words(c, {alu(Alu::xor_, o0, l0, g1), alu(Alu::add, o1, 1, o2), alu(Alu::orcc, g1, o2, g0)});
    uint8_t *fine = branch_forward(c, bpcc(Cond::ne, Annul::yes, Hint::pn, CC::xcc, 0), alu(Alu::orcc, g0, g0, g0));
    emit_words(c, {alu(Alu::orcc, g0, 1, g0)});
    land(c, zero);
    land(c, differs);
    land(c, fine);
  } else {
    range_check(c, c->current.type, o0.n);
  }
}

// V set exactly for -2^63 / -1 (A in %o0, B in %o1): the only quotient of
// 64-bit operands that does not fit.
void division_overflow(WgContext *c) {
  emit_words(c, {alu(Alu::subcc, o1, -1, g0)});
  branch_forward(c, bpcc(Cond::ne, Annul::yes, Hint::pt, CC::xcc, 12), alu(Alu::orcc, g0, g0, g0));
  emit_words(c, {alu(Alu::subcc, g0, o0, g0)});
}

void divide(WgContext *c, bool tested) {
  value_into(c, o0.n, c->pa);
  value_into(c, o1.n, c->pb);
  const int32_t type = c->current.type;
  if (tested && type == WG_LONG) division_overflow(c);
  emit_words(c, {alu(Alu::sdivx, o0, o1, o0)});
  streg(c, o0.n, c->pr);
  if (!tested) return;
  if (type == WG_INT || type == WG_SHORT)
    range_check(c, type, o0.n);
  else
    lastopcode = DIV_;
}

// Where R's value is written through %o2 by MAX_ and MIN_.
void address_of_result(WgContext *c) { ladr(c, o2.n, c->pr, 0); }

void integer_minmax(WgContext *c, bool max) {
  const int32_t ra = int_register(c, c->pa);
  const int32_t rb = int_register(c, c->pb);
  address_of_result(c);
  const Mem st = store_for(c->pr->type);
  emit_words(c, {alu(Alu::subcc, reg_of(ra), reg_of(rb), g0),
                 bpcc(max ? Cond::ge : Cond::l, Annul::yes, Hint::pn, CC::xcc, 12), mem(st, reg_of(ra), at(o2)),
                 mem(st, reg_of(rb), at(o2))});
}

// The top 32-bit word of a double operand into `reg`, recording nothing.
void top_word(WgContext *c, int32_t reg, const WgOperand *op) {
  ++c->no_record;
  if (op->access == WGA_CONSTANT) {
    lcns_nrt(c, reg, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(op->constant >> 32))));
  } else {
    WgOperand word = *op;
    word.type = WG_INT;
    value_into(c, reg, &word);
  }
  --c->no_record;
}

void double_minmax(WgContext *c, bool max) {
  const WgOperand *a = c->pa, *b = c->pb;
  const int32_t fa = double_register(c, a);
  const int32_t fb = double_register(c, b);
  emit_words(c, {fcmp(fcmpd, 0, freg_of(fa), freg_of(fb))});
  address_of_result(c);
  const Word store_a = fmem(FMem::stdf, freg_of(fa), at(o2));
  const Word store_b = fmem(FMem::stdf, freg_of(fb), at(o2));
  const bool miss_a = may_be_missing(a), miss_b = may_be_missing(b);
  uint8_t *unordered = nullptr;
  uint8_t *one_missing = nullptr;
  if (miss_a && miss_b) {
    unordered = branch_forward(c, fbpfcc(FCond::u, Annul::no, Hint::pn, 0, 0), nop());
  } else if (miss_a || miss_b) {
    // MAX_ stores the other operand, MIN_ the missing one.
    const bool store_a_now = max ? miss_b : miss_a;
    one_missing = branch_forward(c, fbpfcc(FCond::u, Annul::yes, Hint::pn, 0, 0), store_a_now ? store_a : store_b);
  }
  uint8_t *chosen = branch_forward(c, fbpfcc(max ? FCond::ge : FCond::le, Annul::yes, Hint::pn, 0, 0), store_a);
  uint8_t *other = branch_forward(c, bpcc(Cond::a, Annul::no, Hint::pt, CC::xcc, 0), store_b);
  uint8_t *done_missing[3] = {};
  if (unordered) {
    land(c, unordered);
    top_word(c, o0.n, a);
    top_word(c, o1.n, b);
    emit_words(c, {shift(Shift::sra, o0, 16, g1), alu(Alu::addcc, g1, 1, g0)});
    done_missing[0] = branch_forward(c, bpcc(Cond::ne, Annul::yes, Hint::pn, CC::xcc, 0), max ? store_a : store_b);
    emit_words(c, {shift(Shift::sra, o1, 16, g1), alu(Alu::addcc, g1, 1, g0)});
    done_missing[1] = branch_forward(c, bpcc(Cond::ne, Annul::yes, Hint::pn, CC::xcc, 0), max ? store_b : store_a);
    // Both missing: the greater pattern is the lower value.
    emit_words(c, {alu(Alu::subcc, o0, o1, g0), bpcc(max ? Cond::leu : Cond::gu, Annul::yes, Hint::pn, CC::xcc, 12),
                   store_a, store_b});
  }
  for (uint8_t *b_at : {one_missing, chosen, other, done_missing[0], done_missing[1]})
    if (b_at) land(c, b_at);
}

void string_minmax(WgContext *c, bool max) {
  ladr(c, o0.n, c->pa, 0);
  ladr(c, o1.n, c->pb, 0);
  ladr(c, o2.n, c->pr, 0);
  const bool fixed = c->pr->flags & WGO_FIXED;
  void (*routine)(const WgString *, const WgString *, WgString *) =
      fixed ? (max ? &vvgmaxf : &vvgminf) : (max ? &vvgmaxv : &vvgminv);
  call_routine(c, routine_address(routine));
  rlclr(c, rl_double);
}

// The 0-or-1 result t of AND_, OR_ and NOT_ (t from selr) into R.
void store_truth(WgContext *c, int32_t t) { streg(c, t, c->pr); }

}  // namespace
}  // namespace zyn::codegen

using namespace zyn::codegen;
using namespace zyn::codegen::sparc;

extern "C" {

void vvgneg(WgContext *c, Icode *in) {
  const WgOperand *a = c->pa;
  if (a->type == WG_DOUBLE) {
    missex(c, a);
    ldfreg(c, 0, a);
    emit_words(c, {fpop(fnegs, F{0}, F{0})});
    forget(c, 0);
    stfreg(c, 0, c->pr);
    return;
  }
  const bool tested = overflow_tested(c);
  const int32_t r = writable_register(c, a);
  emit_words(c, {alu(tested ? Alu::subcc : Alu::sub, g0, reg_of(r), reg_of(r))});
  forget(c, r);
  streg(c, r, c->pr);
  if (tested && (in->type == WG_INT || in->type == WG_SHORT))
    range_check(c, in->type, r);
  else
    lastopcode = NEG_;
}

void vvgoper(WgContext *c, Icode *in) {
  const uint32_t op = in->operation;
  const bool tested = overflow_tested(c);
  if (c->pa->type == WG_DOUBLE) {
    static constexpr const FpOp *kDouble[] = {&faddd, &fsubd, &fmuld, &fdivd};
    double_operation(c, *kDouble[op - ADD_]);
    return;
  }
  int64_t literal = 0;
  switch (op) {
    case MUL_:
      if (small_literal(c->pb, &literal) && literal == 8)
        multiply_by_eight(c, tested);
      else
        multiply(c, tested);
      return;
    case DIV_:
      divide(c, tested);
      return;
    default: {
      const bool flags = tested && in->type != WG_SHORT;
      const Alu alu_op = op == ADD_ ? (flags ? Alu::addcc : Alu::add) : (flags ? Alu::subcc : Alu::sub);
      integer_in_place(c, alu_op, op);
    }
  }
}

void vvgmod(WgContext *c, Icode *in) {
  value_into(c, o1.n, c->pa);
  value_into(c, o3.n, c->pb);
  emit_words(c, {alu(Alu::sdivx, o1, o3, o0), alu(Alu::mulx, o0, o3, o0), alu(Alu::sub, o1, o0, o0)});
  streg(c, o0.n, c->pr);
  if (!overflow_tested(c)) return;
  if (in->type == WG_INT || in->type == WG_SHORT) {
    range_check(c, in->type, o0.n);
  } else {
    // A remainder always fits: no overflow.
    emit_words(c, {alu(Alu::orcc, g0, g0, g0)});
    lastopcode = kOverflowByZ;
  }
}

void vvgsum(WgContext *c, Icode *) {
  const WgOperand *a = c->pa, *b = c->pb;
  if ((c->open_flags & WGEXCP)) emit_resume_setx(c);
  const int32_t fa = double_register(c, a);
  const int32_t fb = double_register(c, b);
  const bool miss_a = may_be_missing(a), miss_b = may_be_missing(b);
  const F f0{0};
  if (!(miss_a && miss_b)) {
    // A missing operand counts as -0.0 (the context's double-zero word).
    const WgOperand *x = miss_a ? a : (miss_b ? b : nullptr);
    if (x) {
      const int32_t fx = x == a ? fa : fb;
      ldmiss(c, x);
      emit_words(c, {alu(Alu::addcc, o0, 1, g0), bpcc(Cond::e, Annul::yes, Hint::pn, CC::xcc, 8),
                     fmem(FMem::lddf, freg_of(fx), at(l1, WGC_DOUBLE_ZERO))});
      forget(c, fx);
    }
    emit_words(c, {fpop(faddd, freg_of(fa), freg_of(fb), f0)});
  } else {
    ldmiss(c, a);
    emit_words(c, {alu(Alu::addcc, o0, 1, g0)});
    ldmiss(c, b);
    uint8_t *a_present = branch_forward(c, bpcc(Cond::ne, Annul::no, Hint::pn, CC::xcc, 0), alu(Alu::addcc, o0, 1, g0));
    // A is missing: B when B is not, else the ordinary missing value.
    uint8_t *to_b = nullptr;
    if (fb != 0) {
      emit_words(c, {fpop(fmovs, freg_of(fb), f0)});
      to_b = branch_forward(c, bpcc(Cond::ne, Annul::yes, Hint::pn, CC::xcc, 0), fpop(fmovs, freg_of(fb + 1), F{1}));
    } else {
      to_b = branch_forward(c, bpcc(Cond::ne, Annul::yes, Hint::pn, CC::xcc, 0), nop());
    }
    lcns_nrt(c, o0.n, routine_address(&hg_macmiss));
    uint8_t *both = branch_forward(c, bpcc(Cond::a, Annul::no, Hint::pt, CC::xcc, 0), fmem(FMem::lddf, f0, at(o0)));
    land(c, a_present);
    uint8_t *sum = branch_forward(c, bpcc(Cond::ne, Annul::yes, Hint::pn, CC::xcc, 0), fpop(faddd, freg_of(fa), freg_of(fb), f0));
    if (fa != 0) emit_words(c, {fpop(fmovs, freg_of(fa), f0), fpop(fmovs, freg_of(fa + 1), F{1})});
    land(c, to_b);
    land(c, both);
    land(c, sum);
  }
  forget(c, 0);
  stfreg(c, 0, c->pr);
}

void vvgptrdif(WgContext *c, Icode *) {
  const int32_t ra = writable_register(c, c->pa);
  const int32_t rb = int_register(c, c->pb);
  emit_words(c, {alu(Alu::sub, reg_of(ra), reg_of(rb), reg_of(ra))});
  forget(c, ra);
  streg(c, ra, c->pr);
}

void vvgbitop(WgContext *c, Icode *in) {
  const Alu op = in->operation == ANDB_ ? Alu::and_ : in->operation == ORB_ ? Alu::or_ : Alu::xor_;
  integer_in_place(c, op, 0);
}

void vvgandor(WgContext *c, Icode *in) {
  const bool is_and = in->operation == AND_;
  const int32_t t = selr(c, rl_int);
  const R rt = reg_of(t);
  if (!is_and && c->pa->type != WG_DOUBLE) {
    const int32_t ra = int_register(c, c->pa);
    const int32_t rb = int_register(c, c->pb);
    emit_words(c, {alu(Alu::orcc, reg_of(ra), reg_of(rb), g0), bpcc(Cond::ne, Annul::yes, Hint::pn, CC::xcc, 12),
                   alu(Alu::or_, g0, 1, rt), alu(Alu::or_, g0, 0, rt)});
    store_truth(c, t);
    return;
  }
  testz(c, c->pa);
  uint8_t *decided = branch_forward(c, bpcc(is_and ? Cond::e : Cond::ne, Annul::no, Hint::pn, CC::xcc, 0),
                                    alu(Alu::or_, g0, is_and ? 0 : 1, rt));
  testz(c, c->pb);
  emit_words(c, {bpcc(is_and ? Cond::e : Cond::ne, Annul::yes, Hint::pn, CC::xcc, 12),
                 alu(Alu::or_, g0, is_and ? 0 : 1, rt), alu(Alu::or_, g0, is_and ? 1 : 0, rt)});
  land(c, decided);
  // B was loaded on one path only.
  rlclr(c, rl_all);
  store_truth(c, t);
}

void vvgnot(WgContext *c, Icode *) {
  const int32_t t = selr(c, rl_int);
  testz(c, c->pa);
  emit_words(c, {bpcc(Cond::e, Annul::yes, Hint::pn, CC::xcc, 12), alu(Alu::or_, g0, 1, reg_of(t)),
                 alu(Alu::or_, g0, 0, reg_of(t))});
  store_truth(c, t);
}

void vvgmiss(WgContext *c, Icode *) {
  ldmiss(c, c->pa);
  const int32_t t = selr(c, rl_int);
  // The carry out of 32 bits is set exactly when %o0 is -1.
  emit_words(c, {alu(Alu::addcc, o0, 1, g0), alu(Alu::addc, g0, g0, reg_of(t))});
  store_truth(c, t);
}

void vvgminmax(WgContext *c, Icode *in) {
  const bool max = in->operation == MAX_;
  const int32_t type = c->pa->type;
  // Pointers compare as the 64-bit integers they are.
  if (is_string_type(type))
    string_minmax(c, max);
  else if (type == WG_DOUBLE)
    double_minmax(c, max);
  else
    integer_minmax(c, max);
  delalias(c, c->pr);
}

}  // extern "C"

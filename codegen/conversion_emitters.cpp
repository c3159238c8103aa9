// The conversion emitters: CVB_, CVS_, CVI_, CVL_ and CVD_ between the
// integer widths and double, and TRANS_, which calls the run-time
// translation its operands' representation words choose.
#include "emit_support.h"
#include "emitters.h"
#include "glue.h"
#include "loads.h"
#include "prolog.h"
#include "register_cache.h"
#include "rc_codegen.h"
#include "runtime_translations.h"

namespace zyn::codegen {
namespace {

using namespace sparc;

// What a tested conversion to double's neighbours leaves: the V flag of
// %xcc set by the range-checked glue.
constexpr int64_t kOverflowByV = 22;

// An integer A stored into a narrower or equal R. The register keeps A's
// whole value, so it is not taken to hold R afterwards (R may be cut).
// Tested, it leaves the range check of `check_type` (int or short), or for
// a widening the indication "no overflow", so that the overflow branch that
// follows never tests a stale one.
void integer_store(WgContext *c, bool tested, int32_t check_type) {
  const int32_t r = int_register(c, c->pa);
  streg(c, r, c->pr);
  forget(c, r);
  if (!tested) return;
  if (check_type == WG_INT || check_type == WG_SHORT) {
    range_check(c, check_type, r);
  } else {
    emit_words(c, {alu(Alu::orcc, g0, g0, g0)});
    lastopcode = kOverflowByZ;
  }
}

// The address of a double operand in %o0: its storage, or, for a value held
// only in a register or known now, its copy in the context's conversion word.
void double_address(WgContext *c, const WgOperand *a) {
  if (a->access == WGA_ABSOLUTE || a->access == WGA_BASED || a->access == WGA_INDIRECT) {
    ladr(c, o0.n, a, 0);
    return;
  }
  const int32_t fa = double_register(c, a);
  emit_words(c, {fmem(FMem::stdf, freg_of(fa), at(l1, WGC_CONVERSION)), alu(Alu::add, l1, WGC_CONVERSION, o0)});
  unlock(c, fa);
  forget(c, o0.n);
}

// CVI_ (`wide` false) and CVL_ (`wide` true).
void to_integer(WgContext *c, bool wide) {
  const bool tested = overflow_tested(c);
  if (c->pa->type != WG_DOUBLE) {
    integer_store(c, tested, wide ? WG_LONG : WG_INT);
    return;
  }
  if (tested) {
    double_address(c, c->pa);
    call_routine(c, routine_address(wide ? vvgcvlr : vvgcvir));
    forget(c, o0.n);
    rlclr(c, rl_double);
    lastopcode = kOverflowByV;
  } else {
    const int32_t fa = double_register(c, c->pa);
    emit_words(c, {fpop(wide ? fdtox : fdtoi, freg_of(fa), F{6})});
    unlock(c, fa);
  }
  stf6_integer(c, c->pr, wide);
}

// TRANS_'s routine, by the instruction's type, its modifiers and the
// representation words of source (s) and target (t).
uint64_t translation(int32_t type, bool is_unsigned, uint64_t s, uint64_t t) {
  if (type == WG_DOUBLE) {
    if (s & kReprHost) {
      if (t & kReprTransport) return routine_address(vvgctdbl);
      if (t & kReprIbm) return routine_address(vvgcidbl);
      if (t & kReprVax) return routine_address(vvgcvdbl);
      if (t & kReprPc) return routine_address(vvgcvpc);
      if (t & kReprSwapped) return routine_address(vvgcvbs);
      return routine_address(vmgmvdbl);
    }
    if (s & kReprTransport) return routine_address(vvgrtdbl);
    if (s & kReprIbm) return routine_address(vvgridbl);
    if (s & kReprVax) return routine_address(vvgrvdbl);
    if (s & kReprPc) return routine_address(vvgrvpc);
    if (s & kReprSwapped) return routine_address(vvgrvbs);
    return routine_address(vmgmvdbl);
  }
  if (type == WG_INT) {
    if ((s & kReprHost) && (t & kReprSwapped)) return routine_address(is_unsigned ? vvgsctinu : vvgsctint);
    if (!(s & kReprHost) && (s & kReprSwapped)) return routine_address(is_unsigned ? vvgsrtinu : vvgsrtint);
    return routine_address(is_unsigned ? vvgnbinu : vvgnbint);
  }
  return routine_address(vvgtxxltr);
}

// A queued operand's representation word: its B literal.
uint64_t representation(const WgOperand &b) { return b.access == WGA_CONSTANT ? b.constant : 0; }

}  // namespace
}  // namespace zyn::codegen

using namespace zyn::codegen;
using namespace zyn::codegen::sparc;

extern "C" {

void vvgcvb(WgContext *c, Icode *) { integer_store(c, false, WG_BYTE); }

void vvgcvs(WgContext *c, Icode *) { integer_store(c, overflow_tested(c), WG_SHORT); }

void vvgcvi(WgContext *c, Icode *) { to_integer(c, false); }

void vvgcvl(WgContext *c, Icode *) { to_integer(c, true); }

void vvgcvd(WgContext *c, Icode *) {
  const int32_t fd = selr(c, rl_double);
  if (c->pa->type == WG_LONG)
    ldfreg_long(c, fd, c->pa);
  else
    ldfreg_int(c, fd, c->pa);
  stfreg(c, fd, c->pr);
}

void vvgtrans(WgContext *c, Icode *in) {
  if (c->queued < 2) {
    c->failure = RC_CG_OPERAND;
    return;
  }
  const WgQueuedOperands &source = c->queue[0], &target = c->queue[1];
  value_into(c, o0.n, &source.a);
  value_into(c, o1.n, &source.r);
  value_into(c, o2.n, &target.a);
  value_into(c, o3.n, &target.r);
  const int32_t type = c->current.type;
  const bool characters = type != WG_DOUBLE && type != WG_INT;
  if (characters) value_into(c, o4.n, c->pa);
  call_routine(c, translation(type, (in->modifiers & WGUNSIGNED) != 0, representation(source.b),
                              representation(target.b)));
  rlclr(c, rl_double);
  for (R o : {o0, o1, o2, o3, o4, o7}) forget(c, o.n);
  if (c->pr->flags & WGO_ALWAYS) streg(c, characters ? g0.n : o0.n, c->pr);
  forget_all_but_literals(c);
}

}  // extern "C"

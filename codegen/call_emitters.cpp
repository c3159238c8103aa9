// The emitters that move control out of straight-line code: PARM_ and
// FUNC_ (calls with the platform's calling convention), LINK_, RET_ and
// RESET_ (subroutines on the link stack), TERM_ (the end of a run), and
// OPID_ and STMTID_ (statement boundaries).
#include "call_emitters.h"

#include "constants.h"
#include "emit_support.h"
#include "emitters.h"
#include "glue.h"
#include "labels.h"
#include "loads.h"
#include "prolog.h"
#include "rc_codegen.h"
#include "register_cache.h"
#include "sparc/encoder.h"

namespace zyn::codegen {
namespace {

using namespace sparc;

bool a_present(const Icode *in) { return (in->modifiers & WGALIT) || in->a != 0; }
bool r_present(const Icode *in) { return (in->modifiers & WGRLIT) || in->r != 0; }

}  // namespace

int32_t frame_for_parameters(int32_t count) { return -(kFrameBase + 8 * ((count + 1) & ~1)); }

}  // namespace zyn::codegen

using namespace zyn::codegen;
using namespace zyn::codegen::sparc;

extern "C" {

void vvgparm(WgContext *c, Icode *in) {
  const int32_t n = c->parameter_count;
  const WgOperand *r = c->pr;
  const bool by_address = in->modifiers & WGRADDR;
  if (!fits_simm13(kOutgoingSlots + 8 * int64_t{n})) {
    c->failure = RC_CG_OPERAND;
    return;
  }
  const Address slot = at(sp, kOutgoingSlots + 8 * n);
  if (r->type == WG_DOUBLE && !by_address) {
    if (n <= kDoubleRegisterParameters - 1) {
      const int32_t got = ldfreg(c, 2 * n, r);
      if (got != 2 * n) emit_words(c, {fpop(fmovd, F{static_cast<uint8_t>(got)}, F{static_cast<uint8_t>(2 * n)})});
    } else {
      value_into(c, i4.n, r);
      emit_words(c, {mem(Mem::stx, i4, slot)});
    }
  } else {
    const int32_t reg = n < kRegisterParameters ? o0.n + n : i5.n;
    if (is_string_type(r->type)) {
      if (in->modifiers & WGNODESC)
        ldrego(c, reg, r, 8);
      else
        ladr(c, reg, r, 0);
    } else {
      value_into(c, reg, r);
    }
    if (n >= kRegisterParameters) emit_words(c, {mem(Mem::stx, i5, slot)});
  }
  ++c->parameter_count;
}

void vvgfunc(WgContext *c, Icode *in) {
  const WgOperand *a = c->pa;
  if (a->access == WGA_CONSTANT) {
    lcns_nrt(c, g1.n, a->constant);
    emit_words(c, {jmpl(g1, 0, o7)});
  } else {
    const int32_t r = int_register(c, a);
    emit_words(c, {jmpl(reg_of(r), 0, o7)});
  }
  emit_words(c, {(c->open_flags & WGEXCP) ? mem(Mem::stx, o7, at(l1, WGC_RESUME_PC)) : Word{nop()}});
  const int32_t frame = frame_for_parameters(c->parameter_count);
  if (frame < c->frame_size) c->frame_size = frame;
  c->parameter_count = 0;
  forget_all_but_literals(c);
  if (!r_present(in)) return;
  if (c->pr->type == WG_DOUBLE)
    stfreg(c, 0, c->pr);
  else
    streg(c, o0.n, c->pr);
}

void vvglink(WgContext *c, Icode *) {
  // The label word is loaded at run time: checked as every branch's is,
  // and the label must be defined by the end of the stream.
  if (uint64_t *w = label_word(c, c->pr))
    note_label_reference(w);
  else if (c->failure)
    return;
  value_into(c, i5.n, c->pr);
  call_routine(c, routine_address(&vgrlink));
  rlclr(c, rl_double);
}

void vvgret(WgContext *c, Icode *) {
  emit_words(c, {mem(Mem::ldx, o0, at(l1, WGC_LINK_POINTER)), mem(Mem::ldx, o1, at(l1, WGC_LINK_DEPTH))});
  // With no link open the run ends with a code instead of jumping through
  // whatever lies below the stack's base.
  uint8_t *check = c->next_code;
  emit_words(c, {alu(Alu::orcc, o1, g0, g0), bpcc(Cond::g, Annul::no, Hint::pt, CC::xcc, 0),
                 alu(Alu::sub, o0, 16, o0)});
  check += 4;
  ++c->no_record;
  emit_words(c, {alu(Alu::or_, g0, l1, o0)});
  lcns_nrt(c, o1.n, static_cast<uint32_t>(RC_CG_NO_OPEN_LINK));
  call_routine(c, routine_address(&hghstop));
  --c->no_record;
  if (c->next_code + 4 <= c->buffer.end) patch_disp19(check, c->next_code);
  emit_words(c, {alu(Alu::sub, o1, 1, o1), mem(Mem::ldx, o2, at(o0, 0)), mem(Mem::stx, o1, at(l1, WGC_LINK_DEPTH)),
                 jmpl(o2, 8, g0), mem(Mem::stx, o0, at(l1, WGC_LINK_POINTER))});
}

void vvgreset(WgContext *c, Icode *) {
  emit_words(c, {alu(Alu::or_, g0, l1, o0)});
  call_routine(c, routine_address(&vvgresetr));
  rlclr(c, rl_double);
  brlab(c, Cond::a, c->pr);
}

void vvgterm(WgContext *c, Icode *in) {
  uint8_t *skip = nullptr;
  if (a_present(in)) {
    if (c->pa->access == WGA_CONSTANT) {
      if (c->pa->constant == 0) return;
    } else {
      testz(c, c->pa);
      skip = c->next_code;
      emit_words(c, {bpcc(Cond::e, Annul::no, Hint::pn, CC::xcc, 0), nop()});
    }
  }
  if (c->open_flags & WGXLINK) {
    value_into(c, o1.n, r_present(in) ? c->pr : nullptr);
    emit_words(c, {alu(Alu::or_, g0, l1, o0)});
    call_routine(c, routine_address(&hghstop));
    rlclr(c, rl_double);
  } else {
    const bool loaded = value_into(c, i0.n, r_present(in) ? c->pr : nullptr);
    const int64_t distance = c->stop_address - c->next_code;
    if (-distance + 16 <= (int64_t{1} << 20)) {
      // The load of %i0 goes into the delay slot of the branch to the stop
      // code; with nothing loaded the slot holds a nop.
      Word last = nop();
      if (loaded) {
        c->next_code -= 4;
        last = Word{get_word(c->next_code)};
      }
      emit_words(c, {bpcc(Cond::a, Annul::no, Hint::pt, CC::xcc, c->stop_address - c->next_code), last});
    } else {
      lcns_nrt(c, g1.n, reinterpret_cast<uintptr_t>(c->stop_address));
      emit_words(c, {jmpl(g1, 0, g0), nop()});
    }
  }
  if (skip && c->next_code + 4 <= c->buffer.end) patch_disp19(skip, c->next_code);
}

void vvgopid(WgContext *c, Icode *) {
  const uint64_t id = c->pr->constant;
  if (c->statement_count < c->statement_capacity && c->statements)
    c->statements[c->statement_count++] = WgStatement{reinterpret_cast<uintptr_t>(c->next_code), id};
  c->statement_id = static_cast<int64_t>(id);
}

}  // extern "C"

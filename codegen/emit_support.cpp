// Pieces the emitters share: missing-value tests, range checks, registers
// of the cache, forward branches and routine calls.
#include "emit_support.h"

#include "constants.h"
#include "loads.h"
#include "prolog.h"
#include "rc_codegen.h"
#include "register_cache.h"
#include "streams.h"
#include "util_services.h"

extern "C" {
int64_t lastopcode = 0;
const uint64_t hg_macmiss = kOrdinaryMissingBits;
}

namespace zyn::codegen {

using namespace sparc;

bool overflow_tested(const WgContext *c) {
  const uint32_t next = c->lookahead && c->lookahead != &c->current ? c->lookahead->operation : NOP_;
  return next == BFOVFL_ || next == BTOVFL_;
}

bool small_literal(const WgOperand *op, int64_t *value) {
  if (!op || op->access != WGA_CONSTANT || op->type == WG_DOUBLE) return false;
  const auto v = static_cast<int64_t>(op->constant);
  if (v < -4095 || v > 4095) return false;
  *value = v;
  return true;
}

bool may_be_missing(const WgOperand *op) {
  if (op->flags & WGO_NO_MISSING) return false;
  return !(op->access == WGA_CONSTANT && (op->constant >> 48) != 0xFFFF);
}

int32_t writable_register(WgContext *c, const WgOperand *op) {
  const int32_t r = int_register(c, op);
  if (op->access != WGA_REGISTER) return r;
  const int32_t t = selr(c, rl_int);
  emit_words(c, {alu(Alu::or_, g0, reg_of(r), reg_of(t))});
  return t;
}

bool value_into(WgContext *c, int32_t reg, const WgOperand *op) {
  const uint8_t *before = c->next_code;
  if (!op) {
    emit_words(c, {alu(Alu::or_, g0, g0, reg_of(reg))});
    return true;
  }
  const int32_t got = ldreg(c, reg, op);
  if (got != reg) emit_words(c, {alu(Alu::or_, g0, reg_of(got), reg_of(reg))});
  return c->next_code != before;
}

namespace {

// A stream opened without missing-value handling has no missing-value code
// of its own: its first missing-value test writes, once, a stop with
// RC_CG_MISSING_NO_CODE (jumped over by the straight-line code), so that
// such a stream ends with a defined code instead of whatever %i0 held.
void ensure_missing_stop(WgContext *c) {
  if (c->missing_code != c->stop_address || (c->open_flags & (WGEXCP | WGMISS))) return;
  const uint32_t code = static_cast<uint32_t>(RC_CG_MISSING_NO_CODE);
  uint8_t *over = branch_forward(c, bpcc(Cond::a, Annul::yes, Hint::pt, CC::xcc, 0), std::nullopt);
  uint8_t *stop = c->next_code;
  if (!emit_words(c, {sethi_hi(code, i0),
                      bpcc(Cond::a, Annul::no, Hint::pt, CC::xcc, c->stop_address - (c->next_code + 4)),
                      alu(Alu::or_, i0, static_cast<int64_t>(code & 0x3FF), i0)}))
    return;
  land(c, over);
  c->missing_code = stop;
}

// The test itself, with %o4 already holding the statement id.
void missing_test(WgContext *c, const WgOperand *op) {
  emit_resume_setx(c);
  ldmiss(c, op);
  emit_words(c, {alu(Alu::addcc, o0, 1, g0)});
  const int64_t distance = c->missing_code - c->next_code;
  if (fits_displacement(distance, 19) && distance - 16 >= -(int64_t{1} << 20)) {
    emit_words(c, {bpcc(Cond::e, Annul::no, Hint::pn, CC::xcc, distance), nop()});
    return;
  }
  uint8_t *skip = branch_forward(c, bpcc(Cond::ne, Annul::no, Hint::pn, CC::xcc, 0), nop());
  lcns_nrt(c, g1.n, reinterpret_cast<uintptr_t>(c->missing_code));
  emit_words(c, {jmpl(g1, 0, g0), nop()});
  land(c, skip);
}

// The missing-value code is ready and %o4 holds the statement id.
void start_missing_tests(WgContext *c) {
  ensure_missing_stop(c);
  lcns_nrt(c, o4.n, static_cast<uint64_t>(c->statement_id));
}

void range_check_between(WgContext *c, int32_t reg, int64_t low) {
  lcns_nrt(c, g1.n, static_cast<uint64_t>(low));
  const R r = reg_of(reg);
  emit_words(c, {alu(Alu::subcc, r, g1, g0)});
  uint8_t *below = branch_forward(c, bpcc(Cond::l, Annul::no, Hint::pn, CC::xcc, 0), alu(Alu::xnor, g1, g0, g1));
  emit_words(c, {alu(Alu::subcc, r, g1, g0)});
  uint8_t *inside =
      branch_forward(c, bpcc(Cond::le, Annul::yes, Hint::pn, CC::xcc, 0), alu(Alu::orcc, g0, g0, g0));
  land(c, below);
  land(c, inside);
  lastopcode = kOverflowByZ;
}

}  // namespace

void missex(WgContext *c, const WgOperand *op) {
  if (!may_be_missing(op)) return;
  start_missing_tests(c);
  missing_test(c, op);
}

void missex_both(WgContext *c, const WgOperand *a, const WgOperand *b) {
  const bool test_a = may_be_missing(a), test_b = may_be_missing(b);
  if (!test_a && !test_b) return;
  start_missing_tests(c);
  if (test_a) missing_test(c, a);
  if (test_b) missing_test(c, b);
}

void handle_int_overflow(WgContext *c, int32_t reg) { range_check_between(c, reg, -2147483648LL); }
void handle_short_overflow(WgContext *c, int32_t reg) { range_check_between(c, reg, -32768); }

void range_check(WgContext *c, int32_t type, int32_t reg) {
  if (type == WG_INT) handle_int_overflow(c, reg);
  else if (type == WG_SHORT) handle_short_overflow(c, reg);
}

uint8_t *branch_forward(WgContext *c, Word branch, Word delay) {
  uint8_t *at = c->next_code;
  if (delay)
    emit_words(c, {branch, delay});
  else
    emit_words(c, {branch});
  return at;
}

void land(WgContext *c, uint8_t *at) {
  // A branch the full buffer refused is not there to patch.
  if (at + 4 <= c->next_code) patch_disp19(at, c->next_code);
}

void call_routine(WgContext *c, uint64_t address) {
  lcns_nrt(c, g1.n, address);
  emit_words(c, {jmpl(g1, 0, o7), nop()});
}

}  // namespace zyn::codegen

// The register cache: matching, choosing, recording and the forgetting
// rules.
#include "register_cache.h"

#include <array>

#include "loads.h"
#include "rc_codegen.h"

namespace {

constexpr std::array<WgRegister, kWgRegisters> make_template() {
  std::array<WgRegister, kWgRegisters> t{};
  for (int r : {1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 28, 29})
    t[static_cast<size_t>(r)].flags = WGR_NEVER_RECORD;
  return t;
}
constexpr std::array<WgRegister, kWgRegisters> kTemplate = make_template();

bool has_descriptor(int32_t reg) { return reg >= 0 && reg < kWgRegisters; }

bool matches(const WgRegister &r, const WgOperand &op) {
  const WgOperand &c = r.content;
  if (!(r.flags & WGR_VALID) || r.lock != 0) return false;
  if (c.address != op.address || c.access != op.access || c.value != op.value) return false;
  return !op.secondary || eqop(op.secondary, c.secondary);
}

bool holds_literal(const WgRegister &r) { return (r.flags & WGR_VALID) && r.content.access == WGA_CONSTANT; }

// Bytes a store or a cached value of the type covers.
uint64_t width_of(const WgOperand &op) {
  return (op.type & (WG_PTR | WG_DOUBLE | WG_LABEL | WG_LONG)) ? 8 : 4;
}

// [a, a + wa) and [b, b + wb) share a byte, addresses taken modulo 2^64.
bool overlap(uint64_t a, uint64_t wa, uint64_t b, uint64_t wb) { return b - a < wa || a - b < wb; }

}  // namespace

extern "C" {

const WgRegister regdesc[kWgRegisters] = {
    kTemplate[0],  kTemplate[1],  kTemplate[2],  kTemplate[3],  kTemplate[4],  kTemplate[5],
    kTemplate[6],  kTemplate[7],  kTemplate[8],  kTemplate[9],  kTemplate[10], kTemplate[11],
    kTemplate[12], kTemplate[13], kTemplate[14], kTemplate[15], kTemplate[16], kTemplate[17],
    kTemplate[18], kTemplate[19], kTemplate[20], kTemplate[21], kTemplate[22], kTemplate[23],
    kTemplate[24], kTemplate[25], kTemplate[26], kTemplate[27], kTemplate[28], kTemplate[29]};

const int32_t rl_int[] = {23, 24, 25, 26, 27, -1};
const int32_t rl_double[] = {0, 2, 4, -1};
const int32_t rl_all[] = {0, 2, 4, 23, 24, 25, 26, 27, -1};

bool eqop(const WgOperand *a, const WgOperand *b) {
  for (; a; a = a->secondary, b = b->secondary)
    if (!b || a->access != b->access || a->value != b->value) return false;
  return true;
}

int32_t fndr(WgContext *c, const int32_t *list, const WgOperand *op) {
  for (const int32_t *r = list; *r >= 0; ++r) {
    WgRegister &reg = c->registers[*r];
    if (!matches(reg, *op)) continue;
    ++reg.lock;
    reg.content.last_use = c->instruction_number;
    return *r;
  }
  return -1;
}

int32_t selr(WgContext *c, const int32_t *list) {
  int32_t chosen = -1;
  for (const int32_t *r = list; *r >= 0 && chosen < 0; ++r)
    if (c->registers[*r].lock == 0 && !(c->registers[*r].flags & WGR_VALID)) chosen = *r;
  for (const int32_t *r = list; *r >= 0 && chosen < 0; ++r)
    if (c->registers[*r].lock == 0) chosen = *r;
  if (chosen < 0) {
    if (!c->failure) c->failure = RC_CG_NO_REGISTER;
    return list[0];
  }
  zyn::codegen::forget(c, chosen);
  ++c->registers[chosen].lock;
  return chosen;
}

void rlclr(WgContext *c, const int32_t *list) {
  for (const int32_t *r = list; *r >= 0; ++r) zyn::codegen::forget(c, *r);
}

void delalias(WgContext *c, const WgOperand *s) {
  if (s->type == WG_AREA || s->secondary) {
    zyn::codegen::forget_all_but_literals(c);
    return;
  }
  const uint64_t ws = width_of(*s);
  for (const int32_t *r = rl_all; *r >= 0; ++r) {
    const WgRegister &reg = c->registers[*r];
    if (!(reg.flags & WGR_VALID) || holds_literal(reg)) continue;
    if (reg.content.secondary || overlap(reg.content.object, width_of(reg.content), s->object, ws))
      zyn::codegen::forget(c, *r);
  }
}

void delold(WgContext *c, int32_t index) {
  for (const int32_t *r = rl_all; *r >= 0; ++r) {
    const WgRegister &reg = c->registers[*r];
    if ((reg.flags & WGR_VALID) && !holds_literal(reg) && reg.content.last_use < index) zyn::codegen::forget(c, *r);
  }
}

}  // extern "C"

namespace zyn::codegen {

WgOperand immed(uint64_t value) {
  WgOperand t{};
  t.value = t.address = t.object = t.constant = value;
  t.type = WG_INT;
  t.flags = WGO_ALWAYS | WGO_LITERAL | WGO_KNOWN;
  t.access = WGA_CONSTANT;
  t.last_use = 0x7FFFFFFF;
  t.base_register = -1;
  return t;
}

void record(WgContext *c, int32_t reg, const WgOperand *op) {
  if (!has_descriptor(reg) || c->no_record || c->wg_flag8) return;
  WgRegister &r = c->registers[reg];
  if (r.flags & WGR_NEVER_RECORD) return;
  r.flags |= WGR_VALID;
  r.content = *op;
  if (r.content.last_use != 0x7FFFFFFF) r.content.last_use = c->instruction_number;
  if (op->secondary) {
    r.index = *op->secondary;
    // Only one level is kept: a deeper chain never matches a recorded one.
    r.index.secondary = nullptr;
    r.content.secondary = &r.index;
  }
}

void forget(WgContext *c, int32_t reg) {
  if (!has_descriptor(reg)) return;
  c->registers[reg].flags &= ~WGR_VALID;
  c->registers[reg].content.spare = 0;
}

void unlock(WgContext *c, int32_t reg) {
  if (has_descriptor(reg) && c->registers[reg].lock > 0) --c->registers[reg].lock;
}

void unlock_all(WgContext *c) {
  for (const int32_t *r = rl_all; *r >= 0; ++r) c->registers[*r].lock = 0;
}

void forget_all_but_literals(WgContext *c) {
  for (const int32_t *r = rl_all; *r >= 0; ++r) {
    const WgRegister &reg = c->registers[*r];
    if (!(holds_literal(reg) && reg.content.type != WG_DOUBLE)) forget(c, *r);
  }
}

void reset_cache(WgContext *c) {
  for (int r = 0; r < kWgRegisters; ++r) c->registers[r] = regdesc[r];
}

int32_t int_register(WgContext *c, const WgOperand *op) {
  const int32_t found = fndr(c, rl_int, op);
  if (found >= 0) return found;
  return ldreg(c, selr(c, rl_int), op);
}

int32_t double_register(WgContext *c, const WgOperand *op) {
  const int32_t found = fndr(c, rl_double, op);
  if (found >= 0) return found;
  return ldfreg(c, selr(c, rl_double), op);
}

}  // namespace zyn::codegen

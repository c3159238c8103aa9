// init_pinst, init_operand, term_pinst and find_basereg.
#include "operands.h"

#include <cstring>

#include "icode_table.h"
#include "rc_codegen.h"
#include "register_cache.h"

namespace zyn::codegen {
namespace {

constexpr int32_t kDataBaseRegister = 20;  // %l4
constexpr uint64_t kBaseReach = 8160;      // bytes above the data base one immediate reaches

// Bytes an operand of the type occupies where its tagged address points:
// a string's descriptor, one byte of an area, else the type's width.
uint64_t bytes_at(uint16_t type) {
  if (type == WG_CHAR || type == WG_CHARV) return 16;
  const int32_t n = vgsizof(type);
  return n > 0 ? static_cast<uint64_t>(n) : 1;
}

// A value of the type read where it is stored: bytes unsigned, shorts and
// ints sign-extended, anything else 64 bits.
uint64_t read_value(const uint8_t *at, uint16_t type) {
  switch (type) {
    case WG_BYTE: return *at;
    case WG_SHORT: { int16_t v; memcpy(&v, at, 2); return static_cast<uint64_t>(int64_t{v}); }
    case WG_INT: { int32_t v; memcpy(&v, at, 4); return static_cast<uint64_t>(int64_t{v}); }
    default: { uint64_t v; memcpy(&v, at, 8); return v; }
  }
}

void known(WgOperand *d, uint64_t value) {
  d->constant = d->address = value;
  d->access = WGA_CONSTANT;
  d->base_register = -1;
  d->flags |= WGO_KNOWN;
}

// The operand lies at the address the pointer variable at `pointer` holds.
int32_t indirect(WgContext *c, WgOperand *d, uint64_t pointer) {
  if (c->secondary_count >= kWgSecondaries) return RC_CG_OPERAND;
  WgOperand *s = &c->secondaries[c->secondary_count++];
  *s = WgOperand{};
  s->value = d->value;
  s->type = WG_PTR;
  s->flags = d->flags & ~WGO_POINTER;
  find_basereg(c, s, pointer);
  d->access = WGA_INDIRECT;
  d->address = 0;
  d->object = 0;
  d->base_register = -1;
  d->secondary = s;
  return 0;
}

uint16_t flags_of(uint64_t m) {
  uint16_t f = WGO_ALWAYS;
  if (m & (WGADEREF | WGBDEREF | WGRDEREF)) f |= WGO_POINTER;
  if (m & (WGALIT | WGBLIT | WGRLIT)) f |= WGO_LITERAL;
  if (m & (WGALITA | WGBLITA | WGRLITA)) f |= WGO_LITERAL_ADDRESS;
  if (m & (WGAADDR | WGBADDR | WGRADDR)) f |= WGO_ADDRESS;
  if (m & (WGANOMIS | WGBNOMIS)) f |= WGO_NO_MISSING;
  if (m & (WGAFIXED | WGBFIXED | WGRFIXED)) f |= WGO_FIXED;
  if (m & WGRVARY) f |= WGO_VARYING;
  if (m & WGRSTAR) f |= WGO_STAR;
  return f;
}

// The operand's value from its field: the field itself for a literal, a
// literal address or a register operand, else the address field of the
// item it points to.
uint64_t operand_value(uint64_t field, bool as_is) {
  if (as_is || wg_is_register_operand(field)) return field;
  return reinterpret_cast<const WgItem *>(static_cast<uintptr_t>(field))->address;
}

}  // namespace

void find_basereg(const WgContext *c, WgOperand *d, uint64_t address) {
  const uint64_t base = reinterpret_cast<uintptr_t>(c->data_base);
  d->object = address;
  if (address - base < kBaseReach) {
    d->access = WGA_BASED;
    d->base_register = kDataBaseRegister;
    d->address = address - base - WGC_BASE_BIAS;
  } else {
    d->access = WGA_ABSOLUTE;
    d->base_register = -1;
    d->address = address;
  }
}

}  // namespace zyn::codegen

using namespace zyn::codegen;

extern "C" {

int32_t init_operand(WgContext *c, WgOperand *d, uint64_t m, uint16_t default_form) {
  d->flags = flags_of(m);
  if (d->type == WG_CHAR && !(d->flags & (WGO_FIXED | WGO_VARYING | WGO_STAR))) d->flags |= default_form;
  d->last_use = d->work2 = d->work3 = 0;
  d->work = 0;
  d->secondary = nullptr;
  d->access = 0;
  d->object = d->address = 0;
  d->base_register = -1;
  const uint64_t v = d->value;
  const bool pointer = d->flags & WGO_POINTER;
  if (d->flags & WGO_LITERAL) {
    known(d, v);
    return 0;
  }
  if (d->flags & WGO_LITERAL_ADDRESS) {
    find_basereg(c, d, v);
    return 0;
  }
  if (wg_is_register_operand(v)) {
    d->value = d->object = wg_register_of(v);
    d->access = pointer && d->type != WG_DOUBLE ? WGA_REGISTER_ADDRESS : WGA_REGISTER;
    return 0;
  }
  const uint32_t s = wg_segment_of(v);
  const uint64_t off = wg_offset_of(v);
  if (static_cast<int32_t>(s) >= c->segment_count) return RC_CG_OPERAND;
  const WgSegment &seg = c->segments[s];
  const uint64_t need = s <= 2 ? 8 : bytes_at(d->type);
  if (!seg.base || off > seg.size || need > seg.size - off) return RC_CG_OPERAND;
  const bool constant_kind = seg.kind == WG_C_INT || seg.kind == WG_C_PTR;
  uint64_t object = reinterpret_cast<uintptr_t>(seg.base + off);
  if (s <= 2) {
    // A slot: its content is the object's address (or, in segment 2, an
    // external address).
    memcpy(&object, seg.base + off, 8);
    if (pointer) {
      if (s == 1 || seg.kind == WG_C_PTR) {
        const uint64_t target = read_value(reinterpret_cast<const uint8_t *>(object), WG_PTR);
        d->access = WGA_ABSOLUTE;
        d->address = d->object = target;
        return 0;
      }
      d->object = object;
      return indirect(c, d, object);
    }
    if ((d->flags & WGO_ADDRESS) || s == 2) {
      d->type = WG_PTR;
      known(d, object);
      d->object = object;
      return 0;
    }
    const bool slot_type = d->type == WG_PTR || d->type == WG_INT || d->type == WG_LONG || d->type == WG_BYTE ||
                           d->type == WG_SHORT;
    if (constant_kind || (s == 1 && slot_type)) {
      known(d, read_value(reinterpret_cast<const uint8_t *>(object), d->type));
      d->object = object;
      return 0;
    }
    find_basereg(c, d, object);
    return 0;
  }
  d->object = object;
  if (pointer) {
    if (seg.kind == WG_C_PTR) {
      const uint64_t target = read_value(seg.base + off, WG_PTR);
      d->access = WGA_ABSOLUTE;
      d->address = d->object = target;
      return 0;
    }
    return indirect(c, d, object);
  }
  if (d->flags & WGO_ADDRESS) {
    d->type = WG_PTR;
    known(d, object);
    d->object = object;
    return 0;
  }
  if (constant_kind) {
    known(d, read_value(seg.base + off, d->type));
    d->object = object;
    return 0;
  }
  find_basereg(c, d, object);
  return 0;
}

int32_t init_pinst(WgContext *c, Icode *in, WgOperand *a, WgOperand *b, WgOperand *r) {
  const IcodeOperation &row = iinfo[in->operation < kIcodeOperations ? in->operation : NOP_];
  const uint8_t count = row.operands;
  if (row.flags & IINFO_R_LITERAL) in->modifiers |= WGRLIT;
  if (row.flags & IINFO_A_LITERAL) in->modifiers |= WGALIT;
  if ((row.flags & IINFO_B_LONG) && count == IINFO_B_A_R && in->b == 0) in->modifiers |= WGBLIT;
  a->flags = b->flags = r->flags = 0;
  const uint64_t m = in->modifiers;
  if (count >= IINFO_B_A_R && ((m & WGBLIT) || in->b != 0)) {
    b->value = operand_value(in->b, m & (WGBLIT | WGBLITA));
    b->type = static_cast<uint16_t>((row.flags & IINFO_B_LONG) ? WG_LONG : in->type);
    if (int32_t rc = init_operand(c, b, m & WG_B_OPERAND_BITS, WGO_VARYING)) return rc;
  }
  if (count >= IINFO_A_R && ((m & WGALIT) || in->a != 0)) {
    a->value = operand_value(in->a, m & (WGALIT | WGALITA));
    a->type = static_cast<uint16_t>((row.flags & IINFO_A_PTR) ? WG_PTR : in->type);
    if (int32_t rc = init_operand(c, a, m & WG_A_OPERAND_BITS, WGO_VARYING)) return rc;
  }
  if (count >= IINFO_R && ((m & WGRLIT) || in->r != 0)) {
    r->value = operand_value(in->r, m & (WGRLIT | WGRLITA));
    r->type = static_cast<uint16_t>((row.flags & IINFO_R_TYPE) ? (row.flags & IINFO_R_TYPE) : in->type);
    const uint16_t form = (row.flags & IINFO_R_FIXED) ? WGO_FIXED : WGO_VARYING;
    if (int32_t rc = init_operand(c, r, m & WG_R_OPERAND_BITS, form)) return rc;
  }
  return 0;
}

void term_pinst(WgContext *c, Icode *in) {
  const IcodeOperation &row = iinfo[in->operation < kIcodeOperations ? in->operation : NOP_];
  if (row.flags & IINFO_CLEAR_CACHE) rlclr(c, rl_all);
  unlock_all(c);
  c->queued = 0;
  c->secondary_count = 0;
}

}  // extern "C"

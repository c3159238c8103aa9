// init_pinst, init_operand, term_pinst and find_basereg.
#include "operands.h"

#include <cstring>

#include "icode_table.h"
#include "item_index.h"
#include "rc_codegen.h"
#include "register_cache.h"

namespace zyn::codegen {
namespace {

constexpr int32_t kDataBaseRegister = 20;  // %l4
constexpr uint64_t kBaseReach = 8160;      // bytes above the data base one immediate reaches
constexpr uint32_t kMachineRegisters = 32;  // %g0 to %i7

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
// item it points to. A field that names no item the bind laid out is
// refused before anything is read through it.
int32_t operand_value(const WgContext *c, uint64_t field, bool as_is, uint64_t *value) {
  if (as_is || wg_is_register_operand(field)) {
    *value = field;
    return 0;
  }
  if (!names_item(c, field)) return RC_CG_OPERAND;
  *value = reinterpret_cast<const WgItem *>(static_cast<uintptr_t>(field))->address;
  return 0;
}

// True for the eleven type codes.
bool type_code(int32_t type) {
  return type > 0 && type <= WG_SHORT && (type & (type - 1)) == 0;
}

// Operations whose emitter chooses its code by the instruction's type even
// where no operand takes that type.
bool reads_type(uint32_t operation) {
  switch (operation) {
    case ADDR_: case ALIGN_: case MOVEGEN_: case TRANS_: case GETFLD: case SETFLD: return true;
    default: return false;
  }
}

// RESET_'s A is a literal its emitter never reads: no type is asked of
// it, and no descriptor is made.
bool reads_a(uint32_t operation) { return operation != RESET_; }

// Where the bytes of a tagged address lie, null when `bytes` do not fit
// in a laid-out segment there.
const uint8_t *designated(const WgContext *c, uint64_t tagged, uint64_t bytes) {
  const uint32_t s = wg_segment_of(tagged);
  const uint64_t off = wg_offset_of(tagged);
  if (static_cast<int32_t>(s) >= c->segment_count) return nullptr;
  const WgSegment &seg = c->segments[s];
  if (!seg.base || off > seg.size || bytes > seg.size - off) return nullptr;
  return seg.base + off;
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
    // Segment-tagged, as every address of the stream's data: the operand
    // is the bytes it designates.
    const uint8_t *at = designated(c, v, bytes_at(d->type));
    if (!at) return RC_CG_OPERAND;
    find_basereg(c, d, reinterpret_cast<uintptr_t>(at));
    return 0;
  }
  if (wg_is_register_operand(v)) {
    // Only the 32 integer registers can be named; a larger number would be
    // cut to one of them by the encoder, or refused and its word dropped.
    if (wg_register_of(v) >= kMachineRegisters) return RC_CG_OPERAND;
    d->value = d->object = wg_register_of(v);
    d->access = pointer && d->type != WG_DOUBLE ? WGA_REGISTER_ADDRESS : WGA_REGISTER;
    return 0;
  }
  const uint32_t s = wg_segment_of(v);
  const uint64_t off = wg_offset_of(v);
  if (!designated(c, v, s <= 2 ? 8 : bytes_at(d->type))) return RC_CG_OPERAND;
  const WgSegment &seg = c->segments[s];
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
  // The instruction's type must be a type code wherever it is read: by an
  // operand that takes it or by the emitter itself.
  const bool typed = type_code(in->type);
  if (!typed && reads_type(in->operation)) return RC_CG_OPERAND;
  if (count >= IINFO_B_A_R && ((m & WGBLIT) || in->b != 0)) {
    if (!(row.flags & IINFO_B_LONG) && !typed) return RC_CG_OPERAND;
    if (int32_t rc = operand_value(c, in->b, m & (WGBLIT | WGBLITA), &b->value)) return rc;
    b->type = static_cast<uint16_t>((row.flags & IINFO_B_LONG) ? WG_LONG : in->type);
    if (int32_t rc = init_operand(c, b, m & WG_B_OPERAND_BITS, WGO_VARYING)) return rc;
  }
  if (count >= IINFO_A_R && ((m & WGALIT) || in->a != 0) && reads_a(in->operation)) {
    if (!(row.flags & IINFO_A_PTR) && !typed) return RC_CG_OPERAND;
    if (int32_t rc = operand_value(c, in->a, m & (WGALIT | WGALITA), &a->value)) return rc;
    a->type = static_cast<uint16_t>((row.flags & IINFO_A_PTR) ? WG_PTR : in->type);
    if (int32_t rc = init_operand(c, a, m & WG_A_OPERAND_BITS, WGO_VARYING)) return rc;
  }
  if (count >= IINFO_R && ((m & WGRLIT) || in->r != 0)) {
    if (!(row.flags & IINFO_R_TYPE) && !typed) return RC_CG_OPERAND;
    if (int32_t rc = operand_value(c, in->r, m & (WGRLIT | WGRLITA), &r->value)) return rc;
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

// The move, field and address emitters: MOV_ by type, GETFLD and SETFLD
// (a field at a pointer plus an offset), ALIGN_, ADDR_ (an element's
// address) and SMEAR_ (a data segment filled with its initial pattern).
// String operands are descriptors: the 16-bit length at offset 2, the data
// address at offset 8.
#include <cstring>

#include "constants.h"
#include "emit_support.h"
#include "emitters.h"
#include "glue.h"
#include "loads.h"
#include "prolog.h"
#include "register_cache.h"
#include "runtime_strings.h"
#include "util_strings.h"

namespace zyn::codegen {
namespace {

using namespace sparc;

constexpr int64_t kDescriptorLength = 2, kDescriptorData = 8;
// A byte this far above the data base is still reached from %l4.
constexpr uint64_t kByteReach = 8188;
constexpr uint8_t kNumericSegment = 5;
constexpr uint64_t kSmearInlineBelow = 64;
constexpr uint64_t kSmearBlock = 256;

bool stored(const WgOperand *op) {
  return op->access == WGA_ABSOLUTE || op->access == WGA_BASED || op->access == WGA_INDIRECT;
}

// A fixed-length string whose descriptor lies in the data area now (not
// reached through a pointer): its length and data address are read here.
bool known_string(const WgOperand *op) {
  return (op->flags & WGO_FIXED) && (op->access == WGA_BASED || op->access == WGA_ABSOLUTE);
}
// A copy: an operand a malformed stream names may lie at any byte.
WgString descriptor(const WgOperand *op) {
  WgString d;
  memcpy(&d, reinterpret_cast<const void *>(static_cast<uintptr_t>(op->object)), sizeof d);
  return d;
}
int64_t known_length(const WgOperand *op) {
  const int16_t n = descriptor(op).length;
  return n < 0 ? 0 : n;
}

// Forgetting after a call that may write any memory.
void after_call(WgContext *c) {
  rlclr(c, rl_double);
  forget_all_but_literals(c);
}

// %o(data_reg) := the string's data address, %o(length_reg) := its length.
void string_pair(WgContext *c, const WgOperand *op, R data_reg, R length_reg) {
  ldrego(c, data_reg.n, op, kDescriptorData);
  if (known_string(op))
    lcns_nrt(c, length_reg.n, static_cast<uint64_t>(known_length(op)));
  else
    ldregs(c, length_reg.n, op, kDescriptorLength);
}

// The place of a byte at an absolute address: from %l4 when near the data
// base, else through a page register (locked; *page set, else -1).
Address byte_place(WgContext *c, uint64_t address, int32_t *page) {
  const uint64_t base = reinterpret_cast<uintptr_t>(c->data_base);
  *page = -1;
  if (address - base < kByteReach) return at(l4, static_cast<int64_t>(address - base) - WGC_BASE_BIAS);
  *page = page_register(c, address & ~uint64_t{0xFFF});
  return at(reg_of(*page), static_cast<int64_t>(address & 0xFFF));
}

void move_characters(WgContext *c, const WgOperand *a, const WgOperand *r) {
  if (known_string(a) && known_string(r) && known_length(a) == known_length(r)) {
    const int64_t n = known_length(a);
    if (n == 1) {
      int32_t page = -1;
      const Address from = byte_place(c, reinterpret_cast<uintptr_t>(descriptor(a).bytes), &page);
      emit_words(c, {mem(Mem::ldub, o0, from)});
      if (page >= 0) unlock(c, page);
      const Address to = byte_place(c, reinterpret_cast<uintptr_t>(descriptor(r).bytes), &page);
      emit_words(c, {mem(Mem::stb, o0, to)});
      if (page >= 0) unlock(c, page);
      forget(c, o0.n);
      forget_all_but_literals(c);
      return;
    }
    ldrego(c, o0.n, r, kDescriptorData);
    ldrego(c, o1.n, a, kDescriptorData);
    lcns_nrt(c, o2.n, static_cast<uint64_t>(n));
    call_routine(c, routine_address(&memcpy));
  } else if (r->flags & WGO_VARYING) {
    ladr(c, o0.n, a, 0);
    ladr(c, o1.n, r, 0);
    call_routine(c, routine_address(vvgmvchar));
  } else {
    string_pair(c, a, o0, o1);
    string_pair(c, r, o2, o3);
    call_routine(c, routine_address(vzmp));
  }
  after_call(c);
}

// The element size of ADDR_ as a shift, by the instruction's type.
int element_shift(int32_t type) {
  switch (type) {
    case WG_CHAR: case WG_CHARV: return 4;
    case WG_PTR: case WG_DOUBLE: case WG_LABEL: case WG_LONG: return 3;
    case WG_INT: return 2;
    case WG_SHORT: return 1;
    default: return 0;
  }
}

// Adds a value known now to register `a`: as an immediate when it fits one
// (either sign), else from a register holding it.
void add_known(WgContext *c, int32_t a, int64_t g) {
  if (g == 0) return;
  if (fits_simm13(g)) {
    emit_words(c, {alu(Alu::add, reg_of(a), g, reg_of(a))});
    return;
  }
  const WgOperand k = immed(static_cast<uint64_t>(g));
  int32_t h = fndr(c, rl_int, &k);
  if (h < 0) h = lcns_nrt(c, selr(c, rl_int), static_cast<uint64_t>(g));
  emit_words(c, {alu(Alu::add, reg_of(a), reg_of(h), reg_of(a))});
  unlock(c, h);
}

// A register of rl_int (locked) holding an address known now.
int32_t known_address(WgContext *c, uint64_t address) {
  const uint64_t page = address & ~uint64_t{0xFFF};
  const int64_t low = static_cast<int64_t>(address & 0xFFF);
  const WgOperand page_literal = immed(page);
  const int32_t held = page == 0 ? g0.n : fndr(c, rl_int, &page_literal);
  const int32_t t = selr(c, rl_int);
  if (held >= 0) {
    emit_words(c, {alu(Alu::or_, reg_of(held), low, reg_of(t))});
    if (held != g0.n) unlock(c, held);
  } else {
    lcns_nrt(c, t, address);
  }
  return t;
}

Mem field_load(int32_t type) {
  switch (type) {
    case WG_INT: return Mem::ldsw;
    case WG_BYTE: return Mem::ldub;
    case WG_SHORT: return Mem::ldsh;
    default: return Mem::ldx;
  }
}

Mem field_store(int32_t type) {
  switch (type) {
    case WG_INT: return Mem::stw;
    case WG_BYTE: return Mem::stb;
    case WG_SHORT: return Mem::sth;
    default: return Mem::stx;
  }
}

// The fill pattern of a segment into %o2: the ordinary missing value for a
// numeric segment, else eight blanks.
void smear_pattern(WgContext *c, bool numeric) {
  if (numeric) {
    emit_words(c, {sethi_hi(0xFFFFF000u, o3), alu(Alu::or_, o3, 0xE00, o3), shift(Shift::sllx, o3, 32, o3),
                   alu(Alu::or_, g0, g0, o2), alu(Alu::or_, o3, o2, o2)});
  } else {
    emit_words(c, {sethi_hi(0x20202000u, o3), sethi_hi(0x20202000u, o2), alu(Alu::or_, o3, 0x20, o3),
                   alu(Alu::or_, o2, 0x20, o2), shift(Shift::sllx, o3, 32, o3), alu(Alu::or_, o3, o2, o2)});
  }
  forget(c, o2.n);
  forget(c, o3.n);
}

}  // namespace
}  // namespace zyn::codegen

using namespace zyn::codegen;
using namespace zyn::codegen::sparc;

extern "C" {

void vvgmove(WgContext *c, Icode *) {
  const WgOperand *a = c->pa, *r = c->pr;
  switch (a->type) {
    case WG_PTR: case WG_INT: case WG_LABEL: case WG_LONG: case WG_BYTE: case WG_SHORT:
      if (literal_zero(a)) {
        ++c->no_record;
        streg(c, g0.n, r);
        --c->no_record;
      } else {
        streg(c, int_register(c, a), r);
      }
      return;
    case WG_DOUBLE: {
      const int32_t f = fndr(c, rl_double, a);
      if (f >= 0) {
        stfreg(c, f, r);
      } else {
        streg(c, ldreg(c, i4.n, a), r);
        forget(c, i4.n);
      }
      return;
    }
    case WG_CHAR: case WG_CHARV:
      move_characters(c, a, r);
      return;
    default: {
      int64_t b = 0;
      if (known_now(*c->pb, &b) && b == 8) {
        ladr(c, o0.n, a, 0);
        ladr(c, o1.n, r, 0);
        call_routine(c, routine_address(vzM8));
      } else {
        ladr(c, o0.n, r, 0);
        ladr(c, o1.n, a, 0);
        if (known_now(*c->pb, &b)) {
          lcns_nrt(c, o2.n, static_cast<uint64_t>(b < 0 ? 0 : b));
        } else {
          // A length below 0 at run time moves nothing: %o2 AND NOT its sign.
          value_into(c, o2.n, c->pb);
          emit_words(c, {shift(Shift::srax, o2, 63, g1), alu(Alu::andn, o2, g1, o2)});
          forget(c, g1.n);
        }
        call_routine(c, routine_address(&memcpy));
      }
      after_call(c);
    }
  }
}

void vvggetfld(WgContext *c, Icode *) {
  const int32_t a = writable_register(c, c->pa);
  const int32_t b = int_register(c, c->pb);
  emit_words(c, {alu(Alu::add, reg_of(a), reg_of(b), reg_of(a))});
  forget(c, a);
  const R field = reg_of(a);
  switch (const int32_t type = c->current.type) {
    case WG_PTR: case WG_LABEL: case WG_LONG: case WG_INT: case WG_BYTE: case WG_SHORT: {
      const int32_t t = selr(c, rl_int);
      emit_words(c, {mem(field_load(type), reg_of(t), at(field))});
      forget(c, t);
      streg(c, t, c->pr);
      return;
    }
    case WG_CHAR:
      ladr(c, o2.n, c->pr, 0);
      emit_words(c, {mem(Mem::lduw, o0, at(field)), mem(Mem::lduw, o1, at(field, 4)), mem(Mem::stw, o0, at(o2)),
                     mem(Mem::stw, o1, at(o2, 4))});
      break;
    case WG_DOUBLE:
      ladr(c, o2.n, c->pr, 0);
      emit_words(c, {mem(Mem::ldx, o0, at(field)), mem(Mem::stx, o0, at(o2))});
      break;
    default:
      return;
  }
  // R was written through %o2: no register may keep its old value.
  delalias(c, c->pr);
}

void vvgsetfld(WgContext *c, Icode *) {
  const int32_t b = int_register(c, c->pb);
  const int32_t r = writable_register(c, c->pr);
  emit_words(c, {alu(Alu::add, reg_of(r), reg_of(b), reg_of(r))});
  forget(c, r);
  const R field = reg_of(r);
  const WgOperand *a = c->pa;
  switch (const int32_t type = c->current.type) {
    case WG_INT: case WG_LABEL: case WG_LONG: case WG_PTR: case WG_BYTE: case WG_SHORT: {
      const bool zero = literal_zero(a) && type != WG_PTR && type != WG_BYTE && type != WG_SHORT;
      const int32_t v = zero ? g0.n : int_register(c, a);
      emit_words(c, {mem(field_store(type), reg_of(v), at(field))});
      break;
    }
    case WG_CHAR:
      ladr(c, o2.n, a, 0);
      emit_words(c, {mem(Mem::lduw, o0, at(o2)), mem(Mem::lduw, o1, at(o2, 4)), mem(Mem::stw, o0, at(field)),
                     mem(Mem::stw, o1, at(field, 4))});
      break;
    case WG_DOUBLE:
      if (stored(a)) {
        ladr(c, o2.n, a, 0);
        emit_words(c, {mem(Mem::ldx, o0, at(o2))});
      } else {
        WgOperand bits = *a;  // a double known now or held in a register
        bits.type = WG_LONG;
        value_into(c, o0.n, &bits);
      }
      emit_words(c, {mem(Mem::stx, o0, at(field))});
      break;
    default:
      return;
  }
  // The field may be any data item's storage.
  forget_all_but_literals(c);
}

void vvgalign(WgContext *c, Icode *) {
  const int32_t type = c->current.type;
  if (type == WG_VOID) {
    const int32_t b = writable_register(c, c->pb);
    const int32_t a = int_register(c, c->pa);
    emit_words(c, {alu(Alu::sub, reg_of(b), 1, o0), alu(Alu::add, o0, reg_of(a), o1),
                   alu(Alu::andn, o1, o0, reg_of(b))});
    forget(c, b);
    streg(c, b, c->pr);
    return;
  }
  const int64_t mask = type == WG_INT ? 3 : type == WG_SHORT ? 1 : 7;
  const int32_t a = writable_register(c, c->pa);
  emit_words(c, {alu(Alu::add, reg_of(a), mask, reg_of(a)), alu(Alu::andn, reg_of(a), mask, reg_of(a))});
  forget(c, a);
  streg(c, a, c->pr);
}

void vvgaddr(WgContext *c, Icode *) {
  const int shift_count = element_shift(c->current.type);
  int64_t base = 0, index = 0;
  const bool index_known = known_now(*c->pb, &index);
  if (known_now(*c->pa, &base) && index_known) {
    // Known now: the element's address is one constant.
    const uint64_t address = static_cast<uint64_t>(base) + (static_cast<uint64_t>(index) << shift_count);
    streg(c, known_address(c, address), c->pr);
    return;
  }
  const int32_t a = writable_register(c, c->pa);
  if (index_known) {
    add_known(c, a, static_cast<int64_t>(static_cast<uint64_t>(index) << shift_count));
  } else {
    const int32_t b = int_register(c, c->pb);
    if (shift_count) {
      emit_words(c, {shift(Shift::sllx, reg_of(b), shift_count, g1), alu(Alu::add, reg_of(a), g1, reg_of(a))});
      forget(c, g1.n);
    } else {
      emit_words(c, {alu(Alu::add, reg_of(a), reg_of(b), reg_of(a))});
    }
  }
  forget(c, a);
  streg(c, a, c->pr);
}

void vvgsmear(WgContext *c, Icode *) {
  const uint64_t k = c->pr->constant;
  if (k >= static_cast<uint64_t>(kWgSegments)) return;
  const WgSegment &segment = c->segments[k];
  // Whole words only: a length that is no multiple of 8 keeps its tail.
  const uint64_t length = segment.size & ~uint64_t{7};
  if (length == 0 || !segment.base) return;
  const uint64_t base = reinterpret_cast<uintptr_t>(segment.base);
  smear_pattern(c, segment.kind == kNumericSegment);
  forget(c, o0.n);
  forget(c, o1.n);
  if (length < kSmearInlineBelow) {
    lcns_nrt(c, o0.n, length / 8 - 1);
    lcns_nrt(c, o1.n, base);
    emit_words(c, {alu(Alu::subcc, o0, 1, o0), mem(Mem::stx, o2, at(o1)), bpcc(Cond::ge, Annul::no, Hint::pn, CC::xcc, -8),
                   alu(Alu::add, o1, 8, o1)});
  } else {
    const uint64_t r = length % kSmearBlock;
    lcns_nrt(c, o0.n, length);
    lcns_nrt(c, o1.n, r ? base - (kSmearBlock - r) : base);
    call_routine(c, routine_address(vvgsmearr) + (r ? 128 - r / 2 : 0));
    rlclr(c, rl_double);
  }
  forget(c, o0.n);
  forget(c, o1.n);
}

}  // extern "C"

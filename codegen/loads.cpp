// Loads and stores by operand access (ldreg, ldrego, ldregs, ladr, ldmiss,
// ldfreg, ldfreg_int, ldfreg_long, streg, stfreg) and testz.
#include "loads.h"

#include "constants.h"
#include "emit_support.h"
#include "prolog.h"
#include "register_cache.h"
#include "sparc/encoder.h"
#include "streams.h"

namespace zyn::codegen {
namespace {

using namespace sparc;

// Float registers the cache keeps (%f0, %f2, %f4 share descriptors 0, 2, 4).
bool cached_double(int32_t freg) { return freg == 0 || freg == 2 || freg == 4; }

bool in_memory(const WgOperand &op) {
  return op.access == WGA_ABSOLUTE || op.access == WGA_INDIRECT || op.access == WGA_BASED;
}

// Where an operand's storage plus an offset is reached: a base register and
// a 13-bit offset, the base locked while it is a page or index register.
struct Place {
  Address address;
  int32_t locked;  // -1 when nothing was locked
};

Place absolute_place(WgContext *c, uint64_t at_address) {
  const int32_t page = page_register(c, at_address & ~uint64_t{0xFFF});
  return {at(reg_of(page), static_cast<int64_t>(at_address & 0xFFF)), page};
}

// Emits what reaches the storage (a page register or the index operand's
// value) and answers the place; only for operands in memory.
Place place_of(WgContext *c, const WgOperand &op, int64_t k) {
  switch (op.access) {
    case WGA_BASED: {
      const int64_t offset = static_cast<int64_t>(op.address) + k;
      if (fits_simm13(offset)) return {at(reg_of(op.base_register), offset), -1};
      return absolute_place(c, op.object + static_cast<uint64_t>(k));
    }
    case WGA_INDIRECT: {
      // The pointer's value in a register of the cache; the operand is at
      // that address plus the descriptor's offset (0 for an indirect one).
      const WgOperand &pointer = *op.secondary;
      int32_t i = fndr(c, rl_int, &pointer);
      if (i < 0) i = ldreg(c, selr(c, rl_int), &pointer);
      return {at(reg_of(i), static_cast<int64_t>(op.address) + k), i};
    }
    default:
      return absolute_place(c, op.address + static_cast<uint64_t>(k));
  }
}

void done(WgContext *c, const Place &p) {
  if (p.locked >= 0) unlock(c, p.locked);
}

Mem load_of(uint16_t type) {
  switch (type) {
    case WG_INT: return Mem::ldsw;
    case WG_BYTE: return Mem::ldub;
    case WG_SHORT: return Mem::ldsh;
    default: return Mem::ldx;
  }
}

// The store of a type; false for types that store nothing.
bool store_of(uint16_t type, Mem *op) {
  switch (type) {
    case WG_PTR: case WG_DOUBLE: case WG_LABEL: case WG_LONG: *op = Mem::stx; return true;
    case WG_INT: *op = Mem::stw; return true;
    case WG_BYTE: *op = Mem::stb; return true;
    case WG_SHORT: *op = Mem::sth; return true;
    default: return false;
  }
}

// After a store into `op` through register `reg` (integer or cached double;
// -1 records nothing).
void after_store(WgContext *c, int32_t reg, const WgOperand &op) {
  if (op.access == WGA_INDIRECT) {
    forget_all_but_literals(c);
    return;
  }
  delalias(c, &op);
  if (reg >= 0) record(c, reg, &op);
}

// True when a value of the loaded `type` fits a store of `stored` unchanged:
// bytes load zero-extended, shorts and ints sign-extended.
bool narrower_load(uint16_t type, uint16_t stored) {
  switch (stored) {
    case WG_INT: return type == WG_INT || type == WG_SHORT || type == WG_BYTE;
    case WG_SHORT: return type == WG_SHORT || type == WG_BYTE;
    case WG_BYTE: return type == WG_BYTE;
    default: return true;
  }
}

// True when a store of `stored` (int, short or byte) leaves in memory the
// very value integer register `reg` holds: the cache knows the register's
// value to be a literal in range or a load no wider. A result computed in
// 64 bits (an int sum past 2^31) is cut by the store, so the register must
// not be remembered as holding what was stored.
bool holds_stored_value(const WgContext *c, int32_t reg, uint16_t stored) {
  if (reg < 0 || reg >= kWgRegisters || !(c->registers[reg].flags & WGR_VALID)) return false;
  const WgOperand &held = c->registers[reg].content;
  if (held.access != WGA_CONSTANT) return narrower_load(held.type, stored);
  const auto v = static_cast<int64_t>(held.constant);
  switch (stored) {
    case WG_INT: return v == static_cast<int32_t>(v);
    case WG_SHORT: return v == static_cast<int16_t>(v);
    case WG_BYTE: return v == static_cast<uint8_t>(v);
    default: return true;
  }
}

// The conversion word of the context, through %l1.
Address conversion() { return at(l1, WGC_CONVERSION); }

// A constant's bits into %f6 through %g1 and the conversion word (`wide`:
// 64 bits, else the low 32).
void constant_to_f6(WgContext *c, uint64_t bits, bool wide) {
  forget(c, g1.n);
  lcns_nrt(c, g1.n, bits);
  if (wide) emit_words(c, {mem(Mem::stx, g1, conversion()), fmem(FMem::lddf, F{6}, conversion())});
  else emit_words(c, {mem(Mem::stw, g1, conversion()), fmem(FMem::ldf, F{6}, conversion())});
}

// An integer operand as a double in `freg` through %f6: a short or a byte
// through an integer register (its load widens it), an int as 32 bits (fitod), a long
// and any other type as 64 bits (fxtod, `wide`).
void integer_to_double(WgContext *c, int32_t freg, const WgOperand &op, bool wide) {
  if (op.type == WG_SHORT || op.type == WG_BYTE) {
    const int32_t r = int_register(c, &op);
    emit_words(c, {mem(Mem::stx, reg_of(r), conversion()), fmem(FMem::lddf, F{6}, conversion())});
    unlock(c, r);
    wide = true;
  } else if (op.access == WGA_CONSTANT) {
    constant_to_f6(c, op.constant, wide);
  } else if (op.access == WGA_REGISTER && !wide) {
    emit_words(c, {mem(Mem::stw, reg_of(static_cast<int32_t>(op.object)), conversion()),
                   fmem(FMem::ldf, F{6}, conversion())});
  } else if (in_memory(op)) {
    const Place p = place_of(c, op, 0);
    emit_words(c, {fmem(wide ? FMem::lddf : FMem::ldf, F{6}, p.address)});
    done(c, p);
  }
  emit_words(c, {fpop(wide ? fxtod : fitod, F{6}, freg_of(freg))});
  if (cached_double(freg)) forget(c, freg);
}

}  // namespace
}  // namespace zyn::codegen

using namespace zyn::codegen;
using namespace zyn::codegen::sparc;

extern "C" {

int32_t ldreg(WgContext *c, int32_t reg, const WgOperand *op) {
  if (op->access == WGA_CONSTANT) {
    lcns_nrt(c, reg, op->constant);
    // A value known from a segment is recorded as the operand it is.
    if (op->value != op->constant) {
      forget(c, reg);
      record(c, reg, op);
    }
    return reg;
  }
  if (op->access == WGA_REGISTER) return static_cast<int32_t>(op->object);
  if (!in_memory(*op)) return reg;
  const Place p = place_of(c, *op, 0);
  emit_words(c, {mem(load_of(op->type), reg_of(reg), p.address)});
  done(c, p);
  forget(c, reg);
  record(c, reg, op);
  return reg;
}

void ldrego(WgContext *c, int32_t reg, const WgOperand *op, int64_t k) {
  if (!in_memory(*op)) return;
  const Place p = place_of(c, *op, k);
  emit_words(c, {mem(Mem::ldx, reg_of(reg), p.address)});
  done(c, p);
  // The register holds the word at the offset (a string's data address),
  // not the operand's value: nothing to remember.
  forget(c, reg);
}

void ldregs(WgContext *c, int32_t reg, const WgOperand *op, int64_t k) {
  if (!in_memory(*op)) return;
  const Place p = place_of(c, *op, k);
  emit_words(c, {mem(Mem::lduh, reg_of(reg), p.address)});
  done(c, p);
  forget(c, reg);
}

void ladr(WgContext *c, int32_t reg, const WgOperand *op, int64_t k) {
  if (op->access == WGA_INDIRECT) {
    // The index operand's value (the offset is not added).
    const int32_t i = fndr(c, rl_int, op->secondary);
    if (i >= 0) {
      emit_words(c, {alu(Alu::or_, g0, reg_of(i), reg_of(reg))});
      unlock(c, i);
    } else {
      ldreg(c, reg, op->secondary);
    }
  } else if (op->access == WGA_BASED && fits_simm13(static_cast<int64_t>(op->address) + k)) {
    emit_words(c, {alu(Alu::add, reg_of(op->base_register), static_cast<int64_t>(op->address) + k, reg_of(reg))});
  } else if (op->access == WGA_ABSOLUTE || op->access == WGA_BASED) {
    const uint64_t a = (op->access == WGA_ABSOLUTE ? op->address : op->object) + static_cast<uint64_t>(k);
    const Place p = absolute_place(c, a);
    emit_words(c, {alu(Alu::or_, p.address.base, p.address.offset, reg_of(reg))});
    done(c, p);
  } else {
    return;
  }
  forget(c, reg);
}

void ldmiss(WgContext *c, const WgOperand *op) {
  if (op->access == WGA_CONSTANT) {
    // Known now: the top 16 bits of the constant, sign-extended.
    lcns_nrt(c, o0.n, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(op->constant >> 48))));
    return;
  }
  if (!in_memory(*op)) return;
  const Place p = place_of(c, *op, 0);
  emit_words(c, {mem(Mem::ldsh, o0, p.address)});
  done(c, p);
  forget(c, o0.n);
}

int32_t ldfreg(WgContext *c, int32_t freg, const WgOperand *op) {
  if (op->access == WGA_CONSTANT) {
    constant_to_f6(c, op->constant, true);
    emit_words(c, {fpop(fmovd, F{6}, freg_of(freg))});
  } else if (in_memory(*op)) {
    const Place p = place_of(c, *op, 0);
    emit_words(c, {fmem(FMem::lddf, freg_of(freg), p.address)});
    done(c, p);
  } else {
    return freg;
  }
  if (cached_double(freg)) {
    forget(c, freg);
    record(c, freg, op);
  }
  return freg;
}

void ldfreg_int(WgContext *c, int32_t freg, const WgOperand *op) { integer_to_double(c, freg, *op, false); }

void ldfreg_long(WgContext *c, int32_t freg, const WgOperand *op) { integer_to_double(c, freg, *op, true); }

void streg(WgContext *c, int32_t reg, const WgOperand *op) {
  Mem store;
  if (!in_memory(*op) || !store_of(op->type, &store)) return;
  // Decided before the store's own loads and forgetting change the cache.
  const bool whole = store == Mem::stx || holds_stored_value(c, reg, op->type);
  const Place p = place_of(c, *op, 0);
  emit_words(c, {mem(store, reg_of(reg), p.address)});
  done(c, p);
  after_store(c, whole ? reg : -1, *op);
}

void stfreg(WgContext *c, int32_t freg, const WgOperand *op) {
  if (!in_memory(*op)) return;
  const Place p = place_of(c, *op, 0);
  // The resumed path re-executes this store with the replacement value.
  complete_resume(c, c->next_code);
  emit_words(c, {fmem(FMem::stdf, freg_of(freg), p.address)});
  done(c, p);
  after_store(c, cached_double(freg) ? freg : -1, *op);
}

void stf6_integer(WgContext *c, const WgOperand *op, bool wide) {
  const FMem store = wide ? FMem::stdf : FMem::stf;
  if (op->access == WGA_REGISTER) {
    // A register operand: through the conversion word.
    const R r = reg_of(static_cast<int32_t>(op->object));
    emit_words(c, {fmem(store, F{6}, conversion()), mem(wide ? Mem::ldx : Mem::ldsw, r, conversion())});
    forget(c, r.n);
    return;
  }
  if (!in_memory(*op)) return;
  const Place p = place_of(c, *op, 0);
  emit_words(c, {fmem(store, F{6}, p.address)});
  done(c, p);
  after_store(c, -1, *op);
}

void testz(WgContext *c, const WgOperand *op) {
  if (op->type != WG_DOUBLE) {
    const int32_t r = int_register(c, op);
    emit_words(c, {alu(Alu::orcc, g0, reg_of(r), g0)});
    unlock(c, r);
    return;
  }
  if (op->access == WGA_CONSTANT) {
    // Known now: zero for +0.0, -0.0 and missing values.
    const uint64_t bits = op->constant;
    const bool zero = (bits & ~(uint64_t{1} << 63)) == 0 || (bits >> 48) == 0xFFFF;
    emit_words(c, {alu(Alu::orcc, g0, zero ? 0 : 1, g0)});
    return;
  }
  // The double's bits in %o0 without the sign; a missing value skips the
  // test and leaves "zero" from the addcc.
  auto bits_test = [&] {
    WgOperand bits = *op;
    bits.type = WG_LONG;
    const int32_t held = ldreg(c, o0.n, &bits);
    emit_words(c, {alu(Alu::andn, reg_of(held), l0, o0), alu(Alu::orcc, g0, o0, g0)});
  };
  if (op->flags & WGO_NO_MISSING) {
    bits_test();
    return;
  }
  ldmiss(c, op);
  emit_words(c, {alu(Alu::addcc, o0, 1, g0)});
  uint8_t *branch = branch_forward(c, bpcc(Cond::e, Annul::no, Hint::pn, CC::xcc, 0), std::nullopt);
  const int32_t before = c->no_record;
  c->no_record = 1;
  bits_test();
  c->no_record = before;
  land(c, branch);
}

}  // extern "C"

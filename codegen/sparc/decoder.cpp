// The SPARC instruction decoder (see decoder.h). Its own choices, which a
// reader comparing it with another disassembler meets:
// - integer registers by their usual names with %sp and %fp; floating-point
//   registers as %fp0-%fp31 named by the raw 5-bit field; coprocessor ones
//   as %c0-%c31;
// - the mnemonic in an 8-character field; 64-bit shifts shown as sll, srl,
//   sra with their count; lduw as "lduw", op3 0x0D shown as sdivx;
// - branches without their prediction and condition-code register; V8
//   names (state registers, coprocessor loads and operates) where V9 put
//   other instructions;
// - synthetic forms inc, dec, btst, bset, btog, bclr, tst, mov, clr, cmp,
//   neg, not, nop, ret, retl, jmp, call, clr[bh] as listed below;
// - address texts "rs1 + rs2" (also for %g0), "rs1 + 0x.." / "rs1 - 0x..",
//   and the raw 13-bit field in hexadecimal when rs1 is %g0.
#include "decoder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "encoder.h"
#include "options_message_vector.h"

namespace zyn::codegen {
namespace {

// ---------------------------------------------------------------------------
// Name tables, each indexed by an instruction field of exactly its range.

const char *const ireg_names[32] = {"%g0", "%g1", "%g2", "%g3", "%g4", "%g5", "%g6", "%g7",
                                    "%o0", "%o1", "%o2", "%o3", "%o4", "%o5", "%sp", "%o7",
                                    "%l0", "%l1", "%l2", "%l3", "%l4", "%l5", "%l6", "%l7",
                                    "%i0", "%i1", "%i2", "%i3", "%i4", "%i5", "%fp", "%i7"};
// The number is the encoded field, which differs from the written register for the upper doubles:
// `fp_field` in encoder.h turns %f34 into (34 & 0x1E) | 1 = 3, so it appears here as %fp3.
const char *const freg_names[32] = {"%fp0",  "%fp1",  "%fp2",  "%fp3",  "%fp4",  "%fp5",  "%fp6",  "%fp7",
                                    "%fp8",  "%fp9",  "%fp10", "%fp11", "%fp12", "%fp13", "%fp14", "%fp15",
                                    "%fp16", "%fp17", "%fp18", "%fp19", "%fp20", "%fp21", "%fp22", "%fp23",
                                    "%fp24", "%fp25", "%fp26", "%fp27", "%fp28", "%fp29", "%fp30", "%fp31"};
const char *const creg_names[32] = {"%c0",  "%c1",  "%c2",  "%c3",  "%c4",  "%c5",  "%c6",  "%c7",
                                    "%c8",  "%c9",  "%c10", "%c11", "%c12", "%c13", "%c14", "%c15",
                                    "%c16", "%c17", "%c18", "%c19", "%c20", "%c21", "%c22", "%c23",
                                    "%c24", "%c25", "%c26", "%c27", "%c28", "%c29", "%c30", "%c31"};
const char *const IUstate_reg[4] = {"%y", "%psr", "%wim", "%tbr"};
// Same order as `Cond` in encoder.h, since the cond field is the index. An entry and the one eight
// places on are opposites, such as 1 "e" and 9 "ne". Integer branches and traps share the table.
const char *const icc[16] = {"n", "e",  "le", "l",  "leu", "cs", "neg", "vs",
                             "a", "ne", "g",  "ge", "gu",  "cc", "pos", "vc"};
// Same order as `FCond` in encoder.h; reordering either side would make the listing disagree with
// the words the encoder writes.
const char *const fcc[16] = {"n", "ne", "lg", "ul", "l", "ug", "g", "u", "a", "e", "ue", "ge", "uge", "le", "ule", "o"};
const char *const ccc[16] = {"n", "123", "12", "13", "1", "23", "2", "3",
                             "a", "0", "03", "02", "023", "01", "013", "012"};
// Rows without a mnemonic are null.
const char *const arith_logic[16] = {"add",  "and",   "or",    "xor",   "sub",   "andn",  "orn",   "xnor",
                                     "addc", "mulx",  nullptr, nullptr, "subc",  "sdivx", nullptr, nullptr};
const char *const tarith_shift[8] = {"taddcc", "tsubcc", "taddcctv", "tsubcctv", "mulscc", "sll", "srl", "sra"};
// The row is the low four bits of op3. The alternate-space forms use the same rows and get an "a"
// appended by `dsiIULoadStore`.
const char *const iu_load_store[16] = {"lduw", "ldub", "lduh", "ldd", "stw",   "stb",    "sth", "std",
                                       "ldsw", "ldsb", "ldsh", "ldx", nullptr, "ldstub", "stx", "swap"};
const char FPType[4] = {'i', 's', 'd', 'q'};
// Replaces `FPType` for conversions with opf 0x80-0x9F, where format 0 is a 64-bit integer rather
// than a 32-bit one.
const char FPType64[4] = {'x', 's', 'd', 'q'};
const char *const FPOp0[3] = {"mov", "neg", "abs"};
const char *const FPOp2[4] = {"add", "sub", "mul", "div"};
const char INVALID[] = "????";

// ---------------------------------------------------------------------------
// The fields of one word (bit 31 highest).

struct Fields {
  uint32_t word;
  uint32_t op() const { return word >> 30; }
  uint32_t rd() const { return (word >> 25) & 31; }
  // Overlaps the low four bits of `rd`; the fifth bit of that field is the annul bit, so a branch
  // must be read with `cond` and `annul`, not with `rd`.
  uint32_t cond() const { return (word >> 25) & 15; }
  bool annul() const { return (word >> 29) & 1; }
  uint32_t op2() const { return (word >> 22) & 7; }
  uint32_t op3() const { return (word >> 19) & 63; }
  uint32_t rs1() const { return (word >> 14) & 31; }
  bool i() const { return (word >> 13) & 1; }
  // Tells a 64-bit shift from a 32-bit one. In other immediate forms the same bit is the sign of
  // `simm13`.
  bool x() const { return (word >> 12) & 1; }
  uint32_t field13() const { return word & 0x1FFF; }
  // Sign extension by flipping the sign bit and subtracting its weight: 0x1FF8 becomes 0x0FF8 -
  // 0x1000 = -8, while 0x0008 becomes 0x1008 - 0x1000 = 8. The range is -4096 to 4095.
  int32_t simm13() const { return static_cast<int32_t>(field13() ^ 0x1000) - 0x1000; }
  uint32_t rs2() const { return word & 31; }
  uint32_t opf() const { return (word >> 5) & 0x1FF; }
  uint32_t asi() const { return (word >> 5) & 0xFF; }
  uint32_t imm22() const { return word & 0x3FFFFF; }
};

// The text being appended to a line; never writes past the line's room.
class Text {
 public:
  // Keeps what the line already holds and appends after it, so the caller must pass a terminated
  // string. The search stops at 255, which leaves room for the terminator even when the line is
  // full.
  explicit Text(char *line) : line_(line), used_(strnlen(line, kDecodedLineBytes - 1)) { line_[used_] = 0; }
  __attribute__((format(printf, 2, 3))) void put(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line_ + used_, kDecodedLineBytes - used_, format, args);
    va_end(args);
    // vsnprintf answers the length it wanted, not the length it wrote, so a cut text has to be
    // clamped to the terminator's index. With 250 bytes used and 10 wanted, 6 bytes remain and
    // `used_` becomes 255; later calls then add nothing.
    if (n > 0) used_ += static_cast<size_t>(n) < kDecodedLineBytes - used_ ? static_cast<size_t>(n)
                                                                           : kDecodedLineBytes - 1 - used_;
  }
  // Pads to eight columns but does not cut a longer name.
  void field(const char *mnemonic) { put("%-8s", mnemonic); }
  int32_t length() const { return static_cast<int32_t>(used_); }

 private:
  char *line_;
  size_t used_;
};

// A mnemonic built from parts, for the 8-character field.
struct Mnemonic {
  char text[32];
  // Used as a temporary inside the call that consumes it. Its `text` lives until the end of that
  // full expression, so the pointer must not be kept for a later statement.
  __attribute__((format(printf, 2, 3))) Mnemonic(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
};

// The address text of a memory operand, jump or trap (`address`).
struct Address {
  char text[48];
  // The order of the tests matters: the register form comes first, then %g0 as base, then the
  // sign. With the field 0x1FF8, base %fp gives "%fp - 0x8" but base %g0 gives "0x1ff8". A zero
  // offset leaves the bare register. Brackets are left to the caller, because jumps and traps
  // print none.
  explicit Address(Fields f) {
    if (!f.i())
      snprintf(text, sizeof text, "%s + %s", ireg_names[f.rs1()], ireg_names[f.rs2()]);
    else if (f.rs1() == 0)
      snprintf(text, sizeof text, "0x%x", f.field13());
    else if (f.simm13() > 0)
      snprintf(text, sizeof text, "%s + 0x%x", ireg_names[f.rs1()], static_cast<unsigned>(f.simm13()));
    else if (f.simm13() < 0)
      snprintf(text, sizeof text, "%s - 0x%x", ireg_names[f.rs1()], static_cast<unsigned>(-f.simm13()));
    else
      snprintf(text, sizeof text, "%s", ireg_names[f.rs1()]);
  }
};

// The alternate-space address text (`regaddr_asi`).
struct AsiAddress {
  char text[48];
  // Brings its own brackets, unlike `Address`, because the ASI number follows them in decimal. An
  // index of %g0 is dropped from the text.
  explicit AsiAddress(Fields f) {
    if (f.rs2() == 0)
      snprintf(text, sizeof text, "[%s] %u", ireg_names[f.rs1()], f.asi());
    else
      snprintf(text, sizeof text, "[%s + %s] %u", ireg_names[f.rs1()], ireg_names[f.rs2()], f.asi());
  }
};

// A branch or call: the mnemonic field, then the target at the text's end.
void branch(Text &t, const char *mnemonic, uint64_t target_address, uint64_t *target, int32_t *position) {
  // The target itself is not printed here. The caller gets the address and the column and decides
  // whether to add it: `vgdisasm` does, `disasmOneInstruction` does not.
  t.field(mnemonic);
  *target = target_address;
  *position = t.length();
}

// btst, bset, btog, bclr: an immediate mask as its raw 13-bit field.
void bit_form(Text &t, const char *mnemonic, Fields f, uint32_t reg) {
  // `reg` is the register tested or changed in place; the callers have already checked that the
  // instruction has this shape. A mask of -2 appears as 0x1ffe.
  if (f.i())
    t.put("%-8s0x%x, %s", mnemonic, f.field13(), ireg_names[reg]);
  else
    t.put("%-8s%s, %s", mnemonic, ireg_names[f.rs2()], ireg_names[reg]);
}

// The arithmetic and logic group: op3 below 0x20, and 0x2D.
void dsiArithLogic(Text &t, Fields f) {
  // Masking lets 0x2D join the table: 0x2D & 15 = 13, the sdivx row, and its bit 0x10 is clear, so
  // it gets no "cc".
  const uint32_t row = f.op3() & 15;
  const bool cc = (f.op3() & 0x10) != 0;
  const char *const suffix = cc ? "cc" : "";
  const char *const name = arith_logic[row];
  // Rows 10, 11, 14 and 15 have no name. The word and the row also go to standard output, flushed
  // at once, apart from the line being built.
  if (!name) {
    printf("\n** %d %d\n", static_cast<int32_t>(f.word), static_cast<int32_t>(row));
    fflush(stdout);
    t.put("%s", INVALID);
    return;
  }
  const uint32_t rd = f.rd(), rs1 = f.rs1(), rs2 = f.rs2();
  switch (row) {
    case 0:  // add
      // Only an immediate added in place reads as inc. A step of 1 is left out, other steps are
      // printed signed. "inc" plus a five-column suffix keeps the eight-column mnemonic field.
      if (f.i() && rd == rs1) {
        if (f.simm13() == 1)
          t.put("inc%-5s%s", suffix, ireg_names[rd]);
        else
          t.put("inc%-5s%d, %s", suffix, f.simm13(), ireg_names[rd]);
        return;
      }
      break;
    case 1:  // and
      // With %g0 as destination the result is discarded and only the condition codes remain, which
      // is what makes it a test.
      if (cc && rd == 0) return bit_form(t, "btst", f, rs1);
      break;
    case 2:  // or
      if (cc && !f.i() && rs1 == 0 && rd == 0) return t.put("%-8s%s", "tst", ireg_names[rs2]);
      // Tested before the mov forms, so a word with both rs1 and rd equal to %g0 reads as bset
      // rather than mov or clr.
      if (!cc && rd == rs1) return bit_form(t, "bset", f, rd);
      if (!cc && rs1 == 0) {
        // An immediate zero stays "mov 0"; clr is used just for the register form with %g0 as both
        // sources.
        if (f.i()) return t.put("%-8s%d, %s", "mov", f.simm13(), ireg_names[rd]);
        if (rs2 == 0) return t.put("%-8s%s", "clr", ireg_names[rd]);
        return t.put("%-8s%s, %s", "mov", ireg_names[rs2], ireg_names[rd]);
      }
      break;
    case 3:  // xor
      if (rd == rs1) return bit_form(t, "btog", f, rd);
      break;
    case 4:  // sub
      // Must come before the dec and neg tests: a subtraction that keeps only the condition codes
      // is a comparison, whatever its sources. subcc %o1, 5, %g0 reads "cmp %o1, 5".
      if (cc && rd == 0) {
        if (f.i()) return t.put("%-8s%s, %d", "cmp", ireg_names[rs1], f.simm13());
        return t.put("%-8s%s, %s", "cmp", ireg_names[rs1], ireg_names[rs2]);
      }
      if (f.i() && rd == rs1) {
        if (f.simm13() == 1) return t.put("dec%-5s%s", suffix, ireg_names[rd]);
        return t.put("dec%-5s%d, %s", suffix, f.simm13(), ireg_names[rd]);
      }
      // Subtracting from %g0 is 0 - rs2, hence a negation.
      if (!f.i() && rs1 == 0) {
        if (rs2 == rd) return t.put("%-8s%s", "neg", ireg_names[rd]);
        return t.put("%-8s%s, %s", "neg", ireg_names[rs2], ireg_names[rd]);
      }
      break;
    case 5:  // andn
      if (rd == rs1) return bit_form(t, "bclr", f, rd);
      break;
    case 7:  // xnor
      // xnor with %g0 inverts every bit of rs1.
      if (!f.i() && rs2 == 0) {
        if (rd == rs1) return t.put("%-8s%s", "not", ireg_names[rs1]);
        return t.put("%-8s%s, %s", "not", ireg_names[rs1], ireg_names[rd]);
      }
      break;
    default:
      break;
  }
  // Everything without a synthetic form ends here. The suffix is joined to the name, so op3 0x18
  // is row 8 with the cc bit and reads "addccc".
  t.field(Mnemonic("%s%s", name, suffix).text);
  if (f.i())
    t.put("%s, %d, %s", ireg_names[rs1], f.simm13(), ireg_names[rd]);
  else
    t.put("%s, %s, %s", ireg_names[rs1], ireg_names[rs2], ireg_names[rd]);
}

// Floating-point operate, op3 0x34 and 0x35.
void dsiFPop(Text &t, Fields f) {
  // opf carries the operand format in its low two bits and the operation in the next three. For
  // 0x04E these are 2 and 3, which give 'd' and "div", so fdivd.
  const uint32_t opf = f.opf(), type = opf & 3, k = (opf >> 2) & 7;
  const char letter = FPType[type];
  const char *const rs1 = freg_names[f.rs1()], *const rs2 = freg_names[f.rs2()], *const rd = freg_names[f.rd()];
  if (f.op3() == 0x35) {
    // Bit 2 of opf selects the "e" variants: 0x052 is fcmpd, 0x056 is fcmped. The rd field, where
    // the encoder puts the %fcc number, is not shown.
    if (opf >= 0x50 && opf <= 0x57 && type != 0) {
      t.field(Mnemonic("fcmp%s%c", (opf & 4) ? "e" : "", letter).text);
      return t.put("%s, %s", rs1, rs2);
    }
    return t.put("%s", INVALID);
  }
  if (opf <= 0x1F && k <= 2 && type != 0) {
    t.field(Mnemonic("f%s%c", FPOp0[k], letter).text);
    return t.put("%s, %s, %s", rs1, rs2, rd);
  }
  if (opf >= 0x20 && opf <= 0x3F && k == 2 && type != 0) {
    t.field(Mnemonic("fsqrt%c", letter).text);
    return t.put("%s, %s", rs2, rd);
  }
  if (opf >= 0x40 && opf <= 0x4F && type != 0) {
    t.field(Mnemonic("f%s%c", FPOp2[k & 3], letter).text);
    return t.put("%s, %s, %s", rs1, rs2, rd);
  }
  const bool from64 = opf >= 0x80 && opf <= 0x9F;
  // For conversions the low two bits are the source format and the next two the destination: 0x084
  // goes from 0 to 1 and reads fxtos, 0x0C9 from 1 to 2 and reads fstod.
  if (from64 || (opf >= 0xC0 && opf <= 0xDF)) {
    const uint32_t to = (opf >> 2) & 3;
    // Converting a format to itself is refused, and so is any non-integer destination in the half
    // with bit 0x10 set; 0x0D1 passes with destination 0 and reads fstoi.
    if (type == to || ((opf & 0x10) && to != 0)) return t.put("%s", INVALID);
    const char *const letters = from64 ? FPType64 : FPType;
    t.field(Mnemonic("f%cto%c", letters[type], letters[to]).text);
    return t.put("%s, %s", rs2, rd);
  }
  t.put("%s", INVALID);
}

// op 2, op3 from 0x20 (but 0x2D).
void dsiArithLogic2(Text &t, Fields f) {
  const uint32_t op3 = f.op3();
  const char *const rs1 = ireg_names[f.rs1()], *const rs2 = ireg_names[f.rs2()], *const rd = ireg_names[f.rd()];
  if (op3 <= 0x27) {
    t.field(tarith_shift[op3 & 7]);
    if (!f.i()) return t.put("%s, %s, %s", rs1, rs2, rd);
    // For a 64-bit shift, bit 12 would be taken as the sign of `simm13`. A count of 40 is stored
    // as 0x1028, which would read as -4056; the low six bits give 40.
    const int32_t n = f.x() ? static_cast<int32_t>(f.word & 0x3F) : f.simm13();
    return t.put("%s, %d, %s", rs1, n, rd);
  }
  // These are the V8 state register reads, picked by the low two bits of op3. The encoder's
  // `flushw`, op3 0x2B with rd zero, therefore lists as "mov %tbr, %g0".
  if (op3 <= 0x2B) return t.put("%-8s%s, %s", "mov", IUstate_reg[op3 & 3], rd);
  // Removes the gaps first, so that the next test can take 0x30-0x33 as the state register writes
  // by an upper bound alone.
  if (op3 == 0x2C || op3 == 0x2E || op3 == 0x2F || op3 >= 0x3E) return t.put("%s", INVALID);
  if (op3 <= 0x33) {
    const char *const state = IUstate_reg[op3 & 3];
    // The write instructions store rs1 xor the second operand. With %g0 as rs1 that is just the
    // operand, so the shorter mov is exact.
    if (f.rs1() != 0) {
      if (!f.i()) return t.put("%-8s%s, %s, %s", "wr", rs1, rs2, state);
      return t.put("%-8s%s, 0x%x, %s", "wr", rs1, static_cast<unsigned>(f.simm13()), state);
    }
    if (f.i()) return t.put("%-8s0x%x, %s", "mov", static_cast<unsigned>(f.simm13()), state);
    return t.put("%-8s%s, %s", "mov", rs2, state);
  }
  if (op3 <= 0x35) return dsiFPop(t, f);
  if (op3 <= 0x37) {
    // The coprocessor operate text, inline.
    t.field(Mnemonic("cp%u", (op3 & 1) * 512 + ((f.word >> 5) & 0x1FF)).text);
    return t.put("%s, %s, %s", creg_names[f.rs1()], creg_names[f.rs2()], creg_names[f.rd()]);
  }
  const Address a(f);
  switch (op3) {
    case 0x38:
      if (f.rd() == 0) {
        // 0x2008 is the immediate bit plus an offset of 8. Together with register 31 (%i7) or 15
        // (%o7) this jumps past the call and its delay slot, the usual return from a routine with
        // its own window or from a leaf.
        if ((f.word & 0x3FFF) == 0x2008 && f.rs1() == 31) return t.put("ret");
        if ((f.word & 0x3FFF) == 0x2008 && f.rs1() == 15) return t.put("retl");
        return t.put("%-8s%s", "jmp", a.text);
      }
      // An indirect call: the target depends on a register, so no target is reported and the
      // position stays -1.
      if (f.rd() == 15) return t.put("%-8s%s", "call", a.text);
      return t.put("%-8s%s, %s", "jmpl", a.text, rd);
    case 0x39: return t.put("%-8s%s", "rett", a.text);
    // The condition sits where a branch has it; "t" plus seven columns fills the mnemonic field.
    case 0x3A: return t.put("t%-7s%s", icc[f.cond()], a.text);
    case 0x3B: return t.put("%-8s%s", "iflush", a.text);
    default:  // 0x3C, 0x3D
      const char *const name = op3 == 0x3C ? "save" : "restore";
      // With %g0 in all three places just the window changes, so the operands are dropped.
      if (!f.i() && f.rs1() == 0 && f.rs2() == 0 && f.rd() == 0) return t.field(name);
      if (!f.i()) return t.put("%-8s%s, %s, %s", name, rs1, rs2, rd);
      return t.put("%-8s%s, %d, %s", name, rs1, f.simm13(), rd);
  }
}

// Integer loads and stores, op 3 with op3 below 0x20.
void dsiIULoadStore(Text &t, Fields f) {
  const uint32_t row = f.op3() & 15;
  const char *const name = iu_load_store[row];
  if (!name) return t.put("%s", INVALID);
  // Stores print the data register first. ldstub and swap print like loads, because they also put
  // the old memory value into rd.
  const bool store = (row >= 4 && row <= 7) || row == 14;
  const char *const rd = ireg_names[f.rd()];
  if (f.op3() & 0x10) {
    // Bits 12-5 hold the ASI in these forms, so an immediate offset has no place in them.
    if (f.i()) return t.put("%s", INVALID);
    t.field(Mnemonic("%sa", name).text);
    const AsiAddress a(f);
    if (store) return t.put("%s, %s", rd, a.text);
    return t.put("%s, %s", a.text, rd);
  }
  const Address a(f);
  // Storing %g0 writes zero. Rows 4 to 6 are the word, byte and halfword stores; std and stx keep
  // their own names even with rd zero.
  if (f.rd() == 0 && row >= 4 && row <= 6) {
    static const char *const clears[3] = {"clr", "clrb", "clrh"};
    return t.put("%-8s[%s]", clears[row - 4], a.text);
  }
  if (store) return t.put("%-8s%s, [%s]", name, rd, a.text);
  t.put("%-8s[%s], %s", name, a.text, rd);
}

// Floating-point (op3 0x20-0x27) and coprocessor (0x30-0x37) loads and stores.
void dsiRegisterFileLoadStore(Text &t, Fields f) {
  // Bit 0x10 chooses the register file, the low three bits the operation, so both groups share one
  // switch. It relies on `dsi` having turned away op3 values with bit 3 set.
  const bool co = (f.op3() & 0x10) != 0;
  const char *const reg = co ? creg_names[f.rd()] : freg_names[f.rd()];
  const char *const state = co ? "%csr" : "%fsr";
  const char *const queue = co ? "%cq" : "%fq";
  const Address a(f);
  switch (f.op3() & 7) {
    case 0: return t.put("%-8s[%s], %s", "ld", a.text, reg);
    case 1: return t.put("%-8s[%s], %s", "ld", a.text, state);
    case 2: return t.put("%s", INVALID);
    case 3: return t.put("%-8s[%s], %s", "ldd", a.text, reg);
    case 4: return t.put("%-8s%s, [%s]", "st", reg, a.text);
    case 5: return t.put("%-8s%s, [%s]", "st", state, a.text);
    case 6: return t.put("%-8s%s, [%s]", "std", queue, a.text);
    default: return t.put("%-8s%s, [%s]", "std", reg, a.text);
  }
}

// The log routine of the message vector for an owner's log, or null.
vy_reb_log_fn log_writer() {
  // Each missing link in the chain gives null, and callers must test the result before calling it.
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  return mv ? reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog]) : nullptr;
}

// Buffers of disasmOneInstruction.
char hex_buffer[20];
char text_buffer[256];
// `Text` limits itself by kDecodedLineBytes, not by the size of the buffer it was given, so each
// buffer passed to `dsi` needs exactly that room or more.
static_assert(sizeof text_buffer == kDecodedLineBytes);

}  // namespace

// Splits on the top two bits, then on op2 or op3, and leaves the text to one routine per group.
// `*target` is written only for branches and calls, so a caller has to look at the position before
// using it.
void dsi(char *line, uint64_t address, uint32_t word, uint64_t *target, int32_t *target_position) {
  Text t(line);
  const Fields f{word};
  *target_position = -1;
  switch (f.op()) {
    case 1:
      // The signed displacement is added as unsigned, so a negative one wraps to the right
      // address: 0x1000 with -8 gives 0xFF8.
      return branch(t, "call", address + static_cast<uint64_t>(sparc::disp30_of(word)), target, target_position);
    case 0: {
      const char *const annul = f.annul() ? ",a" : "";
      switch (f.op2()) {
        case 0:
          if (f.imm22() < 10) return t.put("%-8s%u", "unimp", f.imm22());
          return t.put("%-8s0x%x", "unimp", f.imm22());
        case 1:
          return branch(t, Mnemonic("bp%s%s", icc[f.cond()], annul).text,
                        address + static_cast<uint64_t>(sparc::disp19_of(word)), target, target_position);
        case 2:
          return branch(t, Mnemonic("b%s%s", icc[f.cond()], annul).text,
                        address + static_cast<uint64_t>(sparc::disp22_of(word)), target, target_position);
        case 3: return t.put("%s", INVALID);
        case 4:
          // nop is the sethi of zero into %g0, the same word that `nop()` in encoder.h builds.
          if (f.rd() == 0 && f.imm22() == 0) return t.put("nop");
          // The field is shifted back to its place in the value: 0x48D15 prints as 0x12345400, the
          // upper 22 bits of 0x12345678.
          return t.put("%-8s%%hi(0x%x), %s", "sethi", f.imm22() << 10, ireg_names[f.rd()]);
        case 5:
          return branch(t, Mnemonic("fbp%s%s", fcc[f.cond()], annul).text,
                        address + static_cast<uint64_t>(sparc::disp19_of(word)), target, target_position);
        case 6:
          return branch(t, Mnemonic("fb%s%s", fcc[f.cond()], annul).text,
                        address + static_cast<uint64_t>(sparc::disp22_of(word)), target, target_position);
        default:
          return branch(t, Mnemonic("cb%s%s", ccc[f.cond()], annul).text,
                        address + static_cast<uint64_t>(sparc::disp22_of(word)), target, target_position);
      }
    }
    case 2:
      if (f.op3() < 0x20 || f.op3() == 0x2D) return dsiArithLogic(t, f);
      return dsiArithLogic2(t, f);
    default:
      if (f.op3() < 0x20) return dsiIULoadStore(t, f);
      // Leaves 0x20-0x27 and 0x30-0x37, the two ranges the next routine handles.
      if (f.op3() & 8) return t.put("%s", INVALID);
      return dsiRegisterFileLoadStore(t, f);
  }
}

}  // namespace zyn::codegen

extern "C" {

int32_t k_read(const void *address, void *out, size_t length) {
  memcpy(out, address, length);
  return 0;
}

int32_t disasmOneInstruction(const void *address, char **hex_text, char **instruction_text) {
  uint8_t bytes[4];
  k_read(address, bytes, sizeof bytes);
  // The word is put together from single bytes, most significant first, so neither the host's byte
  // order nor the alignment of the address matters.
  const uint32_t word = zyn::codegen::sparc::get_word(bytes);
  using zyn::codegen::hex_buffer;
  using zyn::codegen::text_buffer;
  snprintf(hex_buffer, sizeof hex_buffer, "%.8X   ", word);
  // `dsi` appends, so without this reset the text would follow that of the previous call.
  text_buffer[0] = 0;
  uint64_t target = 0;
  int32_t position = -1;
  // The target and position are dropped, which is why a branch text ends after its mnemonic field.
  zyn::codegen::dsi(text_buffer, reinterpret_cast<uintptr_t>(address), word, &target, &position);
  *hex_text = hex_buffer;
  *instruction_text = text_buffer;
  return 4;
}

int64_t vgdisasm(void *owner, const void *start, int64_t length) {
  if (length <= 0) return 0;
  // Fetched once for the whole run. Without a log the words are still decoded and the byte count
  // is answered as usual.
  const vy_reb_log_fn log = zyn::codegen::log_writer();
  if (log) log(owner, "%s", "");
  const auto *p = static_cast<const uint8_t *>(start);
  // A tail shorter than a word is ignored: a length of 10 gives 2 words and the answer 8.
  const int64_t words = length / 4;
  for (int64_t n = 0; n < words; ++n, p += 4) {
    char line[zyn::codegen::kDecodedLineBytes];
    const uint32_t word = zyn::codegen::sparc::get_word(p);
    const auto address = reinterpret_cast<uintptr_t>(p);
    // The prefix is 22 characters, so a branch with a mnemonic of up to eight characters has its
    // target at column 30. Only the low half of the address is shown, while `dsi` gets all of it
    // for computing targets.
    snprintf(line, sizeof line, "%8.8x : %.8X   ", static_cast<uint32_t>(address), word);
    uint64_t target = 0;
    int32_t position = -1;
    zyn::codegen::dsi(line, address, word, &target, &position);
    // Writes over the terminator that ended the text, which completes the line with the low 32
    // bits of the target.
    if (position >= 0 && static_cast<size_t>(position) < sizeof line)
      snprintf(line + position, sizeof line - static_cast<size_t>(position), "0x%8.8x",
               static_cast<uint32_t>(target));
    // The line must go through "%s": it contains register names such as %sp, which would be taken
    // as conversions if it were the format itself.
    if (log) log(owner, "%s", line);
  }
  if (log) log(owner, "%s", "");
  return 4 * words;
}

}  // extern "C"

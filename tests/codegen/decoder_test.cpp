// The SPARC decoder's texts on both targets: every case of its tables and
// synthetic forms, branch targets, the listing lines vgdisasm writes to the
// owner's log, disasmOneInstruction's buffers, and a sweep of words that
// must all decode inside the line.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "log_capture.h"
#include "options_message_vector.h"
#include "sparc/decoder.h"
#include "sparc/encoder.h"

namespace {

using namespace zyn::codegen::sparc;
using zyn::codegen::dsi;

// A format-3 word from its fields, for encodings the encoder has no
// function for (or refuses).
constexpr uint32_t f3(uint32_t op, uint32_t rd, uint32_t op3, uint32_t rs1, uint32_t i, uint32_t low13) {
  // Only low13 is masked, so a negative immediate such as -8 becomes 0x1FF8 and leaves the fields
  // above it alone. The other arguments are shifted as given: a value too wide for its field would
  // spill into its neighbour.
  return op << 30 | rd << 25 | op3 << 19 | rs1 << 14 | i << 13 | (low13 & 0x1FFF);
}
// The format-3 layout with op fixed at 2 and the low 14 bits split into a nine-bit opf and rs2.
// opf starts at bit 5 and so takes in bit 13, which f3 calls i. No field is masked.
constexpr uint32_t fpo(uint32_t op3, uint32_t opf, uint32_t rs1, uint32_t rs2, uint32_t rd) {
  return 2u << 30 | rd << 25 | op3 << 19 | rs1 << 14 | opf << 5 | rs2;
}

// Decodes one word into a fresh line and hands back the text. Target and position are copied out
// only for callers that ask, while dsi is given real variables for both on each call.
std::string decode(uint32_t word, uint64_t address = 0x1000, uint64_t *target = nullptr, int32_t *position = nullptr) {
  // The line must start as an empty string because dsi appends to what is already there.
  char line[zyn::codegen::kDecodedLineBytes] = "";
  uint64_t t = 0;
  int32_t p = 0;
  dsi(line, address, word, &t, &p);
  if (target) *target = t;
  if (position) *position = p;
  return line;
}

// One word and the exact line it must give, trailing blanks included. Words written as
// *encoder(...) dereference an optional, so they must be ones the encoder accepts; the others are
// built with f3 or fpo, or as a literal.
struct Case {
  uint32_t word;
  const char *text;
};

// For instructions without a branch target. The expectations do not stop the run, so one wrong row
// still lets the later ones report, each with its word in hex.
void expect_texts(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    int32_t position = 0;
    EXPECT_EQ(c.text, decode(c.word, 0x1000, nullptr, &position)) << std::hex << "word 0x" << c.word;
    // decode starts the position at 0, so -1 shows that dsi itself reported that no target belongs
    // on the line.
    EXPECT_EQ(-1, position) << std::hex << "word 0x" << c.word;
  }
}

// The sethi operand is printed as the value it loads, the 22-bit field shifted left by ten: field
// 1 gives %hi(0x400). The unimp rows sit on both sides of ten, where the operand changes from a
// bare digit (9) to hex with a prefix (0xa).
TEST(SparcDecoder, SethiAndItsNop) {
  expect_texts({
      {nop(), "nop"},
      {*sethi(0, o1), "sethi   %hi(0x0), %o1"},
      {*sethi(1, g0), "sethi   %hi(0x400), %g0"},
      {*sethi_hi(0xFFFFFC00, i7), "sethi   %hi(0xfffffc00), %i7"},
      {0x00000005, "unimp   5"},
      {0x00000009, "unimp   9"},
      {0x0000000A, "unimp   0xa"},
      {0x003FFFFF, "unimp   0x3fffff"},
      {0x00C00010, "????"},  // op2 3 (V9 register branches)
  });
}

// One opcode, jmpl, has five spellings chosen by rd, rs1 and the offset. %i7 + 8 is ret only when
// rd is %g0; with rd %o0 it stays jmpl. An immediate of zero is left out, but a %g0 index is
// printed. With a base register a negative offset shows as a subtraction, while with base %g0 the
// raw 13-bit field is shown, so -8 reads 0x1ff8. In the trap rows rd carries the condition: 8 is
// ta, 9 is tne.
TEST(SparcDecoder, JumpsReturnsAndCalls) {
  expect_texts({
      {*jmpl(i7, 8, g0), "ret"},
      {*jmpl(o7, 8, g0), "retl"},
      {*jmpl(l0, g0, g0), "jmp     %l0 + %g0"},
      {*jmpl(g1, 8, g0), "jmp     %g1 + 0x8"},
      {*jmpl(g1, 0, o7), "call    %g1"},
      {*jmpl(o2, o3, i5), "jmpl    %o2 + %o3, %i5"},
      {*jmpl(o0, -4096, g1), "jmpl    %o0 - 0x1000, %g1"},
      {*jmpl(g0, -8, o1), "jmpl    0x1ff8, %o1"},
      {*jmpl(i7, 8, o0), "jmpl    %i7 + 0x8, %o0"},
      {f3(2, 0, 0x39, 31, 1, 8), "rett    %i7 + 0x8"},
      {f3(2, 8, 0x3A, 0, 1, 3), "ta      0x3"},
      {f3(2, 9, 0x3A, 1, 0, 2), "tne     %g1 + %g2"},
      {f3(2, 0, 0x3B, 8, 0, 0), "iflush  %o0 + %g0"},
  });
}

// Synthetic names depend on which registers coincide or are %g0. inc and dec drop a count of 1 and
// print others as signed decimals, whereas the bit operations print the raw 13-bit mask in hex, so
// -8 reads 0x1ff8. inccc and deccc keep their cc suffix, but neg, not, bclr and btog read the same
// for both variants, so the text alone does not tell whether the condition codes are set.
TEST(SparcDecoder, ArithmeticSyntheticForms) {
  expect_texts({
      {*alu(Alu::add, o1, 1, o1), "inc     %o1"},
      {*alu(Alu::addcc, o1, 4, o1), "inccc   4, %o1"},
      {*alu(Alu::addcc, o1, 1, o1), "inccc   %o1"},
      {*alu(Alu::add, o1, -5, o1), "inc     -5, %o1"},
      {*alu(Alu::andcc, o0, 7, g0), "btst    0x7, %o0"},
      {*alu(Alu::andcc, o0, -8, g0), "btst    0x1ff8, %o0"},
      {*alu(Alu::andcc, o0, o1, g0), "btst    %o1, %o0"},
      {*alu(Alu::orcc, g0, o1, g0), "tst     %o1"},
      {*alu(Alu::or_, o0, 1, o0), "bset    0x1, %o0"},
      {*alu(Alu::or_, o0, o1, o0), "bset    %o1, %o0"},
      {*alu(Alu::or_, g0, 5, g0), "bset    0x5, %g0"},  // rd = rs1 comes before mov
      {*alu(Alu::or_, g0, -1, o2), "mov     -1, %o2"},
      {*alu(Alu::or_, g0, g0, o3), "clr     %o3"},
      {*alu(Alu::or_, g0, o1, o2), "mov     %o1, %o2"},
      {*alu(Alu::xor_, o0, 3, o0), "btog    0x3, %o0"},
      {*alu(Alu::xorcc, o0, o2, o0), "btog    %o2, %o0"},
      {*alu(Alu::subcc, o0, 5, g0), "cmp     %o0, 5"},
      {*alu(Alu::subcc, o0, -1, g0), "cmp     %o0, -1"},
      {*alu(Alu::subcc, o0, o1, g0), "cmp     %o0, %o1"},
      {*alu(Alu::sub, o0, 1, o0), "dec     %o0"},
      {*alu(Alu::subcc, o0, 4, o0), "deccc   4, %o0"},
      {*alu(Alu::sub, g0, o2, o3), "neg     %o2, %o3"},
      {*alu(Alu::sub, g0, o2, o2), "neg     %o2"},
      {*alu(Alu::subcc, g0, i2, i2), "neg     %i2"},
      {*alu(Alu::andn, o1, 3, o1), "bclr    0x3, %o1"},
      {*alu(Alu::andncc, o1, o2, o1), "bclr    %o2, %o1"},
      {*alu(Alu::xnor, o1, g0, o1), "not     %o1"},
      {*alu(Alu::xnor, o1, g0, o2), "not     %o1, %o2"},
      {*alu(Alu::xnorcc, o1, g0, o2), "not     %o1, %o2"},
  });
}

// Near misses of the synthetic forms, which must keep their real mnemonic: orcc from %g0 with a
// destination is not mov, and xnor with an immediate is not not. Immediates are signed decimals
// here, down to -4096.
TEST(SparcDecoder, ArithmeticPlainForms) {
  expect_texts({
      {*alu(Alu::add, o0, o1, o2), "add     %o0, %o1, %o2"},
      {*alu(Alu::add, g0, -4096, i7), "add     %g0, -4096, %i7"},
      {*alu(Alu::addcc, o0, 4095, o1), "addcc   %o0, 4095, %o1"},
      {*alu(Alu::and_, o0, 1, o1), "and     %o0, 1, %o1"},
      {*alu(Alu::orcc, g0, 5, o1), "orcc    %g0, 5, %o1"},
      {*alu(Alu::orcc, o1, o2, o3), "orcc    %o1, %o2, %o3"},
      {*alu(Alu::sub, o1, 16, o0), "sub     %o1, 16, %o0"},
      {*alu(Alu::andn, o1, o0, i1), "andn    %o1, %o0, %i1"},
      {*alu(Alu::orn, g0, 1, o0), "orn     %g0, 1, %o0"},
      {*alu(Alu::xnor, o1, 2, o3), "xnor    %o1, 2, %o3"},
      {*alu(Alu::addc, g0, g0, l7), "addc    %g0, %g0, %l7"},
      {*alu(Alu::addccc, o0, o1, o2), "addccc  %o0, %o1, %o2"},
      {*alu(Alu::subccc, o0, o1, o2), "subccc  %o0, %o1, %o2"},
      {*alu(Alu::mulx, o3, o1, o0), "mulx    %o3, %o1, %o0"},
      {*alu(Alu::sdivx, o0, o1, o2), "sdivx   %o0, %o1, %o2"},
      {*alu(Alu::udivx, o0, 7, o2), "sdivx   %o0, 7, %o2"},  // row 13 is sdivx
      {f3(2, 10, 0x19, 8, 0, 9), "mulxcc  %o0, %o1, %o2"},
  });
}

TEST(SparcDecoder, RowsWithoutAMnemonicPrintTheirTraceLine) {
  struct Traced {
    uint32_t word;
    int32_t row;
  };
  // The row is the low four bits of op3, bit 4 being the cc variant: 0x1B gives 11 and 0x1F gives
  // 15.
  for (const Traced &t : {Traced{f3(2, 10, 0x0A, 8, 0, 9), 10}, Traced{f3(2, 10, 0x1B, 8, 1, 5), 11},
                          Traced{f3(2, 1, 0x0E, 2, 0, 3), 14}, Traced{f3(2, 1, 0x1F, 2, 0, 3), 15}}) {
    // The capture is opened for each word and closed before the expectations, so that a failure
    // message is not swallowed and the next pass can open its own.
    testing::internal::CaptureStdout();
    const std::string text = decode(t.word);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("????", text);
    // The trace shows the word as a signed decimal, negative here because op 2 sets bit 31. The
    // first word, 0x94520009, is traced as -1806565367 followed by its row, 10.
    EXPECT_EQ("\n** " + std::to_string(static_cast<int32_t>(t.word)) + " " + std::to_string(t.row) + "\n", out);
  }
}

// The 64-bit shifts share the 32-bit names, but their counts keep six bits, so 63 survives. flushw
// has the op3 that the tables read as a move from %tbr. Immediates written to state registers are
// sign-extended to 32 bits: -8 reads 0xfffffff8. The coprocessor number is opf, plus 512 for op3
// 0x37, so opf 5 gives cp517; with i and the low bits all set, opf is 511 because i is its top
// bit.
TEST(SparcDecoder, ShiftsTaggedArithmeticAndStateRegisters) {
  expect_texts({
      {*shift(Shift::sllx, o0, 32, o1), "sll     %o0, 32, %o1"},
      {*shift(Shift::srlx, l6, 63, l6), "srl     %l6, 63, %l6"},
      {*shift(Shift::srax, i0, 63, i1), "sra     %i0, 63, %i1"},
      {*shift(Shift::sll, o0, 5, o1), "sll     %o0, 5, %o1"},
      {*shift(Shift::sll, o0, o1, o2), "sll     %o0, %o1, %o2"},
      {*shift(Shift::srax, o0, o1, o2), "sra     %o0, %o1, %o2"},
      {f3(2, 10, 0x20, 8, 0, 9), "taddcc  %o0, %o1, %o2"},
      {f3(2, 10, 0x21, 8, 1, 4), "tsubcc  %o0, 4, %o2"},
      {f3(2, 10, 0x22, 8, 0, 9), "taddcctv%o0, %o1, %o2"},  // a full field: no blank
      {f3(2, 10, 0x23, 8, 0, 9), "tsubcctv%o0, %o1, %o2"},
      {f3(2, 9, 0x24, 8, 1, 5), "mulscc  %o0, 5, %o1"},
      {f3(2, 8, 0x28, 0, 0, 0), "mov     %y, %o0"},
      {f3(2, 8, 0x29, 0, 0, 0), "mov     %psr, %o0"},
      {f3(2, 8, 0x2A, 0, 0, 0), "mov     %wim, %o0"},
      {flushw(), "mov     %tbr, %g0"},
      {f3(2, 0, 0x2C, 0, 0, 0), "????"},
      {f3(2, 0, 0x2E, 0, 0, 0), "????"},
      {f3(2, 0, 0x2F, 0, 0, 0), "????"},
      {f3(2, 0, 0x3E, 0, 0, 0), "????"},
      {f3(2, 0, 0x3F, 0, 0, 0), "????"},
      {f3(2, 0, 0x30, 8, 0, 9), "wr      %o0, %o1, %y"},
      {f3(2, 0, 0x31, 8, 1, -8), "wr      %o0, 0xfffffff8, %psr"},
      {f3(2, 0, 0x32, 0, 1, 5), "mov     0x5, %wim"},
      {f3(2, 0, 0x33, 0, 0, 9), "mov     %o1, %tbr"},
      {f3(2, 3, 0x37, 1, 0, (5 << 5) | 2), "cp517   %c1, %c2, %c3"},
      {f3(2, 31, 0x36, 31, 1, 0x1FFF), "cp511   %c31, %c31, %c31"},
  });
}

// The operands vanish only when all three are %g0 in register form, leaving the padded mnemonic
// field with its trailing blanks. The same restore with an immediate 0 is written out in full.
TEST(SparcDecoder, SaveAndRestore) {
  expect_texts({
      {*save(sp, -192, sp), "save    %sp, -192, %sp"},
      {*save(sp, g1, sp), "save    %sp, %g1, %sp"},
      {*save(g0, g0, g0), "save    "},
      {*restore(g0, g0, g0), "restore "},
      {*restore(i0, 0, o0), "restore %i0, 0, %o0"},
      {*restore(g0, 0, g0), "restore %g0, 0, %g0"},
  });
}

// Register numbers are the raw five-bit fields. A double above %f31 keeps bit 5 of its number in
// bit 0 of the field, so F{60} is 28 | 1 = 29, and both F{31} as a single and F{62} as a double
// read %fp31. Moves, negations and absolute values also print the rs1 field, while square roots
// and conversions print two registers. Comparisons do not show which %fcc they set.
TEST(SparcDecoder, FloatingPointOperate) {
  expect_texts({
      {*fpop(fmovs, F{31}, F{1}), "fmovs   %fp0, %fp31, %fp1"},
      {*fpop(fnegs, F{0}, F{0}), "fnegs   %fp0, %fp0, %fp0"},
      {*fpop(fabsd, F{2}, F{4}), "fabsd   %fp0, %fp2, %fp4"},
      {fpo(0x34, 0x03, 0, 4, 8), "fmovq   %fp0, %fp4, %fp8"},
      {fpo(0x34, 0x04, 0, 4, 8), "????"},  // type 0
      {fpo(0x34, 0x0D, 0, 4, 8), "????"},  // k = 3
      {*fpop(fsqrtd, F{2}, F{8}), "fsqrtd  %fp2, %fp8"},
      {fpo(0x34, 0x29, 0, 3, 5), "fsqrts  %fp3, %fp5"},
      {fpo(0x34, 0x25, 0, 3, 5), "????"},  // k = 1 in the square-root range
      {*fpop(faddd, F{0}, F{2}, F{4}), "faddd   %fp0, %fp2, %fp4"},
      {*fpop(fsubd, F{0}, F{2}, F{0}), "fsubd   %fp0, %fp2, %fp0"},
      {*fpop(fmuls, F{4}, F{5}, F{6}), "fmuls   %fp4, %fp5, %fp6"},
      {*fpop(fdivd, F{0}, F{4}, F{0}), "fdivd   %fp0, %fp4, %fp0"},
      {*fpop(faddd, F{60}, F{62}, F{32}), "faddd   %fp29, %fp31, %fp1"},  // raw fields
      {fpo(0x34, 0x40, 0, 2, 4), "????"},
      {*fpop(fdtox, F{2}, F{6}), "fdtox   %fp2, %fp6"},
      {*fpop(fxtod, F{6}, F{4}), "fxtod   %fp6, %fp4"},
      {*fpop(fxtos, F{6}, F{7}), "fxtos   %fp6, %fp7"},
      {*fpop(fstox, F{5}, F{6}), "fstox   %fp5, %fp6"},
      {*fpop(fitod, F{6}, F{0}), "fitod   %fp6, %fp0"},
      {*fpop(fitos, F{3}, F{4}), "fitos   %fp3, %fp4"},
      {*fpop(fdtoi, F{0}, F{6}), "fdtoi   %fp0, %fp6"},
      {*fpop(fstoi, F{1}, F{2}), "fstoi   %fp1, %fp2"},
      {*fpop(fstod, F{31}, F{62}), "fstod   %fp31, %fp31"},
      {*fpop(fdtos, F{4}, F{3}), "fdtos   %fp4, %fp3"},
      {fpo(0x34, 0xC5, 0, 1, 2), "????"},  // s to s
      {fpo(0x34, 0xD6, 0, 1, 2), "????"},  // bit 4 with a target type
      {fpo(0x34, 0x60, 0, 1, 2), "????"},
      {fpo(0x34, 0x69, 1, 2, 4), "????"},  // fsmuld is not read
      {*fcmp(fcmpd, 0, F{0}, F{2}), "fcmpd   %fp0, %fp2"},
      {*fcmp(fcmped, 3, F{62}, F{60}), "fcmped  %fp31, %fp29"},
      {*fcmp(fcmps, 1, F{31}, F{0}), "fcmps   %fp31, %fp0"},
      {*fcmp(fcmpes, 2, F{1}, F{2}), "fcmpes  %fp1, %fp2"},
      {fpo(0x35, 0x50, 0, 1, 0), "????"},  // type 0
      {fpo(0x35, 0x42, 0, 1, 0), "????"},  // not a comparison
      {fpo(0x35, 0x01, 0, 1, 2), "????"},
  });
}

// Storing %g0 becomes clr, clrb or clrh for the word, byte and half-word stores; stx, std and stwa
// keep their names. The alternate-space forms take the asi from bits 5 to 12, print it in decimal
// and leave out a %g0 index that the ordinary forms would show. The asi shares its bits with the
// immediate, which is why the word with i set gives no text.
TEST(SparcDecoder, IntegerLoadsAndStores) {
  expect_texts({
      {*mem(Mem::ldx, o0, at(fp, -8)), "ldx     [%fp - 0x8], %o0"},
      {*mem(Mem::stw, g0, at(o0, g0)), "clr     [%o0 + %g0]"},
      {*mem(Mem::lduw, o0, at(g0, -8)), "lduw    [0x1ff8], %o0"},
      {*mem(Mem::lduw, o0, at(g0, 4095)), "lduw    [0xfff], %o0"},
      {*mem(Mem::ldsb, o0, at(o1, 1)), "ldsb    [%o1 + 0x1], %o0"},
      {*mem(Mem::ldsh, o0, at(l4, -4096)), "ldsh    [%l4 - 0x1000], %o0"},
      {*mem(Mem::ldsw, i3, at(l4, 4095)), "ldsw    [%l4 + 0xfff], %i3"},
      {*mem(Mem::ldub, o2, at(o0, 0)), "ldub    [%o0], %o2"},
      {*mem(Mem::lduh, o2, at(o0, o1)), "lduh    [%o0 + %o1], %o2"},
      {f3(3, 10, 0x03, 8, 0, 9), "ldd     [%o0 + %o1], %o2"},
      {f3(3, 10, 0x0D, 8, 1, 0), "ldstub  [%o0], %o2"},
      {f3(3, 10, 0x0F, 8, 1, 0), "swap    [%o0], %o2"},
      {f3(3, 10, 0x0C, 8, 1, 0), "????"},
      {*mem(Mem::stb, o2, at(o1, -2)), "stb     %o2, [%o1 - 0x2]"},
      {*mem(Mem::stb, g0, at(o1, 0)), "clrb    [%o1]"},
      {*mem(Mem::sth, g0, at(o2, 4)), "clrh    [%o2 + 0x4]"},
      {*mem(Mem::stw, o1, at(o2, 4)), "stw     %o1, [%o2 + 0x4]"},
      {*mem(Mem::stx, g0, at(o0, 0)), "stx     %g0, [%o0]"},
      {*mem(Mem::stx, i5, at(sp, 2175)), "stx     %i5, [%sp + 0x87f]"},
      {f3(3, 0, 0x07, 8, 1, 0), "std     %g0, [%o0]"},
      {f3(3, 10, 0x10, 8, 0, (5 << 5) | 9), "lduwa   [%o0 + %o1] 5, %o2"},
      {f3(3, 10, 0x14, 8, 0, 128 << 5), "stwa    %o2, [%o0] 128"},
      {f3(3, 10, 0x1B, 8, 0, (255 << 5) | 9), "ldxa    [%o0 + %o1] 255, %o2"},
      {f3(3, 0, 0x14, 8, 0, 9), "stwa    %g0, [%o0 + %o1] 0"},
      {f3(3, 10, 0x10, 8, 1, 4), "????"},  // alternate space with an immediate
      {f3(3, 10, 0x1C, 8, 0, 9), "????"},
  });
}

// Both groups follow one pattern, op3 0x20 to 0x27 and 0x30 to 0x37, with the status register and
// queue forms naming a fixed register. The coprocessor rows use rd 5 throughout to show that %csr
// and %cq ignore it. Doubles print the raw field, so F{62} reads %fp31.
TEST(SparcDecoder, FloatingPointAndCoprocessorLoadsAndStores) {
  expect_texts({
      {*fmem(FMem::ldf, F{31}, at(o0, 0)), "ld      [%o0], %fp31"},
      {f3(3, 0, 0x21, 8, 1, 0), "ld      [%o0], %fsr"},
      {f3(3, 0, 0x22, 8, 1, 0), "????"},
      {*fmem(FMem::lddf, F{62}, at(fp, -8)), "ldd     [%fp - 0x8], %fp31"},
      {*fmem(FMem::stf, F{6}, at(l1, 64)), "st      %fp6, [%l1 + 0x40]"},
      {f3(3, 0, 0x25, 8, 0, 0), "st      %fsr, [%o0 + %g0]"},
      {f3(3, 0, 0x26, 8, 1, 0), "std     %fq, [%o0]"},
      {*fmem(FMem::stdf, F{0}, at(l4, 4095)), "std     %fp0, [%l4 + 0xfff]"},
      {f3(3, 5, 0x30, 8, 1, 0), "ld      [%o0], %c5"},
      {f3(3, 5, 0x31, 8, 1, 0), "ld      [%o0], %csr"},
      {f3(3, 5, 0x32, 8, 1, 0), "????"},
      {f3(3, 5, 0x33, 8, 1, 0), "ldd     [%o0], %c5"},
      {f3(3, 5, 0x34, 8, 1, 0), "st      %c5, [%o0]"},
      {f3(3, 5, 0x35, 8, 1, 0), "st      %csr, [%o0]"},
      {f3(3, 5, 0x36, 8, 1, 0), "std     %cq, [%o0]"},
      {f3(3, 5, 0x37, 8, 1, 0), "std     %c5, [%o0]"},
      {f3(3, 5, 0x28, 8, 1, 0), "????"},
      {f3(3, 5, 0x2F, 8, 1, 0), "????"},
      {f3(3, 5, 0x3D, 8, 1, 0), "????"},
  });
}

// A branch has its own case type because dsi's line stops after the mnemonic and the target comes
// back separately. The displacement is in bytes from the branch itself.
struct BranchCase {
  uint32_t word;
  const char *text;
  int64_t displacement;
};

// The displacements include the ends of their fields: -1048576 for 19 bits of words, 8388604 and
// -8388608 for 22, and 2147483644 for call. Neither the prediction hint nor the choice of %icc,
// %xcc or %fcc reaches the text. Names such as fbpuge,a fill the eight columns and leave no blank
// before a target.
TEST(SparcDecoder, BranchesEndWithTheMnemonicFieldAndGiveTheirTarget) {
  // High enough that the furthest backward branch, 8388608 bytes, still lands at a positive
  // address, 0x3F801000.
  const uint64_t at = 0x40001000;
  const BranchCase cases[] = {
      {*call(-8), "call    ", -8},
      {*call(2147483644), "call    ", 2147483644},
      {*bpcc(Cond::ne, Annul::no, Hint::pn, CC::xcc, 16), "bpne    ", 16},
      {*bpcc(Cond::l, Annul::yes, Hint::pt, CC::icc, -1048576), "bpl,a   ", -1048576},
      {*bpcc(Cond::a, Annul::yes, Hint::pt, CC::xcc, 8), "bpa,a   ", 8},
      {*bicc(Cond::a, Annul::no, 8388604), "ba      ", 8388604},
      {*bicc(Cond::leu, Annul::yes, -4), "bleu,a  ", -4},
      {*fbpfcc(FCond::uge, Annul::yes, Hint::pn, 0, 12), "fbpuge,a", 12},
      {*fbpfcc(FCond::ule, Annul::yes, Hint::pn, 3, 12), "fbpule,a", 12},
      {*fbfcc(FCond::u, Annul::no, 20), "fbu     ", 20},
      {*fbfcc(FCond::o, Annul::yes, -8388608), "fbo,a   ", -8388608},
      {0x3DC00003, "cb013,a ", 12},  // op2 7: coprocessor branch
      {0x01C00001, "cbn     ", 4},
  };
  for (const BranchCase &c : cases) {
    uint64_t target = 0;
    int32_t position = 0;
    EXPECT_EQ(c.text, decode(c.word, at, &target, &position)) << std::hex << c.word;
    // A negative displacement cast to unsigned wraps modulo 2^64, so the sum is still the address
    // that many bytes back.
    EXPECT_EQ(at + static_cast<uint64_t>(c.displacement), target) << std::hex << c.word;
    // The position is where the caller may write the target: the end of the text so far.
    EXPECT_EQ(static_cast<int32_t>(strlen(c.text)), position) << std::hex << c.word;
  }
}

// The log of a test GCB: slot 26 of its message vector records each line.
class Listing : public ::testing::Test {
 protected:
  // Each test gets a new fixture, so its log starts empty; the capture is taken out again even
  // when an expectation failed.
  void SetUp() override { log_.install(); }
  void TearDown() override { log_.remove(); }
  cgtest::LogCapture log_;
};

// Builds the expected line from the buffer's real address, which differs from run to run. Just the
// low 32 bits are shown, in lower case, and the word follows in upper case. get_word reads back
// what put_word stored, so the test does not depend on the host's byte order.
std::string line_for(const uint8_t *p, const char *text) {
  char head[64];
  snprintf(head, sizeof head, "%8.8x : %.8X   ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)),
           get_word(p));
  return std::string(head) + text;
}

// Branch targets are cut to their low 32 bits like the address column, but carry a 0x prefix.
std::string target_text(const uint8_t *p) {
  char text[16];
  snprintf(text, sizeof text, "0x%8.8x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

// Three branches at different places check that each target is counted from its own word: the one
// at code + 12 with -8 must name code + 4. Counting from the start of the block would give code -
// 8 instead.
TEST_F(Listing, EveryWordOnALineBetweenEmptyLinesWithTargetsFromTheirOwnAddress) {
  alignas(4) uint8_t code[24] = {};
  put_word(code, *save(sp, -192, sp));
  put_word(code + 4, *alu(Alu::add, o1, 1, o1));
  put_word(code + 8, *bpcc(Cond::a, Annul::yes, Hint::pt, CC::xcc, -8));  // back two words
  put_word(code + 12, *bpcc(Cond::l, Annul::no, Hint::pn, CC::xcc, -8));
  put_word(code + 16, *call(-16));
  put_word(code + 20, nop());
  // A made-up value; the test only checks that it arrives unchanged with each line.
  void *const owner = reinterpret_cast<void *>(0x5EB);
  // The result is the number of bytes decoded, here six words of four.
  EXPECT_EQ(24, vgdisasm(owner, code, sizeof code));
  const std::vector<std::string> expected = {
      "",
      line_for(code, "save    %sp, -192, %sp"),
      line_for(code + 4, "inc     %o1"),
      line_for(code + 8, "bpa,a   ") + target_text(code),
      line_for(code + 12, "bpl     ") + target_text(code + 4),
      line_for(code + 16, "call    ") + target_text(code),
      line_for(code + 20, "nop"),
      "",
  };
  EXPECT_EQ(expected, log_.lines);
  for (void *o : log_.owners) EXPECT_EQ(owner, o);
}

// Lengths are rounded down to whole words: 6 bytes decode one word and return 4. Length 0 writes
// nothing at all, but length 3 still writes the two empty lines around a listing without words.
TEST_F(Listing, PartWordsAreNotDecodedAndNothingIsNothing) {
  alignas(4) uint8_t code[8] = {};
  put_word(code, *mem(Mem::ldx, o0, at(fp, -8)));
  EXPECT_EQ(4, vgdisasm(nullptr, code, 6));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{"", line_for(code, "ldx     [%fp - 0x8], %o0"), ""}), log_.lines);
  log_.lines.clear();
  EXPECT_EQ(0, vgdisasm(nullptr, code, 0));
  EXPECT_TRUE(log_.lines.empty());
  EXPECT_EQ(0, vgdisasm(nullptr, code, 3));
  EXPECT_EQ((std::vector<std::string>{"", ""}), log_.lines);
}

// The caller receives pointers to buffers it does not own, and the next call overwrites them. A
// text that must outlive that call has to be copied, which is why the first pair is checked before
// the second is asked for.
TEST(SparcDecoder, OneInstructionIntoTheSharedBuffersWithoutItsTarget) {
  alignas(4) uint8_t code[8];
  put_word(code, *bpcc(Cond::ne, Annul::yes, Hint::pn, CC::xcc, 64));
  put_word(code + 4, *alu(Alu::subcc, o0, 5, g0));
  char *hex = nullptr, *text = nullptr;
  EXPECT_EQ(4, disasmOneInstruction(code, &hex, &text));
  // The displacement of 64 bytes is stored as 16 words, the 0x10 at the end. The three blanks are
  // part of the string.
  EXPECT_STREQ("32600010   ", hex);
  EXPECT_STREQ("bpne,a  ", text);
  char *hex2 = nullptr, *text2 = nullptr;
  EXPECT_EQ(4, disasmOneInstruction(code + 4, &hex2, &text2));
  EXPECT_EQ(hex, hex2);  // the same buffers, overwritten
  EXPECT_EQ(text, text2);
  EXPECT_STREQ("80A22005   ", hex2);
  // The second text stands alone, so the buffer is emptied between calls although dsi appends.
  EXPECT_STREQ("cmp     %o0, 5", text2);
}

// Any word decodes inside the line, whatever its fields: every value of the
// top 16 bits (op, rd, op2/op3 and part of rs1) with low halves that set
// and clear i, the shift flag, the asi and the immediate.
TEST(SparcDecoder, AnyWordDecodesInsideItsLine) {
  testing::internal::CaptureStdout();  // rows without a mnemonic trace there
  size_t longest = 0;
  for (uint32_t high = 0; high < 0x10000; ++high) {
    for (uint32_t low : {0x0000u, 0xFFFFu, 0x2008u, 0x1FE0u, 0x3001u}) {
      char line[zyn::codegen::kDecodedLineBytes];
      // Filling the line first makes a missing terminator visible: strnlen would then return the
      // full size and the assertion below would fail.
      memset(line, 'x', sizeof line);
      // An empty string again, the place where dsi starts to append.
      line[0] = 0;
      uint64_t target = 0;
      int32_t position = 0;
      dsi(line, 0, high << 16 | low, &target, &position);
      const size_t n = strnlen(line, sizeof line);
      ASSERT_LT(n, sizeof line);
      ASSERT_GT(n, 0u) << std::hex << (high << 16 | low);
      longest = std::max(longest, n);
      // Since n is above 0, a position left at its initial 0 fails here too: dsi must set it to -1
      // or to the end of the text.
      ASSERT_TRUE(position == -1 || position == static_cast<int32_t>(n));
    }
  }
  // Ends the capture and drops the trace, which has its own test above.
  testing::internal::GetCapturedStdout();
  // A tighter bound on the text itself, whatever the size of the buffer.
  EXPECT_LT(longest, 48u);
}

// A line already near full is never written past.
TEST(SparcDecoder, AFullLineIsCutNotOverrun) {
  // Eight bytes more than dsi may use, so that an overrun lands inside the array and can be seen.
  char line[zyn::codegen::kDecodedLineBytes + 8];
  memset(line, 'a', sizeof line);
  // The string is now four short of the limit, leaving room for three more characters and the
  // terminator, far less than the full add line needs.
  line[zyn::codegen::kDecodedLineBytes - 4] = 0;
  uint64_t target = 0;
  int32_t position = 0;
  dsi(line, 0, *alu(Alu::add, o0, o1, o2), &target, &position);
  EXPECT_EQ(zyn::codegen::kDecodedLineBytes - 1, strlen(line));
  // The first byte past the limit must still hold its filler.
  EXPECT_EQ('a', line[zyn::codegen::kDecodedLineBytes]);
}

}  // namespace

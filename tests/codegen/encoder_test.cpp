// The SPARC V9 encoder on both targets: the words of every format at its
// limits (GNU as's words, see encoder_cases.cpp), the values it refuses
// instead of truncating, big-endian code memory, and displacement patches.
#include <gtest/gtest.h>

#include <cstring>

#include "encoder_cases.h"
#include "sparc/encoder.h"

namespace {

using namespace zyn::codegen::sparc;

// Encodings checked while compiling: the encoder is usable in constant
// tables (the compare emitters keep their branch words that way).
static_assert(*bpcc(Cond::ne, Annul::no, Hint::pn, CC::xcc, 0) == 0x12600000);
// On SPARC, nop is sethi 0, %g0, so its word is the bare sethi opcode with every operand field
// zero.
static_assert(nop() == 0x01000000 && flushw() == 0x81580000);
// A refused encoding is an empty optional, which tests false. 4096 is one past the top of the
// signed 13-bit immediate (-4096 to 4095), and 2 is not a multiple of the 4-byte instruction size.
static_assert(!alu(Alu::add, o0, 4096, o0) && !call(2));

TEST(SparcEncoder, EveryFormatAtItsLimitsGivesTheAssemblersWord) {
  for (const cgtest::EncoderCase &c : cgtest::encoder_cases()) {
    // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
    // when it is empty.
    ASSERT_TRUE(c.word.has_value()) << c.assembly;
    EXPECT_EQ(c.expected, *c.word) << c.assembly << std::hex << " got 0x" << *c.word;
  }
}

// Values out of a field's range: each would truncate into another valid
// instruction, so each is refused.
TEST(SparcEncoder, RefusesWhatDoesNotFitInsteadOfTruncating) {
  struct Refusal {
    const char *what;
    Word word;
  };
  // Most rows sit just past a limit. Branch fields count words, so a signed 22-bit field spans
  // -8388608 to 8388604 bytes, a 19-bit one -1048576 to 1048572, and the 30-bit call field
  // -2147483648 to 2147483644. Single registers stop at %f31, while doubles are even numbers up to
  // %f62.
  const Refusal refusals[] = {
      {"call beyond +2^31", call(2147483648LL)},
      {"call below -2^31", call(-2147483652LL)},
      {"call to an unaligned target", call(6)},
      {"sethi field of 23 bits", sethi(0x400000, o0)},
      {"sethi %hi of a 33-bit value", sethi_hi(0x100000000ULL, o0)},
      {"sethi into register 32", sethi(1, R{32})},
      {"Bicc beyond its 22 bits", bicc(Cond::a, Annul::no, 8388608)},
      {"Bicc below its 22 bits", bicc(Cond::a, Annul::no, -8388612)},
      {"BPcc beyond its 19 bits", bpcc(Cond::e, Annul::no, Hint::pt, CC::xcc, 1048576)},
      {"BPcc below its 19 bits", bpcc(Cond::e, Annul::no, Hint::pt, CC::xcc, -1048580)},
      {"BPcc unaligned", bpcc(Cond::e, Annul::no, Hint::pt, CC::xcc, 2)},
      {"FBfcc beyond its 22 bits", fbfcc(FCond::e, Annul::no, 8388608)},
      {"FBPfcc beyond its 19 bits", fbpfcc(FCond::e, Annul::no, Hint::pn, 0, 1048576)},
      {"FBPfcc on %fcc4", fbpfcc(FCond::e, Annul::no, Hint::pn, 4, 8)},
      {"simm13 4096", alu(Alu::add, o0, 4096, o0)},
      {"simm13 -4097", alu(Alu::or_, o0, -4097, o0)},
      {"simm13 near 2^64", alu(Alu::sub, o0, INT64_MIN, o0)},
      {"rd 32", alu(Alu::add, o0, o1, R{32})},
      {"rs1 200", alu(Alu::add, R{200}, 1, o0)},
      {"rs2 32", alu(Alu::add, o0, R{32}, o0)},
      {"sll by 32", shift(Shift::sll, o0, 32, o0)},
      {"sllx by 64", shift(Shift::sllx, o0, 64, o0)},
      {"srl by -1", shift(Shift::srl, o0, -1, o0)},
      {"jmpl offset 4096", jmpl(o7, 4096, g0)},
      {"save frame of -4097", save(sp, -4097, sp)},
      {"restore offset 4096", restore(i0, 4096, o0)},
      {"single register %f32", fpop(fmovs, F{32}, F{0})},
      {"double register %f1", fpop(faddd, F{1}, F{2}, F{4})},
      {"double register %f64", fpop(fmuld, F{0}, F{64}, F{4})},
      {"one-source operation given two sources", fpop(fnegs, F{0}, F{1}, F{2})},
      {"two-source operation given one source", fpop(faddd, F{0}, F{2})},
      {"comparison as an operate", fpop(fcmpd, F{0}, F{2}, F{4})},
      {"operate as a comparison", fcmp(faddd, 0, F{0}, F{2})},
      {"comparison into %fcc4", fcmp(fcmpd, 4, F{0}, F{2})},
      {"load offset 4096", mem(Mem::ldx, o0, at(fp, 4096))},
      {"store offset -4097", mem(Mem::stx, o0, at(fp, -4097))},
      {"load into register 32", mem(Mem::ldx, R{32}, at(fp, 8))},
      {"index register 32", mem(Mem::ldx, o0, at(fp, R{32}))},
      {"ldd into %f1", fmem(FMem::lddf, F{1}, at(fp, 8))},
      {"ld into %f32", fmem(FMem::ldf, F{32}, at(fp, 8))},
      {"std of %f63", fmem(FMem::stdf, F{63}, at(fp, 8))},
  };
  // The streamed operands are evaluated only when the expectation fails, that is when a word is
  // present, so *r.word never reads an empty optional.
  for (const Refusal &r : refusals) EXPECT_FALSE(r.word.has_value()) << r.what << " gave 0x" << std::hex << *r.word;
}

TEST(SparcEncoder, CodeMemoryIsBigEndianOnEveryHost) {
  uint8_t bytes[4];
  // The low 13 bits are 0x1F40, which sign-extends to 0x1F40 - 0x2000 = -192. All four bytes
  // differ, so any swap would show.
  put_word(bytes, 0x9DE3BF40);  // save %sp, -192, %sp
  EXPECT_EQ(0x9D, bytes[0]);
  EXPECT_EQ(0xE3, bytes[1]);
  EXPECT_EQ(0xBF, bytes[2]);
  EXPECT_EQ(0x40, bytes[3]);
  // A round trip alone would also pass with both functions in host order; the byte checks above
  // pin the order itself.
  EXPECT_EQ(0x9DE3BF40u, get_word(bytes));
}

TEST(SparcEncoder, CursorWritesWordsAndKeepsAFailure) {
  uint8_t code[12];
  // The filler makes any stray write past the second word visible.
  memset(code, 0xEE, sizeof code);
  CodeCursor cursor(code, code + 10);  // room for two words only
  EXPECT_TRUE(cursor.emit(nop()));
  EXPECT_FALSE(cursor.emit(alu(Alu::add, o0, 5000, o0)));  // refused: not written
  // A refused word leaves no gap: the cursor stays put, and the next accepted word lands at code +
  // 4.
  EXPECT_EQ(code + 4, cursor.here());
  EXPECT_TRUE(cursor.emit(flushw()));
  EXPECT_FALSE(cursor.emit(nop()));  // no room
  EXPECT_EQ(code + 8, cursor.here());
  EXPECT_TRUE(cursor.failed());
  EXPECT_EQ(0x01000000u, get_word(code));
  EXPECT_EQ(0x81580000u, get_word(code + 4));
  // Two bytes remain before the cursor's end, too few for a word, and no part of one may be
  // written there.
  EXPECT_EQ(0xEE, code[8]);
  EXPECT_EQ(0xEE, code[9]);
}

TEST(SparcEncoder, DisplacementsReadBackAtTheirLimits) {
  // The field holds d / 4, so -4 is stored as 0x7FFFF and must be sign-extended when read back.
  // The extremes are -2^18 and 2^18 - 1 words.
  for (int64_t d : {int64_t{0}, int64_t{4}, int64_t{-4}, int64_t{1048572}, int64_t{-1048576}}) {
    EXPECT_EQ(d, disp19_of(*bpcc(Cond::g, Annul::no, Hint::pn, CC::xcc, d)));
    // Annul, prediction and %fcc2 set bits above the displacement, which the reader has to mask
    // off.
    EXPECT_EQ(d, disp19_of(*fbpfcc(FCond::g, Annul::yes, Hint::pt, 2, d)));
  }
  for (int64_t d : {int64_t{8388604}, int64_t{-8388608}}) EXPECT_EQ(d, disp22_of(*bicc(Cond::a, Annul::no, d)));
  for (int64_t d : {int64_t{2147483644}, int64_t{-2147483648LL}}) EXPECT_EQ(d, disp30_of(*call(d)));
}

TEST(SparcEncoder, PatchesReplaceOnlyTheDisplacement) {
  uint8_t code[64] = {};
  put_word(code, *bpcc(Cond::l, Annul::yes, Hint::pn, CC::xcc, 0));
  // The displacement counts from the branch's own address: 40 bytes, stored as 10 words.
  ASSERT_TRUE(patch_disp19(code, code + 40));
  EXPECT_EQ(*bpcc(Cond::l, Annul::yes, Hint::pn, CC::xcc, 40), get_word(code));
  // Going from 40 back to 0 shows that the old field is cleared first; merely OR-ing in the new
  // value would leave 10 words there.
  ASSERT_TRUE(patch_disp19(code, code));  // a branch to itself
  EXPECT_EQ(0, disp19_of(get_word(code)));

  put_word(code + 8, *fbpfcc(FCond::u, Annul::yes, Hint::pn, 0, 0));
  // A backward target: code - (code + 8) = -8, stored as -2 words.
  ASSERT_TRUE(patch_disp19(code + 8, code));
  EXPECT_EQ(-8, disp19_of(get_word(code + 8)));
  EXPECT_EQ(*fbpfcc(FCond::u, Annul::yes, Hint::pn, 0, -8), get_word(code + 8));

  put_word(code + 12, *bicc(Cond::ne, Annul::no, 0));
  ASSERT_TRUE(patch_disp22(code + 12, code + 60));
  // 60 - 12 = 48 bytes, since the branch itself sits at offset 12.
  EXPECT_EQ(48, disp22_of(get_word(code + 12)));
}

TEST(SparcEncoder, PatchesRefuseOtherWordsAndFarTargets) {
  uint8_t code[16] = {};
  const uint32_t branch = *bpcc(Cond::e, Annul::no, Hint::pn, CC::xcc, 8);
  put_word(code, branch);
  EXPECT_FALSE(patch_disp19(code, code + 2));        // unaligned
  // In a BPcc the bits just above the 19-bit field hold the prediction and the condition-code
  // selection, so a 22-bit patch would overwrite them.
  EXPECT_FALSE(patch_disp22(code, code + 8));        // a BPcc has no 22-bit field
  // Both refusals must leave the word in memory as it was.
  EXPECT_EQ(branch, get_word(code));
  const uint32_t add = *alu(Alu::add, o0, 1, o0);
  put_word(code + 4, add);
  // The target is aligned and only 4 bytes back, so the kind of instruction is the sole ground for
  // refusal.
  EXPECT_FALSE(patch_disp19(code + 4, code));
  EXPECT_EQ(add, get_word(code + 4));
  // Reach checked on the words themselves (no memory that far).
  EXPECT_FALSE(with_disp19(branch, 1048576).has_value());
  // The right side is an optional: an empty one compares unequal to a word, so a refusal fails
  // here without being dereferenced.
  EXPECT_EQ(*bpcc(Cond::e, Annul::no, Hint::pn, CC::xcc, -1048576), with_disp19(branch, -1048576));
  EXPECT_FALSE(with_disp22(*bicc(Cond::a, Annul::no, 0), -8388612).has_value());
  EXPECT_FALSE(with_disp30(add, 8).has_value());
  // The lowest call displacement is -2^29 words, field 0x20000000, giving the word 0x60000000.
  EXPECT_EQ(*call(-2147483648LL), with_disp30(*call(0), -2147483648LL));
}

}  // namespace

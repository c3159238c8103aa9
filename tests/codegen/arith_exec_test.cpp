// Arithmetic and logic in generated code, run under qemu-sparc64 on
// hand-built icode: integer results and their overflow branches, doubles
// with missing values, the 0-or-1 operations, and the missing-value code's
// answers. Natively the runs are skipped; the binds still run there.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cstring>
#include <limits>

#include "emit_support.h"
#include "exec_fixture.h"
#include "rc_codegen.h"
#include "runs_code.h"
#include "util_services.h"

namespace arith_exec_test {

using cgtest::icode;

// The two ends of the long range, where wrapping shows: kMax64 + 1 is stored as kMin64, and kMin64
// - 1 as kMax64.
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
// Missing values are held as bit patterns because the tests must tell one from another: a result
// of kDot where kA is wanted is a failure, though both are missing.
constexpr uint64_t kDot = vz_missing_bits(kMissingIndexOrdinary);
constexpr uint64_t kUnderscore = vz_missing_bits(kMissingIndexUnderscore);
constexpr uint64_t kA = vz_missing_bits(kMissingIndexA);
constexpr uint64_t kB = vz_missing_bits(kMissingIndexA + 1);
constexpr uint64_t kZ = vz_missing_bits(kMissingValues);

// Doubles are compared through their bits, so that -0.0 and 0.0, equal as doubles, count as
// different results.
uint64_t bits(double v) { return __builtin_bit_cast(uint64_t, v); }

// Fixture of the tests below. They bind a short stream first, since the bind gives the variables
// their addresses, then put operands into the variables, run the stream and read the result
// variable back. The code of the term() reached is the run's answer.
class ArithExec : public cgtest::ExecTest {
 protected:
  // R := A op B in `type`, then BTOVFL_ to a label: the run answers 2 when
  // the branch is taken, 1 when not. B is the literal `b` when `b_literal`.
  std::vector<Icode> tested(uint32_t op, int32_t type, bool b_literal, int64_t b) {
    // With WGBLIT the B field holds the value itself; without it, B names variable 1. The cast
    // keeps all 64 bits of a negative literal.
    const uint64_t m = b_literal ? WGBLIT : 0;
    const uint64_t bf = b_literal ? static_cast<uint64_t>(b) : var(type, 1);
    // NEG_ has one operand, so its B stays 0. Without an overflow the branch falls through to
    // term(1); with one it lands on label 0 and reaches term(2).
    return {icode(op, type, m, var(type, 0), op == NEG_ ? 0 : bf, var(type, 2)),
            icode(BTOVFL_, WG_LABEL, 0, 0, 0, label(0)), term(1), define(0), term(2)};
  }
};

// The same sum can overflow in one type and fit in another: 2147483647 + 1 is stored as
// -2147483648 with the branch taken for WG_INT, but as 2147483648 without it for WG_LONG.
TEST_F(ArithExec, IntegerResultsAndTheirOverflowBranches) {
  CG_SKIP_UNLESS_SPARC();
  const struct {
    uint32_t op;
    int32_t type;
    int64_t a, b;
    bool b_literal;
    // The value stored, also when the operation overflows: the low bits that fit the type. 2^62 *
    // 4 is 2^64, whose low 64 bits are 0, while -2^60 * 8 is exactly kMin64 and does not overflow.
    int64_t want;
    bool overflow;
  } cases[] = {
      {ADD_, WG_INT, 2147483647, 1, false, -2147483648LL, true},
      {ADD_, WG_LONG, 2147483647, 1, false, 2147483648LL, false},
      {ADD_, WG_LONG, kMax64, 1, true, kMin64, true},
      {ADD_, WG_SHORT, 32767, 1, true, -32768, true},
      {ADD_, WG_INT, -5, 4000, true, 3995, false},
      {SUB_, WG_INT, -2147483647 - 1, 1, false, 2147483647, true},
      {SUB_, WG_LONG, kMin64, 1, false, kMax64, true},
      {SUB_, WG_LONG, 10, 5000, true, -4990, false},
      {MUL_, WG_LONG, int64_t{1} << 62, 4, false, 0, true},
      {MUL_, WG_LONG, int64_t{1} << 62, 0, false, 0, false},
      {MUL_, WG_LONG, kMin64, -1, false, kMin64, true},
      {MUL_, WG_LONG, -1, kMin64, false, kMin64, true},
      {MUL_, WG_LONG, -3, 7, false, -21, false},
      {MUL_, WG_INT, 65536, 65536, false, 0, true},
      // By 8: an overflow in the first doubling is reported too.
      {MUL_, WG_LONG, int64_t{1} << 62, 8, true, 0, true},
      {MUL_, WG_LONG, int64_t{1} << 61, 8, true, 0, true},
      {MUL_, WG_LONG, -(int64_t{1} << 60), 8, true, kMin64, false},
      {MUL_, WG_LONG, 3, 8, true, 24, false},
      {MUL_, WG_INT, 268435456, 8, true, -2147483648LL, true},
      {DIV_, WG_LONG, kMin64, -1, false, kMin64, true},
      {DIV_, WG_LONG, 7, -2, false, -3, false},
      {DIV_, WG_INT, -2147483647 - 1, -1, false, -2147483648LL, true},
      {MOD_, WG_LONG, -7, 3, false, -1, false},
      {MOD_, WG_INT, 7, -3, false, 1, false},
      {MOD_, WG_LONG, kMin64, -1, false, 0, false},
      {NEG_, WG_INT, -2147483647 - 1, 0, false, -2147483648LL, true},
      {NEG_, WG_LONG, kMin64, 0, false, kMin64, true},
      {NEG_, WG_LONG, 5, 0, false, -5, false},
      {NEG_, WG_SHORT, -32768, 0, false, -32768, true},
  };
  for (const auto &k : cases) {
    bind(tested(k.op, k.type, k.b_literal, k.b));
    put(var(k.type, 0), k.type, k.a);
    // Variable 1 is filled for a literal or one-operand case too; the stream does not read it
    // then.
    put(var(k.type, 1), k.type, k.b);
    EXPECT_EQ(k.overflow ? 2 : 1, run()) << k.op << " " << k.a << " " << k.b;
    EXPECT_EQ(k.want, get(var(k.type, 2), k.type)) << k.op << " " << k.a << " " << k.b;
    // Closed before the next case binds its own stream in the same fixture.
    close();
  }
}

TEST_F(ArithExec, ALaterUseOfAWrappedResultSeesTheStoredValue) {
  CG_SKIP_UNLESS_SPARC();
  // R is computed in 64 bits and stored narrower; the compare with 0 and
  // the maximum with 0 that follow find R in the register cache and must
  // see the value as stored, not the 64-bit one before the cut.
  const struct {
    uint32_t op;
    // The type the operation works in and the type R is stored as. They differ just for CVS_:
    // 98304 is 0x18000, and its low 16 bits, 0x8000, are -32768 as a short.
    int32_t type, r_type;
    int64_t a, b;
    bool b_literal;
    int64_t want;
  } cases[] = {
      {ADD_, WG_INT, WG_INT, 2147483647, 1, false, -2147483648LL},
      {ADD_, WG_INT, WG_INT, 2147483647, 1, true, -2147483648LL},
      {SUB_, WG_INT, WG_INT, -2147483647 - 1, 1, true, 2147483647},
      {ADD_, WG_INT, WG_INT, -5, 3, false, -2},
      {ADD_, WG_SHORT, WG_SHORT, 32767, 1, true, -32768},
      {SUB_, WG_SHORT, WG_SHORT, -32768, 1, false, 32767},
      {NEG_, WG_INT, WG_INT, -2147483647 - 1, 0, false, -2147483648LL},
      {MUL_, WG_INT, WG_INT, 268435456, 8, true, -2147483648LL},
      {MUL_, WG_SHORT, WG_SHORT, 4096, 8, true, -32768},
      {CVS_, WG_INT, WG_SHORT, 98304, 0, false, -32768},
      {ADD_, WG_LONG, WG_LONG, 2147483647, 1, true, 2147483648LL},
  };
  for (const auto &k : cases) {
    const uint64_t b = k.b_literal ? static_cast<uint64_t>(k.b) : var(k.type, 1);
    const uint64_t r = var(k.r_type, 2);
    // NEG_ and CVS_ take A alone, so B is left 0 for them.
    const bool unary = k.op == NEG_ || k.op == CVS_;
    // No label or call stands between the three operations, so R can still be in a register when
    // LT_ and MAX_ use it. Their B is the literal 0.
    bind({icode(k.op, k.type, k.b_literal ? WGBLIT : 0, var(k.type, 0), unary ? 0 : b, r),
          icode(LT_, k.r_type, WGBLIT, r, 0, i(3)), icode(MAX_, k.r_type, WGBLIT, r, 0, var(k.r_type, 4)), term(0)});
    put(var(k.type, 0), k.type, k.a);
    put(var(k.type, 1), k.type, k.b);
    EXPECT_EQ(0, run());
    EXPECT_EQ(k.want, get(r, k.r_type)) << k.op << " " << k.a;
    // For 2147483647 + 1 in WG_INT the stored -2147483648 is below 0 and gives 1; the uncut
    // 2147483648 would give 0.
    EXPECT_EQ(k.want < 0 ? 1 : 0, get(i(3), WG_INT)) << k.op << " " << k.a;
    EXPECT_EQ(std::max<int64_t>(k.want, 0), get(var(k.r_type, 4), k.r_type)) << k.op << " " << k.a;
    close();
  }
}

TEST_F(ArithExec, DivisionAfterAnOverflowLeavesItsOwnIndication) {
  CG_SKIP_UNLESS_SPARC();
  // The int ADD_ overflows (its own test falls through to the next
  // instruction); the long DIV_ or MOD_ after it does not overflow, and its
  // test must not read the ADD_'s indication.
  for (uint32_t op : {DIV_, MOD_}) {
    // Label 1 stands right after the first test, so the stream goes on at the same place whether
    // that branch is taken or not. The second test alone picks between the answers 1 and 2.
    bind({icode(ADD_, WG_INT, WGBLIT, i(0), 1, i(2)), icode(BTOVFL_, WG_LABEL, 0, 0, 0, label(1)), define(1),
          icode(op, WG_LONG, 0, l(0), l(1), l(2)), icode(BTOVFL_, WG_LABEL, 0, 0, 0, label(0)), term(1),
          define(0), term(2)});
    put(i(0), WG_INT, 2147483647);
    put(l(0), WG_LONG, 9);
    put(l(1), WG_LONG, 4);
    EXPECT_EQ(1, run()) << op;
    // 9 divided by 4 is 2 with remainder 1, so one pair of operands tells the two operations
    // apart.
    EXPECT_EQ(op == DIV_ ? 2 : 1, get(l(2), WG_LONG));
    close();
  }
}

TEST_F(ArithExec, BitwiseAndPointerDifference) {
  CG_SKIP_UNLESS_SPARC();
  const struct {
    uint32_t op;
    bool b_literal;
    // The literals lie on both sides of what a SPARC immediate can hold, -4096 to 4095: 4095 and
    // -4095 fit, 5000 does not. The wanted values are full 64-bit results, such as 0x0F | -256 =
    // -241 and 1000 - 1064 = -64.
    int64_t a, b, want;
  } cases[] = {
      {ANDB_, true, 0x1F0F, 4095, 0xF0F},  {ANDB_, true, 0x7FFF, 5000, 5000 & 0x7FFF},
      {ORB_, false, 0x0F, -256, -241},     {XORB_, true, -1, -4095, 4094},
      {PTRDIF_, false, 1000, 1064, -64},
  };
  for (const auto &k : cases) {
    bind({icode(k.op, WG_LONG, k.b_literal ? WGBLIT : 0, l(0), k.b_literal ? static_cast<uint64_t>(k.b) : l(1), l(2)),
          term(0)});
    put(l(0), WG_LONG, k.a);
    put(l(1), WG_LONG, k.b);
    run();
    EXPECT_EQ(k.want, get(l(2), WG_LONG)) << k.op;
    close();
  }
}

// SUM_ skips a missing operand and gives kDot when both are missing, whichever they were. MAX_ and
// MIN_ order missing values below numbers and also among themselves: kUnderscore is below kA, and
// kA below kB.
TEST_F(ArithExec, DoublesWithMissingValues) {
  CG_SKIP_UNLESS_SPARC();
  const struct {
    uint32_t op;
    // WGANOMIS and WGBNOMIS promise that A or B is never missing, so in a row with one of them a
    // missing value can stand in the other operand only.
    uint64_t modifiers;
    uint64_t a, b, want;
  } cases[] = {
      {SUM_, 0, bits(1.0), kDot, bits(1.0)},
      {SUM_, 0, kDot, bits(2.0), bits(2.0)},
      {SUM_, 0, kA, kB, kDot},
      {SUM_, 0, bits(1.0), bits(2.0), bits(3.0)},
      {SUM_, WGANOMIS, bits(1.0), kZ, bits(1.0)},
      {SUM_, WGBNOMIS, kZ, bits(2.5), bits(2.5)},
      {SUM_, WGANOMIS | WGBNOMIS, bits(1.0), bits(2.0), bits(3.0)},
      // Ignoring a missing operand gives the other one, signed zeros
      // included, whether or not the other is marked never missing.
      {SUM_, 0, kDot, bits(-0.0), bits(-0.0)},
      {SUM_, WGBNOMIS, kDot, bits(-0.0), bits(-0.0)},
      {SUM_, WGANOMIS, bits(-0.0), kZ, bits(-0.0)},
      {SUM_, WGANOMIS, bits(0.0), kDot, bits(0.0)},
      {MAX_, 0, kDot, bits(5.0), bits(5.0)},
      {MIN_, 0, kDot, bits(5.0), kDot},
      {MIN_, 0, kA, kUnderscore, kUnderscore},
      {MAX_, 0, kA, kB, kB},
      {MIN_, 0, bits(-1.0), bits(3.0), bits(-1.0)},
      {MAX_, WGBNOMIS, kDot, bits(5.0), bits(5.0)},
      {MIN_, WGBNOMIS, kDot, bits(5.0), kDot},
      {MAX_, WGANOMIS, bits(5.0), kZ, bits(5.0)},
      {MAX_, WGANOMIS | WGBNOMIS, bits(2.0), bits(3.0), bits(3.0)},
      {MIN_, WGANOMIS | WGBNOMIS, bits(2.0), bits(3.0), bits(2.0)},
      {ADD_, WGANOMIS | WGBNOMIS, bits(1.5), bits(2.25), bits(3.75)},
      {SUB_, 0, bits(1.5), bits(2.25), bits(-0.75)},
      {MUL_, 0, bits(1.5), bits(-2.0), bits(-3.0)},
      {DIV_, 0, bits(1.0), bits(4.0), bits(0.25)},
      {NEG_, 0, bits(2.0), 0, bits(-2.0)},
  };
  for (const auto &k : cases) {
    // These streams are bound without WGMISS, so the ADD_ to NEG_ rows use numbers alone: a
    // missing operand of ADD_, for one, would stop the run instead of giving a result.
    bind({icode(k.op, WG_DOUBLE, k.modifiers, d(0), k.op == NEG_ ? 0 : d(1), d(2)), term(0)});
    put_bits(d(0), k.a);
    put_bits(d(1), k.b);
    EXPECT_EQ(0, run());
    // If SUM_ took a missing operand as 0.0, -0.0 + 0.0 would give 0.0, and the rows that want
    // -0.0 would fail here.
    EXPECT_EQ(k.want, get_bits(d(2))) << k.op << " " << std::hex << k.a << " " << k.b;
    close();
  }
}

TEST_F(ArithExec, LiteralAddressesNameTheVariablesTheyTag) {
  // A, B and R each written as the tagged address the bind gives a
  // variable: the operation reads and writes those variables.
  bind({icode(ADD_, WG_LONG, WGALITA | WGBLITA | WGRLITA, tagged_var(WG_LONG, 0), tagged_var(WG_LONG, 1),
              tagged_var(WG_LONG, 2)),
        icode(ADD_, WG_INT, WGALITA | WGBLIT, tagged_var(WG_INT, 3), 1, i(4)),
        icode(ADD_, WG_DOUBLE, WGANOMIS | WGBNOMIS | WGRLITA, d(0), d(1), tagged_var(WG_DOUBLE, 2)), term(0)});
  // An operand written with var() is the address of the variable's item, and after the bind that
  // item holds the tagged address. The list names the variables whose addresses were written
  // literally above; were one different, the sums below would use other storage.
  for (const auto &[type, k] : {std::pair{WG_LONG, 0}, {WG_LONG, 1}, {WG_LONG, 2}, {WG_INT, 3}, {WG_DOUBLE, 2}})
    ASSERT_EQ(tagged_var(type, k), reinterpret_cast<const WgItem *>(var(type, k))->address);
  // The skip comes after the bind and the address checks, so that those are made natively too.
  CG_SKIP_UNLESS_SPARC();
  put(l(0), WG_LONG, 77);
  put(l(1), WG_LONG, 5);
  put(i(3), WG_INT, -9);
  put_bits(d(0), bits(1.5));
  put_bits(d(1), bits(2.0));
  EXPECT_EQ(0, run());
  EXPECT_EQ(82, get(l(2), WG_LONG));
  EXPECT_EQ(-8, get(i(4), WG_INT));
  EXPECT_EQ(bits(3.5), get_bits(d(2)));
}

TEST_F(ArithExec, IntegerMaximumAndMinimumTakeATie) {
  CG_SKIP_UNLESS_SPARC();
  // Pointers compare as 64-bit integers, not as strings.
  for (int32_t type : {WG_INT, WG_LONG, WG_SHORT, WG_PTR}) {
    bind({icode(MAX_, type, 0, var(type, 0), var(type, 1), var(type, 2)),
          icode(MIN_, type, 0, var(type, 0), var(type, 1), var(type, 3)), term(0)});
    // One bound stream is run for three pairs: the larger value in B, then in A, then a tie. -7
    // must come out below 3 for WG_PTR too, so pointers compare as signed numbers; unsigned, -7
    // would be the larger.
    for (auto [a, b] : {std::pair<int64_t, int64_t>{-7, 3}, {3, -7}, {4, 4}}) {
      put(var(type, 0), type, a);
      put(var(type, 1), type, b);
      run();
      EXPECT_EQ(std::max(a, b), get(var(type, 2), type)) << type;
      EXPECT_EQ(std::min(a, b), get(var(type, 3), type)) << type;
    }
    close();
  }
}

// NOT_, AND_ and OR_ take a missing value as false, and MISS_ answers 1 for it. The result is an
// int whatever the type of the operands.
TEST_F(ArithExec, TruthOperations) {
  CG_SKIP_UNLESS_SPARC();
  const struct {
    uint32_t op;
    int32_t type;
    // Raw bits, because the operands are doubles in some rows and longs in others. 1 << 40 and 1
    // << 63 are 0 in their low 32 bits, so a test of that half alone would call them false; -0.0
    // has a nonzero pattern and is still false.
    uint64_t a, b;
    int64_t want;
  } cases[] = {
      {MISS_, WG_DOUBLE, kZ, 0, 1},           {MISS_, WG_DOUBLE, bits(-1.0), 0, 0},
      {MISS_, WG_DOUBLE, kUnderscore, 0, 1},  {NOT_, WG_DOUBLE, kDot, 0, 1},
      {NOT_, WG_DOUBLE, bits(-0.0), 0, 1},    {NOT_, WG_DOUBLE, bits(0.5), 0, 0},
      {NOT_, WG_LONG, 0, 0, 1},               {NOT_, WG_LONG, 1ull << 40, 0, 0},
      {AND_, WG_DOUBLE, kDot, bits(1.0), 0},  {AND_, WG_DOUBLE, bits(2.0), bits(1.0), 1},
      {AND_, WG_LONG, 3, 0, 0},               {AND_, WG_LONG, 3, 5, 1},
      {OR_, WG_DOUBLE, kDot, bits(0.0), 0},   {OR_, WG_DOUBLE, kDot, bits(1.0), 1},
      {OR_, WG_LONG, 0, 0, 0},                {OR_, WG_LONG, 0, 1ull << 63, 1},
  };
  for (const auto &k : cases) {
    // MISS_ and NOT_ take A alone, so B is 0 in their icode.
    const bool one = k.op == MISS_ || k.op == NOT_;
    bind({icode(k.op, k.type, 0, var(k.type, 0), one ? 0 : var(k.type, 1), i(2)), term(0)});
    put_bits(var(k.type, 0), k.a);
    put_bits(var(k.type, 1), k.b);
    run();
    EXPECT_EQ(k.want, get(i(2), WG_INT)) << k.op << " " << std::hex << k.a << " " << k.b;
    close();
  }
}

// The exception callback of the missing-value tests: answers `answer`
// with 7.5 as the replacement and label 2 as the target.
int64_t me_answer = 0;
// What the callback was last given. The tests store -1 beforehand, so a me_kind of -1 after a run
// means that the callback was not called.
int64_t me_statement = -1;
int64_t me_kind = -1;
// Filled in after the bind, since the label has no code address before it.
void *me_target = nullptr;
// Writes the replacement and the target on each call, whatever it answers, so that the answer
// alone decides which of them the generated code uses.
int64_t missing_callback(int64_t kind, double *info, void *, void **target, int64_t statement, int64_t) {
  me_kind = kind;
  me_statement = statement;
  *info = 7.5;
  *target = me_target;
  return me_answer;
}

// An answer of 0 stores the replacement and goes on to term(3); 7 ends the run with code 7; -2
// jumps to the target, label 2, and so reaches term(4). The last two leave the result variable
// alone.
TEST_F(ArithExec, TheMissingValueCodeActsOnTheCallbacksAnswer) {
  CG_SKIP_UNLESS_SPARC();
  block_.callback = &missing_callback;
  // STMTID_ sets the statement number, 42, that the callback must be given. WGBNOMIS leaves A as
  // the operand to test, and WGMISS asks for the missing-value code.
  bind({icode(STMTID_, WG_INT, 0, 0, 0, 42), icode(ADD_, WG_DOUBLE, WGBNOMIS, d(0), d(1), d(2)), term(3),
        define(2), term(4)},
       WGMISS);
  me_target = reinterpret_cast<void *>(label_address(2));
  const struct {
    int64_t answer;
    int32_t want;
    // The replacement stands for the whole sum, not for the missing operand: with B = 1.0 the
    // latter would give 8.5.
    uint64_t result;
  } cases[] = {{0, 3, bits(7.5)}, {7, 7, 0}, {-2, 4, 0}};
  for (const auto &k : cases) {
    me_answer = k.answer;
    me_statement = me_kind = -1;
    put_bits(d(0), kDot);
    put_bits(d(1), bits(1.0));
    // Cleared so that a 0 after the run shows that nothing was stored; the 7.5 of the first case
    // would otherwise still be there.
    put_bits(d(2), 0);
    EXPECT_EQ(k.want, run()) << k.answer;
    EXPECT_EQ(5, me_kind);
    EXPECT_EQ(42, me_statement);
    EXPECT_EQ(k.result, get_bits(d(2))) << k.answer;
  }
  // A number goes through without the callback.
  put_bits(d(0), bits(2.0));
  me_kind = -1;
  // me_answer is still -2 from the last case, so a call of the callback would end this run with 4
  // instead of 3.
  EXPECT_EQ(3, run());
  EXPECT_EQ(bits(3.0), get_bits(d(2)));
  EXPECT_EQ(-1, me_kind);
}

TEST_F(ArithExec, AMissingValueInAStreamWithoutMissingValueCodeStopsWithItsCode) {
  CG_SKIP_UNLESS_SPARC();
  // The NEG_ before the failing ADD_ has a number to work on and stores its result, which shows
  // that the run stops at the missing value and not earlier.
  bind({icode(NEG_, WG_DOUBLE, 0, d(0), 0, d(2)), icode(ADD_, WG_DOUBLE, 0, d(0), d(1), d(3)), term(5)});
  put_bits(d(0), bits(1.0));
  put_bits(d(1), kA);
  EXPECT_EQ(RC_CG_MISSING_NO_CODE, run());
  EXPECT_EQ(bits(-1.0), get_bits(d(2)));
  // The same bound stream runs to its end once the operand is a number, so the stop before it left
  // nothing that hinders a later run.
  put_bits(d(1), bits(1.0));
  EXPECT_EQ(5, run());
}

// Looks at addresses in the context and runs nothing, so it needs no SPARC.
TEST_F(ArithExec, AStreamWithoutMissingValueCodeStartsWithTheStopAndEntryCode) {
  bind({icode(ADD_, WG_DOUBLE, 0, d(0), d(1), d(2)), term(5)});
  // The stop written for the first missing-value test lies after the
  // initialisation code, not before it.
  EXPECT_GT(ctx()->missing_code, ctx()->entry_address);
  // The stop code takes 8 bytes, two SPARC instructions, and lies directly before the entry.
  EXPECT_EQ(ctx()->stop_address + 8, ctx()->entry_address);
}

}  // namespace arith_exec_test

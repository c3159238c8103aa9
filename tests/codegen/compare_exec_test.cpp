// Relations, conditional branches and labels on hand-built icode. The words
// of label chains and backward branches are checked wherever the bind runs;
// the runs (relation results, branches on missing values, loops whose
// results equal the same computation in C, the dispatch test and far
// branches) only on SPARC.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "code_memory.h"
#include "exec_fixture.h"
#include "rc_codegen.h"
#include "runs_code.h"
#include "base_gcb.h"
#include "sparc/encoder.h"
#include "util_services.h"

namespace compare_exec_test {

using cgtest::icode;
namespace sp = zyn::codegen::sparc;

constexpr uint64_t kDot = vz_missing_bits(kMissingIndexOrdinary);
constexpr uint64_t kUnderscore = vz_missing_bits(kMissingIndexUnderscore);
constexpr uint64_t kZ = vz_missing_bits(kMissingValues);
constexpr uint64_t kNaN = 0x7FF8000000000000u;

uint64_t bits(double v) { return __builtin_bit_cast(uint64_t, v); }

class CompareExec : public cgtest::ExecTest {
 protected:
  // The address of the code word at `at` as a number.
  static uint64_t address(const uint8_t *at) { return reinterpret_cast<uintptr_t>(at); }
  // The summing loop after label 0: s += i for i from 0 while i < n.
  std::vector<Icode> summing_loop() {
    return {icode(ADD_, WG_LONG, 0, l(2), l(0), l(2)), icode(ADD_, WG_LONG, WGBLIT, l(0), 1, l(0)),
            icode(BLT_, WG_LONG, 0, l(0), l(1), label(0)), term(0)};
  }
  // The integer branches (BPcc) from the entry up to `target` that land on it.
  int branches_to(uint64_t target) {
    int found = 0;
    for (const uint8_t *p = ctx()->entry_address; p < reinterpret_cast<const uint8_t *>(target); p += 4) {
      const uint32_t w = sp::get_word(p);
      if (sp::has_disp19(w) && sp::op2_of(w) == 1 && address(p) + sp::disp19_of(w) == target) ++found;
    }
    return found;
  }
  // Finds the first word after the prolog equal to `word`; null when none.
  const uint8_t *find_word(uint32_t word, const uint8_t *from = nullptr) {
    const uint8_t *p = from ? from : ctx()->entry_address;
    for (; p + 4 <= ctx()->next_code; p += 4)
      if (sp::get_word(p) == word) return p;
    return nullptr;
  }
};

TEST_F(CompareExec, ThreeForwardBranchesReachTheirLabel) {
  // BT_ on a variable that stays 0, twice, then BR_: all three wait for
  // label 0 and land on it once it is defined.
  bind({icode(BT_, WG_LONG, 0, l(0), 0, label(0)), icode(BT_, WG_LONG, 0, l(0), 0, label(0)),
        icode(BR_, WG_LABEL, 0, 0, 0, label(0)), term(1), define(0), term(2)});
  const uint64_t target = label_address(0);
  ASSERT_NE(0u, target);
  EXPECT_EQ(0u, target & 1);
  EXPECT_EQ(3, branches_to(target));
  if (!cgtest::kRunsCode) return;
  EXPECT_EQ(2, run());
  put(l(0), WG_LONG, 1);
  EXPECT_EQ(2, run());
}

TEST_F(CompareExec, ABackwardConditionalBranchSkipsTheDispatchTestAndTheJump) {
  bind({define(0), icode(ADD_, WG_LONG, WGBLIT, l(0), 1, l(0)), icode(BLT_, WG_LONG, 0, l(0), l(1), label(0)),
        term(1)});
  const uint64_t top = label_address(0);
  // bge,pn %xcc past the jump; nop; the dispatch test; ba,a,pt to the label.
  const uint32_t bge = *sp::bpcc(sp::Cond::ge, sp::Annul::no, sp::Hint::pn, sp::CC::xcc, 0) & ~0x7FFFFu;
  const uint8_t *skip = nullptr;
  for (const uint8_t *p = reinterpret_cast<const uint8_t *>(top); p + 4 <= ctx()->next_code; p += 4)
    if ((sp::get_word(p) & ~0x7FFFFu) == bge) {
      skip = p;
      break;
    }
  ASSERT_NE(nullptr, skip);
  EXPECT_EQ(sp::nop(), sp::get_word(skip + 4));
  const uint8_t *after = skip + sp::disp19_of(sp::get_word(skip));
  const uint32_t jump = sp::get_word(after - 4);
  EXPECT_EQ(*sp::bpcc(sp::Cond::a, sp::Annul::yes, sp::Hint::pt, sp::CC::xcc, 0) & ~0x7FFFFu, jump & ~0x7FFFFu);
  EXPECT_EQ(top, address(after - 4) + sp::disp19_of(jump));
  // The dispatch test's call lies between them.
  EXPECT_NE(nullptr, find_word(*sp::jmpl(sp::g1, 0, sp::o7), skip));
  if (!cgtest::kRunsCode) return;
  put(l(1), WG_LONG, 5);
  EXPECT_EQ(1, run());
  EXPECT_EQ(5, get(l(0), WG_LONG));
}

TEST_F(CompareExec, ALabelBranchedToButNeverDefinedFailsTheBind) {
  write_icode({icode(BR_, WG_LABEL, 0, 0, 0, label(3)), term(1)});
  EXPECT_EQ(RC_CG_LABEL_UNDEFINED, open_and_bind());
  close();
  // Defined after the branch, or never branched to, the bind goes through.
  write_icode({icode(BR_, WG_LABEL, 0, 0, 0, label(3)), define(3), define(4), term(1)});
  EXPECT_EQ(0, open_and_bind());
}

TEST_F(CompareExec, EveryReferenceToALabelNeverDefinedFailsTheBind) {
  // Far branches and LINK_ jump through the label word at run time: one
  // never defined would hold 0. Defined later, each binds.
  const struct {
    const char *what;
    bool far;
    Icode reference;
  } cases[] = {
      {"short BR_", false, icode(BR_, WG_LABEL, 0, 0, 0, label(3))},
      {"far BR_", true, icode(BR_, WG_LABEL, 0, 0, 0, label(3))},
      {"far BT_", true, icode(BT_, WG_LONG, 0, l(0), 0, label(3))},
      {"far BLT_", true, icode(BLT_, WG_LONG, 0, l(0), l(1), label(3))},
      {"LINK_", false, icode(LINK_, WG_LABEL, 0, 0, 0, label(3))},
      {"far LINK_", true, icode(LINK_, WG_LABEL, 0, 0, 0, label(3))},
      {"LINK_ by tagged address", false, icode(LINK_, WG_LABEL, WGRLITA, 0, 0, tagged_label(3))},
      {"RESET_", false, icode(RESET_, WG_LABEL, 0, 0, 0, label(3))},
      {"far RESET_", true, icode(RESET_, WG_LABEL, 0, 0, 0, label(3))},
  };
  for (const auto &k : cases) {
    for (const bool defined : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (defined ? ", defined" : ", never defined"));
      std::vector<Icode> code = {k.reference, term(1)};
      if (defined) code.insert(code.end(), {define(3), term(2)});
      write_icode(code);
      bigmamacode = k.far ? 1 : 0;
      EXPECT_EQ(defined ? 0 : RC_CG_LABEL_UNDEFINED, open_and_bind());
      EXPECT_EQ(defined, handle_.entry != nullptr);
      if (defined) { EXPECT_EQ(0u, label_address(3) & 1); }
      close();
    }
  }
}

TEST_F(CompareExec, AFarBranchToALabelDefinedLaterRunsThere) {
  CG_SKIP_UNLESS_SPARC();
  bigmamacode = 1;
  bind({icode(BT_, WG_LONG, 0, l(0), 0, label(3)), term(1), define(3), term(2)});
  EXPECT_EQ(1, run());
  put(l(0), WG_LONG, 1);
  EXPECT_EQ(2, run());
}

TEST_F(CompareExec, ResetTakesAnyValueInTheTypeField) {
  // RESET_ reads no type: its words are those of a RESET_ typed label.
  bind({icode(RESET_, WG_LABEL, 0, 0, 0, label(0)), term(1), define(0), term(2)}, WGXLINK);
  const std::vector<uint8_t> typed(ctx()->entry_address, ctx()->next_code);
  close();
  for (const int32_t type : {0, -1, 3, int32_t{WG_LONG}}) {
    SCOPED_TRACE(type);
    write_icode({icode(RESET_, type, 0, 0, 0, label(0)), term(1), define(0), term(2)});
    ASSERT_EQ(0, open_and_bind(WGXLINK));
    EXPECT_EQ(typed, std::vector<uint8_t>(ctx()->entry_address, ctx()->next_code));
    if (cgtest::kRunsCode) { EXPECT_EQ(2, run()); }
    close();
  }
}

TEST_F(CompareExec, ALabelNamedByItsTaggedAddressIsTheItemsLabel) {
  // BT_ waits for label 1 named by its tagged address and BR_ for the same
  // label named by its item; LABEL_ by the tagged address defines both, and
  // a later BEQ_ by the tagged address branches back to it.
  bind({icode(BT_, WG_LONG, WGRLITA, l(0), 0, tagged_label(1)), icode(BR_, WG_LABEL, 0, 0, 0, label(1)), term(1),
        icode(LABEL_, WG_LABEL, WGRLITA, 0, 0, tagged_label(1)), icode(ADD_, WG_LONG, WGBLIT, l(1), 1, l(1)),
        icode(BEQ_, WG_LONG, WGRLITA | WGBLIT, l(1), 1, tagged_label(1)), term(2)});
  ASSERT_EQ(tagged_label(1), labels_.items[1].address);
  const uint64_t target = label_address(1);
  ASSERT_NE(0u, target);
  EXPECT_EQ(0u, target & 1);
  EXPECT_EQ(2, branches_to(target));
  if (!cgtest::kRunsCode) return;
  EXPECT_EQ(2, run());
  EXPECT_EQ(2, get(l(1), WG_LONG)) << "the backward branch ran the ADD_ twice";
  put(l(0), WG_LONG, 1);
  put(l(1), WG_LONG, 5);
  EXPECT_EQ(2, run());
  EXPECT_EQ(6, get(l(1), WG_LONG));
}

TEST_F(CompareExec, ALabelWordTheGeneratorDidNotWriteFailsTheBind) {
  // An unaligned literal address in the label segment, and label words a
  // client's initial value left odd (a waiting branch nowhere) or even (a
  // label outside the code).
  uint64_t odd = 0x1235, even = 0x1000;
  void *odd_cell = &odd, *even_cell = &even;
  const struct {
    const char *what;
    void **initial;
    std::vector<Icode> code;
  } cases[] = {
      {"unaligned", nullptr, {icode(BR_, WG_LABEL, WGRLITA, 0, 0, tagged_label(1) + 4), define(1)}},
      {"unaligned, LINK_", nullptr, {icode(LINK_, WG_LABEL, WGRLITA, 0, 0, tagged_label(1) + 4), define(1)}},
      {"odd, LINK_", &odd_cell, {icode(LINK_, WG_LABEL, 0, 0, 0, label(2)), define(2)}},
      {"odd, defined", &odd_cell, {define(2), term(1)}},
      {"odd, branched to", &odd_cell, {icode(BR_, WG_LABEL, 0, 0, 0, label(2)), define(2)}},
      {"even, branched to", &even_cell, {icode(BR_, WG_LABEL, 0, 0, 0, label(2)), term(1)}},
  };
  for (const auto &k : cases) {
    labels_.items[2].initial = k.initial;
    write_icode(k.code);
    EXPECT_EQ(RC_CG_OPERAND, open_and_bind()) << k.what;
    EXPECT_EQ(nullptr, handle_.entry) << k.what;
    close();
  }
}

TEST_F(CompareExec, RelationResults) {
  CG_SKIP_UNLESS_SPARC();
  const struct {
    uint32_t op;
    int32_t type;
    uint64_t modifiers;
    uint64_t a, b;
    int64_t want;
  } cases[] = {
      {EQ_, WG_LONG, 0, 5, 5, 1},
      {LT_, WG_LONG, 0, 5, 6, 1},
      {GT_, WG_LONG, 0, 5, 6, 0},
      {GE_, WG_INT, 0, static_cast<uint64_t>(-1), 0, 0},
      {LE_, WG_SHORT, 0, static_cast<uint64_t>(-3), static_cast<uint64_t>(-3), 1},
      {NE_, WG_LONG, 0, 1ull << 63, 0, 1},
      {LT_, WG_LONG, 0, 1ull << 63, 0, 1},
      // Doubles: both may be missing (the run-time comparison).
      {LT_, WG_DOUBLE, 0, kDot, bits(-1e300), 1},
      {LT_, WG_DOUBLE, 0, kUnderscore, kDot, 1},
      {GT_, WG_DOUBLE, 0, kZ, kDot, 1},
      {EQ_, WG_DOUBLE, 0, kZ, kZ, 1},
      {GE_, WG_DOUBLE, 0, bits(2.0), bits(-3.0), 1},
      // One may be missing (inline, with the missing test first).
      {GT_, WG_DOUBLE, WGBNOMIS, kDot, bits(1.0), 0},
      {LT_, WG_DOUBLE, WGBNOMIS, kDot, bits(1.0), 1},
      {GT_, WG_DOUBLE, WGANOMIS, bits(-1e300), kZ, 1},
      {LT_, WG_DOUBLE, WGBNOMIS, bits(0.5), bits(1.0), 1},
      // Neither.
      {EQ_, WG_DOUBLE, WGANOMIS | WGBNOMIS, bits(0.0), bits(-0.0), 1},
      {GT_, WG_DOUBLE, WGANOMIS | WGBNOMIS, bits(3.0), bits(2.0), 1},
      {LT_, WG_DOUBLE, WGANOMIS | WGBNOMIS, bits(3.0), bits(2.0), 0},
  };
  for (const auto &k : cases) {
    bind({icode(k.op, k.type, k.modifiers, var(k.type, 0), var(k.type, 1), i(2)), term(0)});
    put(var(k.type, 0), k.type, static_cast<int64_t>(k.a));
    put(var(k.type, 1), k.type, static_cast<int64_t>(k.b));
    run();
    EXPECT_EQ(k.want, get(i(2), WG_INT)) << k.op << " " << std::hex << k.a << " " << k.b;
    close();
  }
}

TEST_F(CompareExec, ANaNThatIsNotMissingComparesEqualInEveryForm) {
  CG_SKIP_UNLESS_SPARC();
  for (uint64_t modifiers : {uint64_t{0}, WGBNOMIS, WGANOMIS | WGBNOMIS}) {
    bind({icode(EQ_, WG_DOUBLE, modifiers, d(0), d(1), i(2)), icode(LT_, WG_DOUBLE, modifiers, d(0), d(1), i(3)),
          icode(GT_, WG_DOUBLE, modifiers, d(0), d(1), i(4)), term(0)});
    for (auto [a, b] : {std::pair<uint64_t, uint64_t>{kNaN, bits(1.0)}, {bits(1.0), kNaN}}) {
      put_bits(d(0), a);
      put_bits(d(1), b);
      run();
      EXPECT_EQ(1, get(i(2), WG_INT)) << modifiers;
      EXPECT_EQ(0, get(i(3), WG_INT)) << modifiers;
      EXPECT_EQ(0, get(i(4), WG_INT)) << modifiers;
    }
    close();
  }
}

TEST_F(CompareExec, BranchesOnTestsMasksAndMissingValues) {
  CG_SKIP_UNLESS_SPARC();
  const struct {
    uint32_t op;
    int32_t type;
    uint64_t modifiers;
    uint64_t a, b;
    bool b_literal;
    bool taken;
  } cases[] = {
      {BTMISS_, WG_DOUBLE, 0, kZ, 0, false, true},
      {BTMISS_, WG_DOUBLE, 0, bits(0.0), 0, false, false},
      {BFMISS_, WG_DOUBLE, 0, bits(0.0), 0, false, true},
      {BGT_, WG_DOUBLE, WGBNOMIS, kDot, bits(1.0), false, false},
      {BLT_, WG_DOUBLE, WGBNOMIS, kDot, bits(1.0), false, true},
      {BGT_, WG_DOUBLE, 0, kDot, kUnderscore, false, true},
      {BEQ_, WG_LONG, 0, 7, 7, false, true},
      {BNE_, WG_LONG, 0, 7, 7, false, false},
      {BLE_, WG_LONG, 0, static_cast<uint64_t>(-8), 7, false, true},
      {BGE_, WG_LONG, 0, static_cast<uint64_t>(-8), 7, false, false},
      {BF_, WG_DOUBLE, 0, kDot, 0, false, true},
      {BT_, WG_DOUBLE, 0, bits(-0.0), 0, false, false},
      {BT_, WG_LONG, 0, 1ull << 62, 0, false, true},
      {BTM_, WG_LONG, 0, 0x1000, 4095, true, false},
      {BTM_, WG_LONG, 0, 0x1001, 4095, true, true},
      {BFM_, WG_LONG, 0, 0x10000, 0x10000, false, false},
      {BFM_, WG_LONG, 0, 0x10000, 5000, true, true},
  };
  for (const auto &k : cases) {
    const uint64_t b = k.b_literal ? k.b : var(k.type, 1);
    bind({icode(k.op, k.type, k.modifiers | (k.b_literal ? WGBLIT : 0), var(k.type, 0), b, label(0)), term(1),
          define(0), term(2)});
    put_bits(var(k.type, 0), k.a);
    put_bits(var(k.type, 1), k.b);
    EXPECT_EQ(k.taken ? 2 : 1, run()) << k.op << " " << std::hex << k.a << " " << k.b;
    close();
  }
}

TEST_F(CompareExec, ASummingLoopOfAMillionIterationsEqualsC) {
  CG_SKIP_UNLESS_SPARC();
  std::vector<Icode> code = {define(0)};
  for (const Icode &in : summing_loop()) code.push_back(in);
  bind(code);
  const int64_t n = 1000000;
  put(l(1), WG_LONG, n);
  EXPECT_EQ(0, run());
  int64_t sum = 0;
  for (int64_t k = 0; k < n; ++k) sum += k;
  EXPECT_EQ(sum, get(l(2), WG_LONG));
  EXPECT_EQ(n, get(l(0), WG_LONG));
}

TEST_F(CompareExec, AStreamBoundAfterBigStreamsUsesFarBranchesAndStillRuns) {
  bigmamacode = 1;
  std::vector<Icode> code = {define(0)};
  for (const Icode &in : summing_loop()) code.push_back(in);
  // A forward branch as well.
  code.insert(code.end() - 1, {icode(BR_, WG_LABEL, 0, 0, 0, label(1)), term(7), define(1)});
  bind(code);
  EXPECT_NE(nullptr, find_word(*sp::jmpl(sp::g1, 0, sp::g0)));
  if (!cgtest::kRunsCode) return;
  put(l(1), WG_LONG, 1000);
  EXPECT_EQ(0, run());
  EXPECT_EQ(499500, get(l(2), WG_LONG));
}

// The task the dispatch test lets run: it notes that it ran and clears
// the word that asked for the dispatch.
int32_t dispatched_runs = 0;
int32_t dispatched_task(int32_t, void **) {
  ++dispatched_runs;
  v_global_gcb_anchor->attention = 0;
  return 0;
}

TEST_F(CompareExec, ALoopWhoseDispatchTestFindsTheWordSetLetsAnotherTaskRun) {
  CG_SKIP_UNLESS_SPARC();
  std::vector<Icode> code = {define(0)};
  for (const Icode &in : summing_loop()) code.push_back(in);
  bind(code);
  dispatched_runs = 0;
  ECB end{};
  ASSERT_NE(nullptr, spawn("DISPATCH", &dispatched_task, kDefaultPriority, &end));
  v_global_gcb_anchor->attention = 1;
  put(l(1), WG_LONG, 100);
  EXPECT_EQ(0, run());
  EXPECT_EQ(1, dispatched_runs);
  EXPECT_EQ(0u, v_global_gcb_anchor->attention);
  EXPECT_EQ(4950, get(l(2), WG_LONG));
  EXPECT_TRUE(zyntest::wait_for(&end));
}

// The double loop: acc = SUM_(acc, m) then SUM_(acc, x) with m missing and
// x = x * 1.0000001 each time, while i < n.
TEST_F(CompareExec, ADoubleLoopWithMissingValuesEqualsC) {
  CG_SKIP_UNLESS_SPARC();
  bind({define(0), icode(SUM_, WG_DOUBLE, 0, d(0), d(1), d(0)), icode(MUL_, WG_DOUBLE, WGANOMIS | WGBNOMIS, d(2), d(3), d(2)),
        icode(SUM_, WG_DOUBLE, 0, d(0), d(2), d(0)), icode(ADD_, WG_LONG, WGBLIT, l(0), 1, l(0)),
        icode(BLT_, WG_LONG, 0, l(0), l(1), label(0)), term(0)});
  const int64_t n = 10000;
  put(l(1), WG_LONG, n);
  put_bits(d(1), kDot);
  put_bits(d(2), bits(1.0));
  put_bits(d(3), bits(1.0000001));
  EXPECT_EQ(0, run());
  double acc = 0, x = 1.0;
  for (int64_t k = 0; k < n; ++k) {
    x = x * 1.0000001;
    acc = acc + x;
  }
  EXPECT_EQ(bits(acc), get_bits(d(0)));
  EXPECT_EQ(bits(x), get_bits(d(2)));
}

}  // namespace compare_exec_test

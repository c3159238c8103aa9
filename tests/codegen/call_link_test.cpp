// Calls, links and stream control on hand-built icode: TERM_ codes, PARM_
// and FUNC_ reaching C routines, a C routine running another stream, LINK_
// and RET_, RESET_, the client's link, goto and stop, the link stack's
// growth and the frame a call needs. The bound code runs only on SPARC
// (qemu-sparc64); natively the bind and its frame are checked and the runs
// are skipped.
#include <gtest/gtest.h>

#include "runs_code.h"

#include <cstring>
#include <vector>

#include "bind_fixture.h"
#include "glue.h"
#include "rc_codegen.h"
#include "tasks_tcb.h"

namespace call_link_test {

using cgtest::bind_item;
using cgtest::TestList;

using cgtest::kRunsCode;

// An icode operand names a variable by the address of its WgItem, so the item vectors must not
// grow once a ref is taken: a reallocation would leave the operand pointing at freed memory.
uint64_t ref(const WgItem &item) { return reinterpret_cast<uintptr_t>(&item); }

// What the C routines saw, in call order.
std::vector<int64_t> cl_seen;
// Filled by cl_seventeen in parameter order; entry 16 is the one that does not travel in a
// register.
double cl_doubles[17];
// The C routines find the stream through these globals. SetUp sets cl_handle, a test sets cl_inner
// or cl_label before the run that needs it, and TearDown clears all three.
codeparm *cl_handle = nullptr;
codeparm *cl_inner = nullptr;
void *cl_label = nullptr;
WgContext *cl_outer_seen = nullptr;

extern "C" {
// Returns its argument, so that a stream can end with the value it passed in, as end_with_result
// arranges.
int64_t cl_record(int64_t v) {
  cl_seen.push_back(v);
  return v;
}
// Each parameter has its own weight, so that two in each other's place change the sum: a = 1 and b
// = -2 add 1 - 4 = -3, swapped they add 0.
int64_t cl_seven(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, int64_t g) {
  for (int64_t v : {a, b, c, d, e, f, g}) cl_seen.push_back(v);
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g;
}
// The 64-bit SPARC calling convention passes the first 16 doubles in registers, which leaves d16
// for the stack.
int64_t cl_seventeen(double d0, double d1, double d2, double d3, double d4, double d5, double d6, double d7,
                     double d8, double d9, double d10, double d11, double d12, double d13, double d14, double d15,
                     double d16) {
  const double all[] = {d0, d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, d12, d13, d14, d15, d16};
  memcpy(cl_doubles, all, sizeof all);
  return 17;
}
double cl_half(int64_t v) { return static_cast<double>(v) / 2; }
// Adds the first and the ninth parameter: six integers go in registers and the others on the
// stack, so the sum needs one from each place.
int64_t cl_nine(int64_t a, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t i) { return a + i; }
// Runs the inner stream and notes which stream is current afterwards.
int64_t cl_run_inner(int64_t) {
  // Stays -1 if the inner run stores no result, which cannot be mistaken for the inner stream's
  // code 21.
  int32_t result = -1;
  vgexec(cl_inner, nullptr, &result);
  cl_outer_seen = static_cast<WgContext *>(ht_get_thread_tcb()->codegen_state);
  return result;
}
// Called from within a stream, so it reports the links open at that moment: first the depth, then
// the capacity.
int64_t cl_depth(int64_t) {
  cl_seen.push_back(cl_handle->context->link_depth);
  cl_seen.push_back(cl_handle->context->link_capacity);
  return 0;
}
// hglink runs the code at the label up to its RET_ and then returns here, so its answer is
// recorded after what the linked code recorded. hgstop ends the whole run with the given code.
int64_t cl_link_then_stop(int64_t code) {
  cl_seen.push_back(hglink(cl_handle, cl_label));
  hgstop(cl_handle, static_cast<int32_t>(code));
  return -1;  // never reached
}
int64_t cl_goto(int64_t) {
  hggoto(cl_handle, cl_label);
  return -1;  // never reached
}
}

template <typename F>
void *cell_of(F *f) {
  return reinterpret_cast<void *>(f);
}

Icode op(uint32_t operation, int32_t type, uint64_t modifiers, uint64_t a, uint64_t r) {
  // The operations built here do not use B, so it is fixed at 0 and the last two arguments are A
  // and R.
  return Icode{operation, type, modifiers, a, 0, r};
}
// The value to pass sits in R, not in A, and WGRLIT marks it as the value itself.
Icode lit_parm(int64_t v) { return op(PARM_, WG_LONG, WGRLIT, 0, static_cast<uint64_t>(v)); }
// R is the code and A the condition. An A of 0 without WGALIT means no condition, so this ends the
// run; with WGALIT the same 0 means that it never does.
Icode term_lit(int64_t code) { return op(TERM_, WG_INT, WGRLIT, 0, static_cast<uint64_t>(code)); }

class CallLink : public cgtest::BindTest {
 protected:
  // More than the 129 labels that the deepest link test defines.
  static constexpr int kLabels = 140;
  void SetUp() override {
    BindTest::SetUp();
    if (HasFatalFailure()) return;
    routines_ = {cell_of(&cl_record), cell_of(&cl_seven), cell_of(&cl_seventeen), cell_of(&cl_half),
                 cell_of(&cl_nine),   cell_of(&cl_run_inner), cell_of(&cl_depth), cell_of(&cl_link_then_stop),
                 cell_of(&cl_goto)};
    // The item keeps a pointer to the cell inside routines_, so that vector must not change after
    // this.
    for (void *&r : routines_) externals_.items.push_back(bind_item(WG_PTR, 1, &r));
    doubles_.resize(17);
    for (size_t k = 0; k < doubles_.size(); ++k) {
      // The values run from 0.25 and 1.75 up to 24.25: all different and exact in binary, so they
      // can be compared for equality.
      doubles_[k] = 0.25 + static_cast<double>(k) * 1.5;
      double_cells_.push_back(&doubles_[k]);
    }
    // A loop of its own, because double_cells_ may move its elements while it grows; their
    // addresses can be taken once it is full.
    for (void *&cell : double_cells_) vars_.items.push_back(bind_item(WG_DOUBLE, 1, &cell));
    vars_.items.push_back(bind_item(WG_LONG));    // 17: result
    vars_.items.push_back(bind_item(WG_DOUBLE));  // 18: double result
    vars_.items.push_back(bind_item(WG_LONG, 1, &condition_cell_));  // 19: condition
    vars_.items.push_back(bind_item(WG_INT));     // 20: code (TERM_ reads an int)
    // 17 parameters and a result make 18 doubles; with two longs and one int that is 144 + 16 + 4
    // = 164 bytes. An item added above must be counted here as well.
    vars_.list.doubles = 8 * 18;
    vars_.list.longs = 16;
    vars_.list.ints = 4;
    vars_.list.data_size = vars_.list.doubles + vars_.list.longs + vars_.list.ints;
    for (int k = 0; k < kLabels; ++k) labels_.items.push_back(bind_item(WG_LABEL));
    labels_.list.labels = labels_.list.data_size = 8 * kLabels;
    // get() notes where the items lie and how many there are, so it comes after the last
    // push_back.
    block_.lists[0] = externals_.get();
    block_.lists[6] = vars_.get();
    block_.lists[7] = labels_.get(WG_C_LABEL);
    // The highest list filled is number 7, so the count is 8; lists 1 to 5 are left as they were.
    use_lists(8);
    cl_seen.clear();
    cl_handle = &handle_;
  }
  void TearDown() override {
    cl_handle = nullptr;
    cl_inner = nullptr;
    cl_label = nullptr;
    BindTest::TearDown();
  }
  // Finds the external item by the routine's address. A routine that SetUp did not list fails the
  // test and gives operand 0, but the test goes on.
  uint64_t routine(void *f) {
    for (size_t k = 0; k < routines_.size(); ++k)
      if (routines_[k] == f) return ref(externals_.items[k]);
    ADD_FAILURE() << "no such routine";
    return 0;
  }
  // A result of 0 leaves R empty, for calls whose answer the stream does not use.
  Icode func(void *f, uint64_t result = 0, int32_t type = WG_LONG) { return op(FUNC_, type, 0, routine(f), result); }
  uint64_t label(int k) { return ref(labels_.items[static_cast<size_t>(k)]); }
  Icode define(int k) { return op(LABEL_, WG_LABEL, 0, 0, label(k)); }
  uint64_t result() { return ref(vars_.items[17]); }
  uint64_t double_result() { return ref(vars_.items[18]); }
  uint64_t condition() { return ref(vars_.items[19]); }
  uint64_t code_item() { return ref(vars_.items[20]); }
  // FUNC_ storing the routine's result as the int code, then TERM_ of it.
  void end_with_result(std::vector<Icode> &out, void *f) {
    out.push_back(func(f, code_item(), WG_INT));
    out.push_back(op(TERM_, WG_INT, 0, 0, code_item()));
  }
  // Usable after the bind, which gives the item its place in the data segment; the 8 bytes there
  // are the label's code address.
  void *label_address(int k) {
    void *at = nullptr;
    memcpy(&at, data(labels_.items[static_cast<size_t>(k)].address), 8);
    return at;
  }
  // Binds `code` with the open flags and runs it once: the run's result.
  int32_t bind_and_run(const std::vector<Icode> &code, int64_t flags = 0) {
    // handle_ is opened without being closed first, so a test that comes here twice calls vgclose
    // in between.
    write_icode(code);
    EXPECT_EQ(0, open_and_bind(flags));
    int32_t out = -1;
    EXPECT_EQ(0, vgexec(&handle_, nullptr, &out));
    return out;
  }

  std::vector<void *> routines_;
  std::vector<double> doubles_;
  std::vector<void *> double_cells_;
  int64_t condition_ = 0;
  void *condition_cell_ = &condition_;
  TestList<WgItem> externals_, vars_, labels_;
};

TEST_F(CallLink, TermEndsTheRunWithItsCodeUnlessItsConditionIsZero) {
  CG_SKIP_UNLESS_SPARC();
  const struct {
    int64_t flags;
    std::vector<Icode> code;
    int64_t condition;
    // Where a row has two TERM_ operations their codes differ, so the answer tells which of them
    // ended the run.
    int32_t want;
  } cases[] = {
      {0, {term_lit(7)}, 0, 7},
      // A literal 0 condition emits nothing; a literal 1 ends the run.
      {0, {op(TERM_, WG_INT, WGALIT | WGRLIT, 0, 9), term_lit(4)}, 0, 4},
      {0, {op(TERM_, WG_INT, WGALIT | WGRLIT, 1, 5), term_lit(4)}, 0, 5},
      // A variable condition: zero goes on, anything else ends.
      {0, {op(TERM_, WG_LONG, WGRLIT, condition(), 6), term_lit(3)}, 0, 3},
      {0, {op(TERM_, WG_LONG, WGRLIT, condition(), 6), term_lit(3)}, -1, 6},
      // The code from a variable, and through the stop routine of a
      // stream that links.
      {0, {op(PARM_, WG_LONG, WGRLIT, 0, 0x7FFFFFFF), func(cell_of(&cl_record), code_item(), WG_INT),
           op(TERM_, WG_INT, 0, 0, code_item())}, 0, 0x7FFFFFFF},
      {WGXLINK, {op(TERM_, WG_LONG, WGRLIT, condition(), 6), term_lit(-2)}, 1, 6},
      {WGXLINK, {op(TERM_, WG_LONG, WGRLIT, condition(), 6), term_lit(-2)}, 0, -2},
  };
  for (const auto &k : cases) {
    condition_ = k.condition;
    EXPECT_EQ(k.want, bind_and_run(k.code, k.flags)) << k.want;
    vgclose(&handle_);
  }
}

TEST_F(CallLink, SevenIntegerParametersReachTheRoutineAndItsResultIsStored) {
  CG_SKIP_UNLESS_SPARC();
  std::vector<Icode> code;
  // The fourth value needs more than 32 bits and two are negative, so a parameter cut short shows.
  // The seventh is one more than the six integer registers hold.
  for (int64_t v : {int64_t{1}, int64_t{-2}, int64_t{3}, int64_t{0x123456789}, int64_t{5}, int64_t{6}, int64_t{-7}}) code.push_back(lit_parm(v));
  code.push_back(func(cell_of(&cl_seven), result()));
  // The call before has used up its parameters: this PARM_ is the first of the next call, so
  // cl_record gets 44.
  code.push_back(lit_parm(44));
  end_with_result(code, cell_of(&cl_record));
  constexpr int64_t kWant = 1 - 4 + 9 + 4 * 0x123456789 + 25 + 36 - 49;
  EXPECT_EQ(44, bind_and_run(code));
  EXPECT_EQ((std::vector<int64_t>{1, -2, 3, 0x123456789, 5, 6, -7, 44}), cl_seen);
  int64_t stored = 0;
  memcpy(&stored, data(vars_.items[17].address), 8);
  EXPECT_EQ(kWant, stored);
}

TEST_F(CallLink, SeventeenDoublesTheLastOnTheStackAndADoubleResult) {
  CG_SKIP_UNLESS_SPARC();
  std::vector<Icode> code;
  for (int k = 0; k < 17; ++k) code.push_back(op(PARM_, WG_DOUBLE, 0, 0, ref(vars_.items[static_cast<size_t>(k)])));
  // The routine's 64-bit 17 is stored as an int, the type in which TERM_ reads its code below.
  code.push_back(func(cell_of(&cl_seventeen), code_item(), WG_INT));
  code.push_back(lit_parm(7));
  code.push_back(func(cell_of(&cl_half), double_result(), WG_DOUBLE));
  code.push_back(op(TERM_, WG_INT, 0, 0, code_item()));
  EXPECT_EQ(17, bind_and_run(code));
  for (int k = 0; k < 17; ++k) EXPECT_EQ(doubles_[static_cast<size_t>(k)], cl_doubles[k]) << k;
  double half = 0;
  memcpy(&half, data(vars_.items[18].address), 8);
  EXPECT_EQ(3.5, half);
  // 17 parameters, rounded to 18: 192 + 144 bytes.
  EXPECT_EQ(-336, ctx()->frame_size);
}

TEST_F(CallLink, NineParametersGiveA272ByteFrame) {
  std::vector<Icode> code;
  for (int64_t v = 1; v <= 9; ++v) code.push_back(lit_parm(v * 100));
  end_with_result(code, cell_of(&cl_nine));
  write_icode(code);
  ASSERT_EQ(0, open_and_bind());
  // Nine parameters round up to 10: 192 + 80 = 272 bytes. The bind alone sets the size, so it is
  // checked natively too.
  EXPECT_EQ(-272, ctx()->frame_size);
  int32_t out = -1;
  // What vgexec answers depends on whether bound code can run here. Where it does, the stream's
  // code is 100 + 900 = 1000.
  EXPECT_EQ(cgtest::kRunAnswer, vgexec(&handle_, nullptr, &out));
  if (kRunsCode) { EXPECT_EQ(1000, out); }
}

TEST_F(CallLink, ARoutineRunsAnotherStreamAndTheOuterOneIsCurrentAgain) {
  CG_SKIP_UNLESS_SPARC();
  // The inner stream: its own handle over the same lists' shapes.
  codeparm inner{};
  inner.owner = owner_;
  // The inner stream is bound first, because bind_and_run then puts the outer stream's icode into
  // the same block_.
  write_icode({term_lit(21)});
  ASSERT_EQ(0, vgopen(&inner));
  ASSERT_EQ(0, vgbind(&inner, &block_));
  cl_inner = &inner;
  std::vector<Icode> outer{lit_parm(0)};
  end_with_result(outer, cell_of(&cl_run_inner));
  const int32_t out = bind_and_run(outer);
  EXPECT_EQ(21, out);
  EXPECT_EQ(ctx(), cl_outer_seen);
  // Once the outer run is over, the task has no current stream.
  EXPECT_EQ(nullptr, main()->codegen_state);
  // TearDown closes handle_ alone, so the inner handle is closed here.
  vgclose(&inner);
}

TEST_F(CallLink, LinkRunsTheSubroutineAndRetLandsAfterTheCall) {
  CG_SKIP_UNLESS_SPARC();
  // The first LINK_ records 1 and returns to the PARM_ after it, which records 2; the second
  // records 1 again and returns to the TERM_ with 7. Both links use the one subroutine at label 0.
  const int32_t out = bind_and_run({op(LINK_, WG_LABEL, 0, 0, label(0)), lit_parm(2), func(cell_of(&cl_record)),
                                    op(LINK_, WG_LABEL, 0, 0, label(0)), term_lit(7),
                                    define(0), lit_parm(1), func(cell_of(&cl_record)), op(RET_, 0, 0, 0, 0)},
                                   WGLNKRET);
  EXPECT_EQ(7, out);
  EXPECT_EQ((std::vector<int64_t>{1, 2, 1}), cl_seen);
  EXPECT_EQ(0, ctx()->link_depth);
}

TEST_F(CallLink, RetWithNoOpenLinkStopsWithItsCode) {
  CG_SKIP_UNLESS_SPARC();
  // Here the stream has a link stack, but an empty one; the TERM_ after the RET_ is not reached.
  EXPECT_EQ(RC_CG_NO_OPEN_LINK, bind_and_run({op(RET_, 0, 0, 0, 0), term_lit(1)}, WGLNKRET));
  vgclose(&handle_);
  // Without a link stack at all, the same.
  EXPECT_EQ(RC_CG_NO_OPEN_LINK, bind_and_run({op(RET_, 0, 0, 0, 0), term_lit(1)}));
}

TEST_F(CallLink, ALinkInAStreamWithoutALinkStackStopsTheRun) {
  CG_SKIP_UNLESS_SPARC();
  // No open flag asks for a link stack, so the LINK_ itself ends the run, before label 0 or the
  // TERM_ with 1.
  EXPECT_EQ(RC_CG_NO_LINK_STACK,
            bind_and_run({op(LINK_, WG_LABEL, 0, 0, label(0)), term_lit(1), define(0), op(RET_, 0, 0, 0, 0)}));
}

TEST_F(CallLink, ResetEmptiesTheLinkStackAndBranchesToItsLabel) {
  CG_SKIP_UNLESS_SPARC();
  // The two links make depth 2, and RESET_ drops both entries at once and goes on at label 2. A
  // code of 1, 2 or 3 would show a return or a fall-through instead of the branch.
  const int32_t out = bind_and_run(
      {op(LINK_, WG_LABEL, 0, 0, label(0)), term_lit(1),
       define(0), op(LINK_, WG_LABEL, 0, 0, label(1)), term_lit(2),
       define(1), lit_parm(0), func(cell_of(&cl_depth)), op(RESET_, WG_LABEL, 0, 0, label(2)), term_lit(3),
       define(2), lit_parm(0), func(cell_of(&cl_depth)), term_lit(4)},
      WGXLINK);
  EXPECT_EQ(4, out);
  // Depth 2 inside the second link, 0 after the reset.
  EXPECT_EQ((std::vector<int64_t>{2, 128, 0, 128}), cl_seen);
}

TEST_F(CallLink, TheClientLinksToALabelThenStops) {
  CG_SKIP_UNLESS_SPARC();
  // 31 is the parameter of cl_link_then_stop and comes back as the code of the run. The TERM_ with
  // 1 would be reached only if hgstop returned.
  write_icode({lit_parm(31), func(cell_of(&cl_link_then_stop)), term_lit(1),
               define(0), lit_parm(5), func(cell_of(&cl_record)), op(RET_, 0, 0, 0, 0)});
  ASSERT_EQ(0, open_and_bind(WGLNKRET));
  // Read between the bind, which places the label, and the run, in which the C routine uses it.
  cl_label = label_address(0);
  ASSERT_NE(nullptr, cl_label);
  // The second run enters the same bound stream after hgstop left it from inside a C routine.
  for (int run = 0; run < 2; ++run) {
    int32_t out = -1;
    EXPECT_EQ(0, vgexec(&handle_, nullptr, &out));
    EXPECT_EQ(31, out);
  }
  // The linked code ran, then hglink answered 0; twice.
  EXPECT_EQ((std::vector<int64_t>{5, 0, 5, 0}), cl_seen);
  EXPECT_EQ(0, ctx()->link_depth);
}

TEST_F(CallLink, TheClientJumpsToALabel) {
  CG_SKIP_UNLESS_SPARC();
  // hggoto leaves cl_goto for label 0, so the TERM_ with 1 is passed over, 8 is recorded and the
  // run ends with 12.
  write_icode({lit_parm(0), func(cell_of(&cl_goto)), term_lit(1), define(0), lit_parm(8), func(cell_of(&cl_record)),
               term_lit(12)});
  ASSERT_EQ(0, open_and_bind());
  cl_label = label_address(0);
  int32_t out = -1;
  EXPECT_EQ(0, vgexec(&handle_, nullptr, &out));
  EXPECT_EQ(12, out);
  EXPECT_EQ((std::vector<int64_t>{8}), cl_seen);
}

// Calls itself `depth` times; a damaged stack or window would show here.
int64_t cl_deep(int64_t depth) {
  if (depth == 0) return 0;
  // volatile makes each level store its value in its own frame and read it back. A SPARC has at
  // most 32 register windows, so 200 levels force windows out to the stack and in again.
  volatile int64_t below = cl_deep(depth - 1);
  return below + 1;
}

TEST_F(CallLink, StoppingFromTwoNestedLinksLeavesNoWindowBehind) {
  CG_SKIP_UNLESS_SPARC();
  // The TERM_ with 13 ends the run at depth 2; neither link is ever returned from.
  write_icode({op(LINK_, WG_LABEL, 0, 0, label(0)), term_lit(1),
               define(0), op(LINK_, WG_LABEL, 0, 0, label(1)), term_lit(2),
               define(1), term_lit(13)});
  ASSERT_EQ(0, open_and_bind(WGXLINK));
  // Run three times, since something one run left behind may show only in the next.
  for (int run = 0; run < 3; ++run) {
    int32_t out = -1;
    EXPECT_EQ(0, vgexec(&handle_, nullptr, &out));
    EXPECT_EQ(13, out);
    EXPECT_EQ(0, ctx()->link_depth);
    EXPECT_EQ(ctx()->link_base, ctx()->link_pointer);
    EXPECT_EQ(200, cl_deep(200));
  }
}

TEST_F(CallLink, TheFirstLinkStackHolds128EntriesAndThe129thLinkDoublesIt) {
  // 129 nested links; the innermost reports depth and capacity, then every
  // level returns through the entries the doubling moved.
  constexpr int kDepth = 129;
  std::vector<Icode> code{op(LINK_, WG_LABEL, 0, 0, label(0)), lit_parm(-1), func(cell_of(&cl_record)),
                          term_lit(40)};
  // The code at label k links to label k + 1 and then returns; label 128, the last, calls cl_depth
  // instead. Label 0 is itself reached by a link, which makes 129.
  for (int k = 0; k < kDepth; ++k) {
    code.push_back(define(k));
    if (k + 1 < kDepth) {
      code.push_back(op(LINK_, WG_LABEL, 0, 0, label(k + 1)));
    } else {
      code.push_back(lit_parm(0));
      code.push_back(func(cell_of(&cl_depth)));
    }
    code.push_back(op(RET_, 0, 0, 0, 0));
  }
  write_icode(code);
  ASSERT_EQ(0, open_and_bind(WGXLINK));
  EXPECT_EQ(128, ctx()->link_capacity);
  EXPECT_EQ(ctx()->link_base, ctx()->link_pointer);
  // The bind has made the first link stack by now, so its size and empty state were checked
  // natively too.
  CG_SKIP_UNLESS_SPARC();
  int32_t out = -1;
  EXPECT_EQ(0, vgexec(&handle_, nullptr, &out));
  EXPECT_EQ(40, out);
  // The 129th link found 128 entries in use and made room for 256. The -1 comes last, recorded
  // after the chain of returns reached the top level.
  EXPECT_EQ((std::vector<int64_t>{129, 256, -1}), cl_seen);
  EXPECT_EQ(0, ctx()->link_depth);
  EXPECT_EQ(ctx()->link_base, ctx()->link_pointer);
}

TEST_F(CallLink, AStreamThatDoesNotLinkHasNoLinkStack) {
  write_icode({term_lit(1)});
  // Opened with no flags: the link stack exists only for a stream whose open flags ask for it.
  ASSERT_EQ(0, open_and_bind());
  EXPECT_EQ(nullptr, ctx()->link_base);
  EXPECT_EQ(0, ctx()->link_capacity);
}

TEST_F(CallLink, TheClientsGotoLinkAndStopAreRefusedWhereNoCodeRuns) {
  // The reverse of the other skips: this test is for the platforms where bound code cannot run.
  if (kRunsCode) GTEST_SKIP() << "on SPARC they enter the stream (the tests above)";
  write_icode({term_lit(1)});
  ASSERT_EQ(0, open_and_bind(WGLNKRET));
  // No label is needed, because the calls are refused; the depth of 0 below shows that hglink left
  // no entry.
  EXPECT_EQ(RC_NOT_AVAILABLE, hglink(&handle_, nullptr));
  EXPECT_EQ(RC_NOT_AVAILABLE, hggoto(&handle_, nullptr));
  EXPECT_EQ(RC_NOT_AVAILABLE, hgstop(&handle_, 1));
  EXPECT_EQ(0, ctx()->link_depth);
}

}  // namespace call_link_test

// Faults in generated code reach the stream's callback through hgexcept.
// The emulator delivers no SIGFPE, so the test's fault catcher presents a
// real SIGSEGV (an operand reached through a null pointer, or a fault in a
// called routine) as an arithmetic trap with a chosen code and the real
// signal context, through the task layer's own trap catcher. The answers
// end the run with a code, continue at a label, resume with %d0 replaced,
// resume through the resume record, or end the task. Generated code runs
// only on SPARC (qemu-sparc64).
#include <gtest/gtest.h>

#include "runs_code.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <tuple>
#include <vector>

#include "bind_fixture.h"
#include "exceptions.h"
#include "gen_context.h"
#include "glue.h"
#include "prolog.h"
#include "rc_codegen.h"
#include "rc_tasks.h"
#include "tasks_tcb.h"
#include "tasks_unix_signals.h"

namespace fault_test {


// The test's switch of the fault catcher: the si_code a SIGSEGV is
// presented with as a SIGFPE.
int g_present_as = FPE_FLTDIV;

void present_as_trap(int, siginfo_t *info, void *context) {
  info->si_signo = SIGFPE;
  info->si_code = g_present_as;
  htctmth(SIGFPE, info, context);
}

// What the callback saw and what it answers.
struct Seen {
  int64_t kind;
  int64_t statement;
};
std::vector<Seen> g_seen;
int32_t g_answer = 0;
void *g_target = nullptr;
double g_info = 0;
jmp_buf g_resume;

int64_t fl_callback(int64_t kind, double *info, void *record, void **target, int64_t statement, int64_t) {
  g_seen.push_back({kind, statement});
  *target = g_target;
  *info = g_info;
  if (g_answer == 0) memcpy(record, &g_resume, sizeof g_resume);
  return g_answer;
}

extern "C" int64_t fl_fault(int64_t) {
  return *static_cast<volatile int64_t *>(nullptr);
}

uint64_t ref(const WgItem &item) { return reinterpret_cast<uintptr_t>(&item); }
Icode op(uint32_t operation, int32_t type, uint64_t modifiers, uint64_t a, uint64_t r) {
  return Icode{operation, type, modifiers, a, 0, r};
}
Icode term_lit(int64_t code) { return op(TERM_, WG_INT, WGRLIT, 0, static_cast<uint64_t>(code)); }

class Faults : public cgtest::BindTest {
 protected:
  void SetUp() override {
    BindTest::SetUp();
    if (HasFatalFailure()) return;
    // The supervisor routes the task layer's exceptions to the code
    // generator.
    ASSERT_EQ(&hgexcept, zyn::tasks::neighbours().hgexcept);
    struct sigaction sa {};
    sa.sa_sigaction = present_as_trap;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &old_);
    g_seen.clear();
    g_answer = 0;
    g_target = nullptr;
    g_info = 0;
    g_present_as = FPE_FLTDIV;
    routine_ = reinterpret_cast<void *>(&fl_fault);
    externals_.items = {cgtest::bind_item(WG_PTR, 1, &routine_)};
    vars_.items = {cgtest::bind_item(WG_PTR)};  // a null pointer
    vars_.list.pointers = vars_.list.data_size = 8;
    labels_.items = {cgtest::bind_item(WG_LABEL)};
    labels_.list.labels = labels_.list.data_size = 8;
    block_.lists[0] = externals_.get();
    block_.lists[6] = vars_.get();
    block_.lists[7] = labels_.get(WG_C_LABEL);
    block_.callback = fl_callback;
    use_lists(8);
  }
  void TearDown() override {
    sigaction(SIGSEGV, &old_, nullptr);
    main()->codegen_state = nullptr;
    BindTest::TearDown();
  }
  // STMTID_ 42, then the faulting operation, TERM_ 1; the label: TERM_ 9.
  void bind(const Icode &faulting) {
    write_icode({op(STMTID_, WG_INT, 0, 0, 42), faulting, term_lit(1), op(LABEL_, WG_LABEL, 0, 0, ref(labels_.items[0])),
                 term_lit(9)});
    ASSERT_EQ(0, open_and_bind());
    memcpy(&label_, data(labels_.items[0].address), 8);
  }
  Icode null_operand() { return op(PARM_, WG_LONG, WGRDEREF, 0, ref(vars_.items[0])); }
  Icode faulting_call() { return op(FUNC_, WG_LONG, 0, ref(externals_.items[0]), 0); }
  int32_t run() {
    int32_t out = -1;
    EXPECT_EQ(0, vgexec(&handle_, nullptr, &out));
    return out;
  }

  struct sigaction old_ {};
  void *routine_ = nullptr;
  void *label_ = nullptr;
  cgtest::TestList<WgItem> externals_, vars_, labels_;
};

TEST_F(Faults, AFaultInTheCodeReachesTheCallbackWithItsKindAndStatement) {
  CG_SKIP_UNLESS_SPARC();
  bind(null_operand());
  const struct {
    int present_as;
    int64_t kind;
    int32_t answer;
    bool to_label;
    int32_t result;
  } cases[] = {
      {FPE_FLTDIV, WG_FAULT_DIVIDE, 5, false, 5},   {FPE_INTDIV, WG_FAULT_DIVIDE, 6, false, 6},
      {FPE_FLTOVF, WG_FAULT_OVERFLOW, 7, false, 7}, {FPE_FLTRES, WG_FAULT_OTHER, 8, false, 8},
      {FPE_FLTINV, WG_FAULT_OTHER, -2, true, 9},
  };
  for (const auto &k : cases) {
    g_seen.clear();
    g_present_as = k.present_as;
    g_answer = k.answer;
    g_target = k.to_label ? label_ : nullptr;
    EXPECT_EQ(k.result, run()) << k.present_as;
    ASSERT_EQ(1u, g_seen.size());
    EXPECT_EQ(k.kind, g_seen[0].kind);
    EXPECT_EQ(42, g_seen[0].statement);
    EXPECT_EQ(nullptr, ctx()->fault_address);
    EXPECT_EQ(nullptr, main()->codegen_state);
  }
}

// DIV_ and MOD_ by zero, int and long: the emulator ends the process on the
// real division trap, so the divisor is read through a null pointer inside
// the operation's own sequence and the fault is presented as an integer
// division. The callback sees a division at the operation's statement, and
// its answers end the run with their code or continue at the label.
TEST_F(Faults, DivisionByZeroReachesTheCallbackAsADivisionAndEndsOrContinues) {
  CG_SKIP_UNLESS_SPARC();
  for (const uint32_t operation : {DIV_, MOD_}) {
    for (const int32_t type : {WG_INT, WG_LONG}) {
      // A is the literal 7; B and R are reached through the null pointer.
      const uint64_t null_pointer = ref(vars_.items[0]);
      bind(Icode{operation, type, WGALIT | WGBDEREF | WGRDEREF, 7, null_pointer, null_pointer});
      g_present_as = FPE_INTDIV;
      for (const auto &[answer, to_label, result] : {std::tuple{5, false, 5}, std::tuple{-2, true, 9}}) {
        g_seen.clear();
        g_answer = answer;
        g_target = to_label ? label_ : nullptr;
        EXPECT_EQ(result, run()) << operation << " " << type;
        ASSERT_EQ(1u, g_seen.size());
        EXPECT_EQ(WG_FAULT_DIVIDE, g_seen[0].kind);
        EXPECT_EQ(42, g_seen[0].statement);
        EXPECT_EQ(nullptr, main()->codegen_state);
      }
      vgclose(&handle_);
    }
  }
}

TEST_F(Faults, AFaultInACalledRoutineIsKindFourAndEndsOrContinuesTheRun) {
  CG_SKIP_UNLESS_SPARC();
  bind(faulting_call());
  g_answer = 6;
  EXPECT_EQ(6, run());
  g_answer = -3;
  g_target = label_;
  EXPECT_EQ(9, run());
  ASSERT_EQ(2u, g_seen.size());
  for (const Seen &s : g_seen) {
    EXPECT_EQ(WG_FAULT_OUTSIDE, s.kind);
    EXPECT_EQ(0, s.statement);
  }
}

TEST_F(Faults, AnswerZeroForACalledRoutineResumesThroughTheResumeRecord) {
  CG_SKIP_UNLESS_SPARC();
  bind(faulting_call());
  g_answer = 0;
  volatile bool resumed = false;
  if (setjmp(g_resume) == 0) {
    run();
    ADD_FAILURE() << "the run came back";
  } else {
    resumed = true;
  }
  EXPECT_TRUE(resumed);
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_EQ(WG_FAULT_OUTSIDE, g_seen[0].kind);
}

// Answer 0 inside the code: %d0 takes the callback's value and the code
// goes on at the stream's resume code (which reloads it and continues at
// the operation's resume address), or, without one, after the faulting
// instruction; either way the result store runs with the value.
TEST_F(Faults, AnswerZeroInsideTheCodeReplacesD0AndNeverRunsTheFaultAgain) {
  CG_SKIP_UNLESS_SPARC();
  using namespace zyn::codegen;
  using namespace zyn::codegen::sparc;
  for (const int64_t flags : {WGEXCP, int64_t{0}}) {
    cgtest::GenContext c;
    WgContext *w = c.get();
    w->open_flags = flags;
    w->callback = fl_callback;
    w->stop_address = w->next_code;
    emit_words(w, {jmpl(i7, 8, g0), restore(i0, 0, o0)});
    emit_words(w, {fmem(FMem::lddf, F{0}, at(l1, WGC_INFO)), jmpl(l2, 0, g0), mem(Mem::stx, g0, at(l1, WGC_RESUME_PC))});
    uint8_t *entry = w->next_code;
    emit_words(w, {save(sp, -192, sp), alu(Alu::or_, g0, i0, l1), mem(Mem::stx, sp, at(l1, WGC_ENTRY_FRAME))});
    emit_resume_setx(w);
    uint8_t *fault = w->next_code;
    emit_words(w, {mem(Mem::ldx, o0, at(g0, 0))});
    uint8_t *store = w->next_code;
    emit_words(w, {fmem(FMem::stdf, F{0}, at(i1, 0)), alu(Alu::or_, g0, 3, i0), jmpl(i7, 8, g0), restore(i0, 0, o0)});
    complete_resume(w, store);
    WgStatement statements[2] = {{0, 0}, {reinterpret_cast<uintptr_t>(fault), 77}};
    w->buffer.first = statements;
    w->buffer.last = statements + 1;
    w->resume_pc = reinterpret_cast<uint8_t *>(0x1234);
    auto fn = c.seal<int64_t (*)(WgContext *, double *)>();
    ASSERT_NE(nullptr, fn);
    fn = reinterpret_cast<int64_t (*)(WgContext *, double *)>(entry);
    g_seen.clear();
    g_answer = 0;
    g_info = 2.5;
    double out = 0;
    main()->codegen_state = w;
    EXPECT_EQ(3, fn(w, &out));
    main()->codegen_state = nullptr;
    EXPECT_EQ(2.5, out) << flags;
    ASSERT_EQ(1u, g_seen.size());
    EXPECT_EQ(77, g_seen[0].statement);
    // The resume code clears the resume address; the skip leaves it.
    EXPECT_EQ(flags ? nullptr : reinterpret_cast<uint8_t *>(0x1234), w->resume_pc);
  }
}

// A stream whose routine faults with no callback that handles it: the task
// that runs it ends with the fault's status; the process goes on.
int32_t fl_task_ran = 0, fl_task_after = 0;
codeparm *fl_handle = nullptr;
int32_t run_faulting_stream(int32_t, void **) {
  fl_task_ran = 1;
  int32_t out = 0;
  vgexec(fl_handle, nullptr, &out);
  fl_task_after = 1;
  return 0;
}

TEST_F(Faults, AFaultNoCallbackHandlesEndsTheTaskNotTheProcess) {
  CG_SKIP_UNLESS_SPARC();
  block_.callback = nullptr;  // the default callback: fatal
  bind(faulting_call());
  fl_handle = &handle_;
  fl_task_ran = fl_task_after = 0;
  ECB end{};
  ASSERT_NE(nullptr, spawn("FAULTY", run_faulting_stream, 5, &end));
  ASSERT_TRUE(zyntest::wait_for(&end));
  EXPECT_EQ(1, fl_task_ran);
  EXPECT_EQ(0, fl_task_after);
  EXPECT_EQ(1, end.posted);
  EXPECT_EQ(RC_CG_FAULT_FATAL, end.code);
  fl_handle = nullptr;
}

TEST_F(Faults, AFaultWithNoStreamIsPassedOn) {
  TaskSignalRecord record{TASK_SIGNAL_EXCEPTION, 24, 1, 0, 13, nullptr};
  main()->codegen_state = nullptr;
  EXPECT_EQ(RC_SIGNAL_PASS_ON, hgexcept(&record));
  EXPECT_EQ(RC_TASK_WARNING, record.code);
}

// A record without register state (an arithmetic error a routine reported)
// is kind 4 with statement 0: -1 is fatal with the stream's status, 0
// resumes through the resume record.
TEST_F(Faults, ARecordWithoutRegisterStateIsKindFour) {
  bind(term_lit(1));
  main()->codegen_state = ctx();
  TaskSignalRecord record{TASK_SIGNAL_EXCEPTION, 24, 1, 0, 13, nullptr};
  g_answer = -1;
  EXPECT_EQ(RC_TASK_SIGNAL_END, hgexcept(&record));
  EXPECT_EQ(RC_CG_FAULT_FATAL, record.code);
  g_answer = 0;
  EXPECT_EQ(0, hgexcept(&record));
  EXPECT_EQ(static_cast<void *>(jmp), main()->resume_point);
  EXPECT_EQ(1, main()->resume_code);
  main()->resume_code = 0;
  main()->resume_point = nullptr;
  ASSERT_EQ(2u, g_seen.size());
  for (const Seen &s : g_seen) {
    EXPECT_EQ(WG_FAULT_OUTSIDE, s.kind);
    EXPECT_EQ(0, s.statement);
  }
  main()->codegen_state = nullptr;
}

TEST_F(Faults, SetPcMovesBothCountersAndAsksForTheResume) {
  std::vector<uint8_t> context(zyn::tasks::context_bytes() + 16, 0);
  TaskSignalRecord record{TASK_SIGNAL_EXCEPTION, 48, 1, 0, 13, context.data()};
  EXPECT_EQ(0, wtsetpc(nullptr, reinterpret_cast<void *>(0x4000), &record));
  EXPECT_EQ(0x4000u, zyn::tasks::context_pc(context.data()));
  EXPECT_EQ(kResumeTargetSet, main()->resume_code);
  main()->resume_code = 0;
}

}  // namespace fault_test

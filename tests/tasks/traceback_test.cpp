// Task lists, tracebacks and the stack walker, among real tasks in context
// and thread mode. The traceback of a known chain of three routines is
// checked against glibc's backtrace() and, where the host's addr2line can
// read the test program, against addr2line's names.
#include <dlfcn.h>
#include <execinfo.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__sparc__)
#include <ucontext.h>
#endif

#include <cxxabi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/frames.h"
#include "symbol_demangle.h"
#include "options_message_vector.h"
#include "process.h"
#include "task_fixture.h"
#include "tasks_signals.h"
#include "tasks_traceback.h"

namespace tasktest {
namespace {

// ---- Console: what vttrcbk and the dumps print ------------------------------
// The host's formatter writes "%n" as a line end; every call is one record.
std::vector<std::string> console_lines;
int console_fault_at = -1;  // raise SIGSEGV on this call (a fault mid-walk)

void record_traceback_console(const char *format, ...) {
  std::string f(format);
  for (size_t at; (at = f.find("%n")) != std::string::npos;) f.replace(at, 2, "\n");
  char line[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, f.c_str(), args);
  va_end(args);
  console_lines.push_back(line);
  if (static_cast<int>(console_lines.size()) == console_fault_at) raise(SIGSEGV);
}

std::string console_text() {
  std::string s;
  for (const auto &l : console_lines) s += l + "|";
  return s;
}

// Splits a collected traceback into its labels ("%n" after each).
std::vector<std::string> labels_of(const std::string &text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = text.find("%n", from)) != std::string::npos; from = at + 2)
    if (at > from) out.push_back(text.substr(from, at - from));
  return out;
}

// The function part of a label "object:function+0xoffset".
std::string function_of(const std::string &label) {
  std::string s = label.substr(label.rfind(':') + 1);
  return s.substr(0, s.find("+0x"));
}

std::vector<std::string> functions_of(const std::vector<std::string> &labels) {
  std::vector<std::string> out;
  for (const auto &l : labels) out.push_back(function_of(l));
  return out;
}

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

class Traceback : public TaskTest, public ::testing::WithParamInterface<bool> {
 protected:
  Traceback() : TaskTest(GetParam()) {}
  void SetUp() override {
    TaskTest::SetUp();
    mv_.slot[kMvConsole] = reinterpret_cast<void *>(&record_traceback_console);
    gcb_.message_vector = &mv_;
    console_lines.clear();
    console_fault_at = -1;
  }
  // Runs the chain task to its end; its walks are in `capture`.
  void run_chain();
  // Starts the chain task and lets it run until it waits at the chain's
  // innermost routine; `end` is posted when it ends. Null when it could not
  // be started.
  TCB *start_waiting_chain(ECB *end);
  MessageVector mv_{};
};

// ---- The known chain: chain_a -> chain_b -> chain_c ---------------------------
struct Capture {
  std::string collected;              // vttrcbkb from the running task
  std::string collected_from_b;       // the same with the from name chain_b
  std::string budget_two;             // at most two frames
  std::string handed_in;              // from chain_c's position, as a fault handler hands it
  std::vector<uintptr_t> pcs;         // the walker's frames, newest first
  std::vector<std::string> names;
  std::vector<std::string> objects;
  std::vector<void *> glibc;          // backtrace() at the same place
};
Capture capture;
ECB chain_go;

// The frames of the last walk and glibc's backtrace() from the caller.
// Inline, so that the caller's frame is the first frame of both.
[[gnu::always_inline]] inline void record_frames(Capture &c) {
  for (ZynTbFrame *f = vttrc_next(nullptr); f; f = vttrc_next(f)) {
    c.pcs.push_back(f->pc);
    c.names.push_back(f->function ? f->function : "");
    c.objects.push_back(f->object ? f->object : "");
  }
  void *addresses[128];
  int n = backtrace(addresses, 128);
  c.glibc.assign(addresses, addresses + n);
}
bool chain_waits = false;

extern "C" __attribute__((noinline)) int32_t chain_c(void) {
  static char buffer[16384];
  vttrcbkb(kSelf, "HEAD", kTracebackFrames, nullptr, 0, 0, buffer, "TAIL");
  capture.collected = buffer;
  vttrcbkb(kSelf, nullptr, kTracebackFrames, "chain_b", 0, 0, buffer, nullptr);
  capture.collected_from_b = buffer;
  vttrcbkb(kSelf, nullptr, 2, nullptr, 0, 0, buffer, nullptr);
  capture.budget_two = buffer;
  auto position = static_cast<int64_t>(zyn::tasks::host_frame_of_caller());
  vttrcbkb(kSelf, nullptr, kTracebackFrames, nullptr, position, reinterpret_cast<int64_t>(&chain_c) + 4, buffer,
           nullptr);
  capture.handed_in = buffer;
  record_frames(capture);
  if (chain_waits) {
    ECB *v[] = {&chain_go};
    int32_t index = -1;
    wtgwait(&index, 1, 1, v);
  }
  __asm__ volatile("" ::: "memory");
  return 0;
}

extern "C" __attribute__((noinline)) int32_t chain_b(void) {
  int32_t rc = chain_c();
  __asm__ volatile("" ::: "memory");
  return rc;
}

extern "C" __attribute__((noinline)) int32_t chain_a(int32_t, void **) {
  int32_t rc = chain_b();
  __asm__ volatile("" ::: "memory");
  return rc;
}

void Traceback::run_chain() {
  capture = Capture{};
  chain_waits = false;
  ECB end{};
  ASSERT_NE(nullptr, spawn("CHAIN", chain_a, 5, 0, nullptr, &end));
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
}

TCB *Traceback::start_waiting_chain(ECB *end) {
  capture = Capture{};
  chain_waits = true;
  chain_go = ECB{};
  TCB *t = spawn("CHAIN", chain_a, 5, 0, nullptr, end);
  if (!t) return nullptr;
  while (t->state != TASK_WAITING) vtdoit();
  return t;
}

// Index of the first name equal to `name`, or -1.
int index_of(const std::vector<std::string> &names, const std::string &name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

TEST_P(Traceback, RunningTaskNamesTheChainAndStopsAtTheTaskEntry) {
  ASSERT_NO_FATAL_FAILURE(run_chain());

  ASSERT_EQ(0u, capture.collected.rfind("HEAD%n%n", 0)) << capture.collected;
  ASSERT_TRUE(capture.collected.size() >= 4 && capture.collected.compare(capture.collected.size() - 4, 4, "TAIL") == 0);
  std::string body = capture.collected.substr(8, capture.collected.size() - 12);
  std::vector<std::string> names = functions_of(labels_of(body));
  ASSERT_FALSE(names.empty()) << capture.collected;
  EXPECT_EQ("vvtentr", names.back()) << capture.collected;
  int c = index_of(names, "chain_c");
  ASSERT_GE(c, 0) << capture.collected;
  ASSERT_LT(c + 2, static_cast<int>(names.size()));
  EXPECT_EQ("chain_b", names[c + 1]);
  EXPECT_EQ("chain_a", names[c + 2]);
  EXPECT_EQ(-1, index_of(names, "zyntb_label")) << "labels are only of frames on the stack";
  // Labels: the object, a colon, the name and "+0x" with plain hex digits.
  for (const std::string &label : labels_of(body)) {
    size_t plus = label.find("+0x");
    if (plus == std::string::npos) continue;
    std::string digits = label.substr(plus + 3);
    EXPECT_FALSE(digits.empty()) << label;
    EXPECT_EQ(std::string::npos, digits.find_first_not_of("0123456789abcdef")) << label;
  }

  // With the from name chain_b the collected listing starts after it.
  std::vector<std::string> from_b = functions_of(labels_of(capture.collected_from_b.substr(4)));
  ASSERT_FALSE(from_b.empty()) << capture.collected_from_b;
  EXPECT_EQ("chain_a", from_b.front()) << capture.collected_from_b;
  EXPECT_EQ("vvtentr", from_b.back());

  // A position and program counter handed in start the walk there.
  std::vector<std::string> handed = labels_of(capture.handed_in.substr(4));
  ASSERT_GE(handed.size(), 4u) << capture.handed_in;
  EXPECT_TRUE(handed[0].size() > 12 && handed[0].compare(handed[0].size() - 12, 12, ":chain_c+0x4") == 0)
      << capture.handed_in;
  EXPECT_EQ("chain_b", function_of(handed[1]));
  EXPECT_EQ("chain_a", function_of(handed[2]));
  EXPECT_EQ("vvtentr", function_of(handed.back()));

  // A budget of two frames lists two.
  EXPECT_EQ(2u, labels_of(capture.budget_two.substr(4)).size()) << capture.budget_two;
  EXPECT_EQ(1, vt_traceback_used());
}

// The walker's frames from chain_b down to the task entry are the return
// addresses glibc's backtrace() finds at the same place (sparc64: the
// walker names the call, glibc the return, 8 bytes on).
// The walker's frames from the one named `from` to the task entry are
// glibc backtrace()'s frames at the same place.
void expect_walk_matches_glibc(const Capture &c, const std::string &from) {
  int b = index_of(c.names, from);
  int entry = index_of(c.names, "vvtentr");
  ASSERT_GE(b, 0);
  ASSERT_GT(entry, b);
  ASSERT_EQ(static_cast<int>(c.names.size()) - 1, entry) << "the walk ends at the task entry";
  // backtrace() lists its caller first (and, where a sanitizer wraps it,
  // the wrapper before that): the chain starts at the entry that matches
  // the return address into `from`, as is or 8 bytes on (sparc64's return
  // point).
  size_t start = 0;
  uintptr_t first = 0;
  for (size_t k = 0; k < c.glibc.size() && start == 0; ++k) {
    uintptr_t delta = reinterpret_cast<uintptr_t>(c.glibc[k]) - c.pcs[b];
    if (delta == 0 || delta == 8) start = k, first = delta;
  }
  ASSERT_NE(0u, start) << "backtrace() never reached " << from;
  ASSERT_GE(c.glibc.size(), start + static_cast<size_t>(entry - b + 1));
  for (int i = b; i <= entry; ++i)
    EXPECT_EQ(c.pcs[i] + first, reinterpret_cast<uintptr_t>(c.glibc[start + static_cast<size_t>(i - b)]))
        << "frame " << i << " " << c.names[i];
}

TEST_P(Traceback, WalkerAgreesWithGlibcBacktrace) {
  ASSERT_NO_FATAL_FAILURE(run_chain());
  expect_walk_matches_glibc(capture, "chain_b");
}

// A task signal is delivered at the poll point inside the wait, so its
// handler runs on the waiting task's stack, below the wait's entry.
Capture inside_wait;
int32_t capture_inside_wait(TaskSignalRecord *) {
  static char buffer[16384];
  vttrcbkb(kSelf, nullptr, kTracebackFrames, nullptr, 0, 0, buffer, nullptr);
  record_frames(inside_wait);
  return 0;
}

// The walker (frame records) passes through the wait to the routine that
// waits and on to the task entry, and the wait goes on after the handler.
// On x86_64 the wait's entry is written by hand: there it must be a frame
// of its own, and glibc's unwinder (call-frame information) must agree.
TEST_P(Traceback, FromInsideAWaitTheChainGoesOnThroughTheWaitToItsCaller) {
  ECB end{};
  TCB *t = start_waiting_chain(&end);
  ASSERT_NE(nullptr, t);
  inside_wait = Capture{};
  ASSERT_EQ(0, wtspush(t, 7, capture_inside_wait));
  ECB delivered{};
  ASSERT_EQ(0, wtsignl(t, 7, nullptr, &delivered));
  ECB *d[] = {&delivered};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, d));

  int c = index_of(inside_wait.names, "chain_c");
  ASSERT_GT(c, 0) << ::testing::PrintToString(inside_wait.names);
  ASSERT_LT(c + 2, static_cast<int>(inside_wait.names.size()));
  EXPECT_EQ("chain_b", inside_wait.names[c + 1]);
  EXPECT_EQ("chain_a", inside_wait.names[c + 2]);
#if defined(__x86_64__)
  EXPECT_EQ("wtgwait", inside_wait.names[c - 1]);
  expect_walk_matches_glibc(inside_wait, "chain_c");
#endif

  EXPECT_EQ(TASK_WAITING, t->state) << "the task waits on for its ECB";
  wtgpost(&chain_go, 0);
  ECB *v[] = {&end};
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
}

// addr2line reads the test program's debug information: the outermost
// routine of each of the walker's return addresses is the walker's name.
TEST_P(Traceback, WalkerNamesMatchAddr2line) {
  if (zyntest::emulated()) GTEST_SKIP() << "addr2line runs natively";
  ASSERT_NO_FATAL_FAILURE(run_chain());

  Dl_info self{};
  ASSERT_NE(0, dladdr(reinterpret_cast<void *>(&chain_a), &self));
  std::vector<std::string> args = {"-f", "-i", "-a", "-e", "/proc/" + std::to_string(getpid()) + "/exe"};
  std::vector<int> frames;
  for (size_t i = 0; i < capture.pcs.size(); ++i) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(capture.pcs[i] - 1), &info) || info.dli_fbase != self.dli_fbase) continue;
    std::ostringstream address;
    address << "0x" << std::hex << (capture.pcs[i] - 1 - reinterpret_cast<uintptr_t>(self.dli_fbase));
    args.push_back(address.str());
    frames.push_back(static_cast<int>(i));
  }
  ASSERT_GE(frames.size(), 4u);
  zyntest::ProcessOptions options;
  options.emulate = false;
  zyntest::ProcessResult r = zyntest::run_program("addr2line", args, options);
  ASSERT_EQ(0, r.exit_code) << r.err;
  // Output: per address "0x...", then (function, file:line) pairs, the
  // outermost routine last.
  std::vector<std::string> outermost;
  std::istringstream in(r.out);
  std::string line;
  std::vector<std::string> group;
  auto flush = [&] {
    if (group.size() >= 2) outermost.push_back(group[group.size() - 2]);
    group.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("0x", 0) == 0) {
      flush();
      continue;
    }
    group.push_back(line);
  }
  flush();
  ASSERT_EQ(frames.size(), outermost.size()) << r.out;
  int checked = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    if (outermost[k] == "??") continue;
    EXPECT_EQ(outermost[k], capture.names[frames[k]]) << "frame " << frames[k];
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

// A task that waits is walked from its saved registers: in context mode the
// chain is named down to the task entry; a thread-mode task's registers are
// its own thread's, out of reach: "No Traceback Available".
TEST_P(Traceback, WaitingTaskFromItsSavedState) {
  ECB end{};
  TCB *t = start_waiting_chain(&end);
  ASSERT_NE(nullptr, t);

  static char buffer[16384];
  ASSERT_EQ(0, vttrcbkb(t, "H", kTracebackFrames, nullptr, 0, 0, buffer, "T"));
  std::string text = buffer;
  if (!GetParam()) {
    std::vector<std::string> names = functions_of(labels_of(text.substr(5, text.size() - 6)));
    int c = index_of(names, "chain_c");
    ASSERT_GE(c, 0) << text;
    ASSERT_LT(c + 2, static_cast<int>(names.size())) << text;
    EXPECT_EQ("chain_b", names[c + 1]);
    EXPECT_EQ("chain_a", names[c + 2]);
    EXPECT_EQ("vvtentr", names.back());

    // vttrcbk prints the header, an empty line, then a label per line from
    // the frame of the from name on.
    ASSERT_EQ(0, vttrcbk(t, "HEADER", kTracebackFrames, "chain_b", 0, 0));
    ASSERT_GE(console_lines.size(), 4u) << console_text();
    EXPECT_EQ("HEADER", console_lines[0]);
    EXPECT_EQ("", console_lines[1]);
    EXPECT_EQ("chain_b", function_of(console_lines[2])) << console_text();
    EXPECT_EQ("chain_a", function_of(console_lines[3])) << console_text();
    EXPECT_EQ("vvtentr", function_of(console_lines.back())) << console_text();
  } else {
    EXPECT_EQ("H%n%nNo Traceback AvailableT", text);
  }
  wtgpost(&chain_go, 0);
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
}

// A damaged saved stack pointer of a suspended task: no frame is read.
TEST_P(Traceback, CorruptedSavedStackPointerGivesNoTraceback) {
  if (GetParam()) GTEST_SKIP() << "thread-mode tasks keep no saved registers";
  ECB end{};
  TCB *t = start_waiting_chain(&end);
  ASSERT_NE(nullptr, t);

  // The saved frame link: the first register the x86_64 swap keeps, the
  // caller's stack pointer (%i6) in a sparc64 user context.
#if defined(__x86_64__)
  uintptr_t *slot = reinterpret_cast<uintptr_t *>(t->saved_context);
#elif defined(__sparc__)
  uintptr_t *slot = reinterpret_cast<uintptr_t *>(&reinterpret_cast<ucontext_t *>(t->saved_context)->uc_mcontext.mc_fp);
#endif
  const uintptr_t kept = *slot;
  static char heap_frame[256];
  for (uintptr_t bad : {uintptr_t{0x10}, uintptr_t{0x7ffffffff000}, reinterpret_cast<uintptr_t>(heap_frame),
                        kept + 1, kept ^ (uintptr_t{1} << 40)}) {
    *slot = bad;
    char buffer[4096];
    ASSERT_EQ(0, vttrcbkb(t, "H", kTracebackFrames, nullptr, 0, 0, buffer, "T"));
    EXPECT_STREQ("H%n%nNo Traceback AvailableT", buffer) << std::hex << bad;
    console_lines.clear();
    vttrcbk(t, "H", kTracebackFrames, nullptr, 0, 0);
    EXPECT_EQ("H||No Traceback Available|", console_text()) << std::hex << bad;
  }
  *slot = kept;
  wtgpost(&chain_go, 0);
  ECB *v[] = {&end};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 1, 1, v));
}

// A position handed in (as a fault handler does) that lies on no stack.
TEST_P(Traceback, HandedInPositionOffTheStackGivesNoTraceback) {
  static uintptr_t self_loop[32];
  for (auto &w : self_loop) w = reinterpret_cast<uintptr_t>(&self_loop[0]);
  auto pc = reinterpret_cast<int64_t>(&chain_a);
  for (uintptr_t bad : {uintptr_t{0x10}, reinterpret_cast<uintptr_t>(self_loop), ~uintptr_t{0} - 15}) {
    char buffer[4096];
    ASSERT_EQ(0, vttrcbkb(kSelf, "H", kTracebackFrames, nullptr, static_cast<int64_t>(bad), pc, buffer, "T"));
    EXPECT_STREQ("H%n%nNo Traceback AvailableT", buffer) << std::hex << bad;
    EXPECT_EQ(nullptr, zyntb_task(static_cast<int64_t>(bad), pc));
  }
}

TEST_P(Traceback, FromNameNotOnTheStack) {
  char buffer[16384];
  ASSERT_EQ(0, vttrcbkb(kSelf, "H", kTracebackFrames, "no_such_routine", 0, 0, buffer, "T"));
  EXPECT_STREQ("H%n%nNo Traceback AvailableT", buffer);
  // Budget used up before the frames: nothing listed, no note.
  ASSERT_EQ(0, vttrcbkb(kSelf, "H", 1, "no_such_routine", 0, 0, buffer, "T"));
  EXPECT_STREQ("H%n%nT", buffer);
  console_lines.clear();
  ASSERT_EQ(0, vttrcbk(kSelf, "H", kTracebackFrames, "no_such_routine", 0, 0));
  EXPECT_EQ("H||No Traceback Available|", console_text());
}

TEST_P(Traceback, NullTaskDoesNothing) {
  char buffer[64] = "untouched";
  EXPECT_EQ(0, vttrcbkb(nullptr, "H", kTracebackFrames, nullptr, 0, 0, buffer, "T"));
  EXPECT_STREQ("untouched", buffer);
  EXPECT_EQ(0, vttrcbk(nullptr, "H", kTracebackFrames, nullptr, 0, 0));
  EXPECT_TRUE(console_lines.empty());
  EXPECT_EQ(1, vt_trace_back(nullptr, buffer, 0, "T", nullptr));
  EXPECT_STREQ("untouched", buffer);
}

// A fault while the walk prints (here raised by the console) comes back
// through vt_traceback_recover() and ends the traceback with the note.
void recover_on_fault(int) { vt_traceback_recover(); }

TEST_P(Traceback, FaultDuringTheWalkIsRecovered) {
  struct sigaction sa {}, old {};
  sa.sa_handler = recover_on_fault;
  sa.sa_flags = SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(0, sigaction(SIGSEGV, &sa, &old));
  console_fault_at = 4;  // header, empty line, one label, then the fault
  vttrcbk(kSelf, "H", kTracebackFrames, nullptr, 0, 0);
  console_fault_at = -1;
  ASSERT_EQ(5u, console_lines.size()) << console_text();
  EXPECT_EQ("No Traceback Available", console_lines[4]);
  // The walk's jump buffer is gone: recovering now returns.
  vt_traceback_recover();
  // And the next walk runs normally.
  char buffer[16384];
  vttrcbkb(kSelf, nullptr, kTracebackFrames, nullptr, 0, 0, buffer, nullptr);
  EXPECT_FALSE(contains(buffer, "No Traceback Available")) << buffer;
  sigaction(SIGSEGV, &old, nullptr);
}

// ---- Labels ------------------------------------------------------------------
TEST(TracebackLabel, Forms) {
  std::string long_object(700, 'o');
  struct Case {
    ZynTbFrame frame;
    std::string label;
  } cases[] = {
      {{nullptr, nullptr, "/lib/x.so", "fn", nullptr, 0x1234, 0x1f}, "/lib/x.so:fn+0x1f"},
      {{nullptr, nullptr, "/lib/x.so", "fn", nullptr, 0x1234, 0}, "/lib/x.so:fn"},
      {{nullptr, nullptr, "/lib/x.so", nullptr, nullptr, 0xabc0, 0}, "/lib/x.so:0xabc0(?)"},
      {{nullptr, nullptr, nullptr, nullptr, nullptr, 0xabc0, 0}, "0xabc0(?)"},
      {{"u", "f", "obj", "fn", nullptr, 1, 0x10}, "u:f:obj:fn+0x10"},
      {{nullptr, nullptr, nullptr, "fn", nullptr, 1, 0xffffffffffffffffu}, "fn+0xffffffffffffffff"},
  };
  char buffer[kTracebackLabelBytes];
  for (const Case &c : cases) EXPECT_STREQ(c.label.c_str(), zyntb_label(buffer, &c.frame));
  EXPECT_STREQ("0x?(?)", zyntb_label(buffer, nullptr));
  ZynTbFrame longer{nullptr, nullptr, long_object.c_str(), "fn", nullptr, 1, 2};
  EXPECT_EQ(kTracebackLabelBytes - 1, strlen(zyntb_label(buffer, &longer)));
}

// Mangled routine names read back as the C++ library's demangler reads
// them, with "(...)" for parameters it does not spell out; a name it does
// not read is left to the caller whole.
TEST(TracebackLabel, MangledNamesAreReadable) {
  struct Case {
    const char *mangled;
    const char *readable;  // null: not read here
  } cases[] = {
      {"_ZN3zyn8zyncorva18store_through_nullEv", "zyn::zyncorva::store_through_null()"},
      {"_ZN12_GLOBAL__N_118store_through_nullEv", "(anonymous namespace)::store_through_null()"},
      {"_ZN3zyn5tasks12_GLOBAL__N_14stepEv", "zyn::tasks::(anonymous namespace)::step()"},
      {"_ZL7helpersv", "helpers()"},
      {"_Z3runPKc", "run(...)"},
      {"_ZN3zyn4boot6ClientC2Ev", "zyn::boot::Client::Client()"},
      {"_ZN3zyn4boot6ClientD1Ev", "zyn::boot::Client::~Client()"},
      {"_ZNK3zyn4boot6Client4sizeEv", "zyn::boot::Client::size()"},
      {"_ZNSt6vectorIiSaIiEE9push_backEOi", nullptr},  // a template
      {"_ZN3zyn4boot3runEv.cold", "zyn::boot::run() [clone .cold]"},
      {"_ZN3zyn4boot3runEPS0_", "zyn::boot::run(...)"},  // parameters are not read
      {"_ZN3zyn4bootS_3runEv", nullptr},                  // an abbreviation in the name
      {"_ZN3zyn4boot", nullptr},           // cut short
      {"_ZN99zyn", nullptr},               // a length past the end
      {"_ZNE", nullptr},
      {"vtinit", nullptr},
      {"_Z", nullptr},
  };
  for (const Case &c : cases) {
    char out[kTracebackLabelBytes] = "unchanged";
    const bool read = zyn::tasks::demangled_name(c.mangled, out, sizeof out);
    EXPECT_EQ(read, c.readable != nullptr) << c.mangled;
    EXPECT_STREQ(out, c.readable ? c.readable : "unchanged") << c.mangled;
    // Where no parameters are hidden, the C++ library's demangler agrees
    // (it shows a const routine with its "const").
    if (c.readable && !strstr(c.readable, "(...)") && !strstr(c.mangled, "NK")) {
      int status = -1;
      char *theirs = abi::__cxa_demangle(c.mangled, nullptr, nullptr, &status);
      ASSERT_EQ(status, 0) << c.mangled;
      EXPECT_STREQ(out, theirs) << c.mangled;
      free(theirs);
    }
  }
  char small[8];
  ASSERT_TRUE(zyn::tasks::demangled_name("_ZN3zyn8zyncorva18store_through_nullEv", small, sizeof small));
  EXPECT_STREQ(small, "zyn::zy") << "cut to the room given";
  ZynTbFrame frame{nullptr, nullptr, "/lib/x.so", "_ZN3zyn4boot3runEv", nullptr, 1, 0x10};
  char buffer[kTracebackLabelBytes];
  EXPECT_STREQ("/lib/x.so:zyn::boot::run()+0x10", zyntb_label(buffer, &frame));
}

// A program counter in no loaded object: "0x" and the counter, then "(?)".
__attribute__((noinline)) void label_of_unnamed_code() {
  void *page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, page);
  auto pc = reinterpret_cast<uintptr_t>(page) + 0x40;
  auto sp = static_cast<int64_t>(zyn::tasks::host_frame_of_caller());
  ZynTbFrame *f = zyntb_task(sp, static_cast<int64_t>(pc));
  ASSERT_NE(nullptr, f);
  char buffer[kTracebackLabelBytes];
  char expected[64];
  snprintf(expected, sizeof expected, "0x%lx(?)", static_cast<unsigned long>(pc));
  EXPECT_STREQ(expected, zyntb_label(buffer, f));
  EXPECT_EQ(nullptr, zyntb_task(sp, 0)) << "no program counter, no frame";
  munmap(page, 4096);
}

TEST(TracebackLabel, CodeTheLoaderCannotName) { label_of_unnamed_code(); }

INSTANTIATE_TEST_SUITE_P(Modes, Traceback, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest

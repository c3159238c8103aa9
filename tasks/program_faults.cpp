// Program faults and arithmetic traps of the running task: they concern
// the task that caused them, so unlike the asynchronous catchers they act
// at once, on the faulting thread: the fault is logged with the label of
// the faulting position, the task gets task signal 14 (or 3 for a trap),
// and the task is deleted while the system takes the crash path.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "base_crash.h"
#include "options_display.h"
#include "options_message_vector.h"
#include "rc_tasks.h"
#include "tasks_signals.h"
#include "tasks_unix_signals.h"
#include "util_services.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kFaultSignal = 14;          // task signal of a program fault
constexpr uint64_t kMaxNestedFaults = 6;      // the seventh ends the process
constexpr uint64_t kDeliveredFaults = 1;      // faults up to this count reach the task's handlers
constexpr uint64_t kHandledFaults = 5;        // above this only message 14 and the crash
constexpr int32_t kFaultPrefixMessage = 16;
constexpr int32_t kTooManyFaultsMessage = 14;
constexpr int32_t kRecordWithContext = 48;
constexpr uint32_t kFpStatusMask = 0x3FE0;
constexpr uint64_t kFpTrapEnabled = 0x1;
constexpr uint64_t kFpTrapTaken = 0x3;
// Faults before any task exists.
uint64_t g_taskless_faults = 0;

void log_line(const char *format, const char *a = "", const char *b = "", const char *c = "") {
  GCB *g = gcb();
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvLog]) reinterpret_cast<vy_log_fn>(mv->slot[kMvLog])(format, a, b, c);
}

void copy_message(int32_t number, char *out, size_t size) {
  snprintf(out, size, "%s", vvtbmsg(number));
}

// The host's own action for a fault outside any task.
void signal_default_and_raise(int32_t signal) {
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signal, &sa, nullptr);
  htumask_unmask_signal(signal);
  raise(signal);
}

// The whole word: a narrower view of it would read another half on each
// byte order.
uint64_t *fault_count(TCB *t) { return &t->fault_words[kFaultCountWord]; }

// The crash path up to the point where the crashing task would wait, then
// the deletion of the running task with the code: the deletion is the
// task's end, the crash path brings the rest down.
[[noreturn]] void delete_and_crash(TCB *me, int32_t code) {
  if (const VtNeighbours &n = neighbours(); n.crash_begin) n.crash_begin();
  wtdelet(me, code, 1);
  // Only MAIN's deletion returns (it ends the process itself).
  exit_now(ZYN_CRASH_EXIT_CODE);
}

}  // namespace

extern "C" {

int32_t ht_fault_message(int32_t signal) {
  switch (signal) {
    case SIGILL: return 7;
#ifdef SIGEMT
    case SIGEMT: return 13;
#endif
    case SIGBUS: return 5;
    case SIGSEGV: return 6;
    case SIGSYS: return 9;
    default: return 15;
  }
}

void catchpgm(int32_t signal, siginfo_t *information, void *context) {
  TCB *me = v_global_gcb_anchor && v_global_gcb_anchor->task_block ? ht_get_thread_tcb() : nullptr;
  uint64_t *count = me ? fault_count(me) : &g_taskless_faults;
  if (__atomic_add_fetch(count, 1, __ATOMIC_SEQ_CST) > kMaxNestedFaults) {
    static const char kText[] = " Recursive Segmentation Violations - system exiting\n";
    ssize_t ignored = write(1, kText, sizeof kText - 1);
    (void)ignored;
    vu_restore_echo();
    _exit(kRecursiveFaultExit);
  }
  ht_handle_program_fault(signal, information, context);
}

void ht_handle_program_fault(int32_t signal, siginfo_t *information, void *context) {
  context = signal_context(information, context);
  TCB *me = v_global_gcb_anchor && v_global_gcb_anchor->task_block ? ht_get_thread_tcb() : nullptr;
  if (!me) {
    // No task to end: the fault ends the process as the host would.
    signal_default_and_raise(signal);
    return;
  }
  // A fault inside a traceback walk ends that walk, not the task.
  vt_traceback_recover();
  if (auto *anchor = reinterpret_cast<jmp_buf *>(me->fault_words[kFaultJumpWord])) {
    me->fault_words[kFaultJumpWord] = 0;
    longjmp(*anchor, 1);
  }
  char label[kTracebackLabelBytes] = "unknown";
  uintptr_t pc = context ? context_pc(context) : 0;
  if (pc) fault_label(reinterpret_cast<const void *>(pc), label, sizeof label);

  wzosrc(ZYN_FAULT_EXIT_CODE, 0, 0);
  TaskSignalRecord record{kFaultSignal, 24, 1, RC_TASK_WARNING, 0, nullptr};
  int32_t message = ht_fault_message(signal);
  if (signal == SIGBUS || signal == SIGSEGV) me->fault_words[kFaultInTaskWord] = 1;
  char text[256], prefix[256], name[9];
  copy_message(message, text, sizeof text);
  copy_message(kFaultPrefixMessage, prefix, sizeof prefix);
  memcpy(name, me->short_name, 8);
  name[8] = 0;
  char line[600];
  snprintf(line, sizeof line, "%s%s%s]", text, prefix, name);
  log_line("%s%n", line);
  if (pc)
    log_line("Fault Occurred at [%s]%n", label);
  else
    log_line("Fault and traceback information not available%n");

  uint64_t count = __atomic_load_n(fault_count(me), __ATOMIC_SEQ_CST);
  if (count == 1 && (tmb()->flags & TM_FAULT_TRACEBACK))
    vttrcbk(me, "Task Traceback", kTracebackFrames, nullptr, static_cast<int64_t>(context ? context_sp(context) : 0),
            static_cast<int64_t>(pc));
  ht_handle_abort(me, line);

  if (count <= kDeliveredFaults) {
    deliver_task_signal(kFaultSignal, signal, &record, nullptr, true);
    delete_and_crash(me, RC_TASK_WARNING);
  }
  if (count <= kHandledFaults) delete_and_crash(me, RC_TASK_WARNING);
  char many[256];
  copy_message(kTooManyFaultsMessage, many, sizeof many);
  log_line("%s%n", many);
  if (const VtNeighbours &n = neighbours(); n.crash) n.crash();
}

int32_t ht_trap_subcode(int32_t code, uint32_t fp_status, uint64_t *fp_trap_word) {
  uint32_t status = fp_status & kFpStatusMask;
  bool overflow = code == FPE_FLTOVF || status == 0x1A40 || status == 0x1040;
  if (overflow) {
    if (fp_trap_word && (*fp_trap_word & kFpTrapEnabled)) {
      *fp_trap_word = kFpTrapTaken;
      return -1;
    }
    return 12;
  }
  if (code == FPE_FLTDIV) return 13;
  if (code == FPE_INTDIV) return 7;
  if (status == 0x9C0) return 13;
  if (code == FPE_FLTINV) return 1;
  return 14;
}

void htctmth(int32_t signal, siginfo_t *information, void *context) {
  GCB *g = gcb();
  TCB *me = g && g->task_block ? ht_get_thread_tcb() : nullptr;
  if (!me) {
    signal_default_and_raise(signal);
    return;
  }
  int32_t code = information ? information->si_code : 0;
  context = signal_context(information, context);
  int32_t sub = ht_trap_subcode(code, context ? context_fp_status(context) : 0, &g->fp_fault);
  if (sub < 0) return;
  TaskSignalRecord record{TASK_SIGNAL_EXCEPTION, kRecordWithContext, 1, 0, sub, context};
  int32_t result = vvtdosg(TASK_SIGNAL_EXCEPTION, signal, &record, nullptr);
  if (result != kResumeTargetSet) wtdelet(me, RC_TASK_WARNING, 1);
}

}  // extern "C"

namespace zyn::tasks {

void fault_label(const void *pc, char *out, size_t size) {
  // The walker names the position the same way a traceback line does,
  // from the object's symbol table where the dynamic symbols say nothing.
  char label[kTracebackLabelBytes];
  ZynTbFrame frame{};
  frame.pc = reinterpret_cast<uintptr_t>(pc);
  zyntb_describe(&frame);
  snprintf(out, size, "%s", zyntb_label(label, &frame));
}

}  // namespace zyn::tasks

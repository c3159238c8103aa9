// Host signals and program faults: the handler table the kernel's signal
// entry calls (indexed by host signal number), the catchers in it, the
// shutdown counting and timer, the program-fault and arithmetic-trap paths
// and the per-task fault words they keep.
//
// Catchers of asynchronous signals run on the supervisor thread (the
// kernel routes them there) and only set words and wake the idle or event
// task; anything that changes scheduler or memory structures waits for the
// running task's next poll point. Faults and traps run on the faulting
// thread and act on its task at once.
#pragma once
#include <signal.h>

#include <cstdint>

#include "tasks_attention.h"
#include "tasks_tcb.h"

extern "C" {

constexpr int kSignalTableSlots = 40;

using HostSignalHandler = void (*)(int32_t signal, siginfo_t *information, void *context);

// A row of the initial handler list; the list ends with signal -1.
struct SignalHandlerRow {
  int32_t signal;
  int32_t flag;  // not used
  HostSignalHandler handler;
};
static_assert(sizeof(SignalHandlerRow) == 16);

extern const SignalHandlerRow zyn_init_handler_array[];
// The table handed to the kernel; slot 0 is the kernel's danger notice.
extern void *zyn_handler_array[kSignalTableSlots];

// Task-manager flag word bits of this path.
constexpr int32_t TM_FAULT_TRACEBACK = 0x100000;   // a task's first fault prints its traceback
constexpr int32_t TM_CRASH_IN_PROGRESS = 0x800000;
constexpr int32_t TM_FAULT_RECORDING = 0x4000000;  // program exceptions are recorded, not delivered

// Per-task fault words (TCB::fault_words).
constexpr int kFaultCountWord = 0;    // program faults nested in the task
constexpr int kFaultJumpWord = 1;     // jmp_buf * set with setjmp: a fault long-jumps there with 1
constexpr int kFaultInTaskWord = 2;   // 1 after a SIGBUS or SIGSEGV

// Exit codes of the escalations.
constexpr int kShutdownSignalExit = 1;    // the fourth shutdown signal
constexpr int kShutdownTimerExit = 100;   // the fourth shutdown-timer expiry
constexpr int kRecursiveFaultExit = 1;    // the seventh nested program fault
// An orderly shutdown that a SIGQUIT asked for, and that no stored exit code
// overrides, ends with the status of a program a quit ended.
constexpr int kQuitExit = 128 + SIGQUIT;

void vtsigdef(void);
int32_t vtsetsig(int32_t signal, HostSignalHandler handler, int32_t flags);
int32_t htumask_unmask_signal(int32_t signal);
void htsetshutdown_timeout(void);

void catchshut(int32_t signal, siginfo_t *information, void *context);
void shutdown_timeout(int32_t signal, siginfo_t *information, void *context);
void catchtimer(int32_t signal, siginfo_t *information, void *context);
void catchdanger(int32_t signal, siginfo_t *information, void *context);
void catchinquery(int32_t signal, siginfo_t *information, void *context);
void catchpgm(int32_t signal, siginfo_t *information, void *context);
void htctmth(int32_t signal, siginfo_t *information, void *context);
void ht_handle_program_fault(int32_t signal, siginfo_t *information, void *context);
// Recovery off the faulting stack, for a program that installs it: a
// 20,480-byte alternate signal stack and a recovery stack (-1 without
// them), a SIGSEGV handler that keeps the fault and leaves for the
// recovery on the recovery stack (the faulting one may be exhausted), which
// handles the kept fault and crashes.
int32_t ht_init_sigstk(void);
void ht_handle_segv(int32_t signal, siginfo_t *information, void *context);
[[noreturn]] void ht_recover_from_segv(void);
void catchdeath(void);

int32_t ht_waitforpid(int32_t pid);
int32_t ht_unknown_pid(void);

int32_t htinit_host_init(void);
void htresint_reset_interrupt(void);
void ht_setup_childsupport(void);
int32_t htnewstk(void);

// Step 5 of the crash path, on the crashing task: the task is marked
// crashed, and no task stays in a wait that only the crashed task, or
// another task's deletion, could end: deletion waits, waits on semaphores
// the crashed task holds and receive or select waits on its message queues
// end with RC_TASK_CRASHED (each waiter then releases its own records).
// Later waits of those kinds answer RC_TASK_CRASHED at once.
void vt_crash_release(TCB *crashed);

// Supervisor message of set 14 that names a program fault of this signal.
int32_t ht_fault_message(int32_t signal);
// Sub-code of an arithmetic trap from the signal code and the context's
// floating-point status; -1 when the trap only sets the GCB's trap word.
int32_t ht_trap_subcode(int32_t code, uint32_t fp_status, uint64_t *fp_trap_word);

}  // extern "C"

namespace zyn::tasks {

// Counters and the escalation of the shutdown signals back to a fresh
// process (tests).
void reset_shutdown_counts();
int32_t shutdown_signal_count();
// True once a SIGQUIT has come from outside (the shutdown timer's expiries,
// which act as one, do not count).
bool quit_received();
// The poll point's part of a shutdown signal that found an ordinary task
// running: that task is deleted and the system crashes now, in task
// context. True when `me` was the task named.
bool take_shutdown_escalation(TCB *me);

// vvtdosg; with crash_before_delete the crash path starts before a
// default deletion of the task.
int32_t deliver_task_signal(int32_t index, int32_t host_signal, void *record, ECB *ecb, bool crash_before_delete);

// "name+0x1f" for a code address, "unknown" when nothing names it.
void fault_label(const void *pc, char *out, size_t size);

// The interrupted context as the handler's third argument gives it, in the
// form the routines below read; null without one.
void *signal_context(siginfo_t *information, void *context);
// The interrupted context's program counter and stack pointer, and the
// program counter set so that returning from the handler continues there.
uintptr_t context_pc(const void *context);
uintptr_t context_sp(const void *context);
// The interrupted stack pointer itself (unbiased), where context_sp names
// the frame the walker starts from.
uintptr_t context_stack_pointer(const void *context);
void htsetpc(void *context, uintptr_t pc);
// The first double-precision floating-point register (%d0 on SPARC, the
// low half of %xmm0 on x86_64) as the context saved it, readable and
// written back on return; null when the context carries no
// floating-point state.
double *context_d0(void *context);
// The floating-point status of the context in the layout the trap table
// decodes (the accrued and current exception fields of a SPARC status
// register: invalid, overflow, underflow, division by zero and inexact at
// bits 9 to 5 and 4 to 0); 0 when the signal context carries none.
uint32_t context_fp_status(const void *context);
constexpr uint32_t kFpAccruedInvalid = 0x200, kFpAccruedOverflow = 0x100, kFpAccruedUnderflow = 0x80,
                   kFpAccruedDivide = 0x40, kFpAccruedInexact = 0x20;
// Returning from the handler enters the routine at pc as if it had been
// called there: below the interrupted code's frame, or with `stack_top`
// given, at the top of that stack.
void context_continue_at(void *context, uintptr_t pc, uintptr_t stack_top = 0);
// The bytes of the interrupted context as the routines above read it.
size_t context_bytes(void);

}  // namespace zyn::tasks

// Fault recovery off the faulting stack, for a program that installs it
// itself (the system does not): a SIGSEGV handler on an alternate signal
// stack keeps the signal, its information and the whole interrupted
// context, and makes the interrupted code continue in a routine that runs
// the ordinary program-fault handling on what was kept, then crashes.
//
// The routine runs on a recovery stack of its own: after a stack overflow
// the faulting stack has no room left (its next frame would meet the guard
// page again), and the alternate signal stack is the handler's, given up
// when the handler returns.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tasks_unix_signals.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr size_t kSignalStackBytes = 20480;
// The recovery logs, prints a traceback, runs the task's handlers of the
// fault and deletes the task: room for that, with a guard page below.
constexpr size_t kRecoveryStackBytes = 256 * 1024;
constexpr size_t kSavedContextBytes = 1024;  // at least any target's context_bytes()

// One fault at a time: the handler fills it, the recovery reads it.
struct SavedFault {
  int32_t signal;
  siginfo_t information;
  alignas(16) unsigned char context[kSavedContextBytes];
} g_saved;
volatile sig_atomic_t g_recoveries = 0;  // rounds of a recovery that faults again
constexpr int kMaxRecoveries = 6;
uintptr_t g_recovery_top = 0;   // the top of the recovery stack, 0 before ht_init_sigstk
uintptr_t g_recovery_foot = 0;  // the foot of its guard page
// The calling thread's alternate signal stack (the host keeps one per
// thread), allocated by its first ht_init_sigstk and given again to each
// later one: a second call otherwise left the first stack allocated with
// nothing pointing to it. Two threads never share one. At the thread's end
// it is taken off the thread before it is given back: a signal in between
// would otherwise run on freed storage (and the end of a thread may take
// the stack it finds installed for one of its own to unmap).
struct ThreadSignalStack {
  void *area = nullptr;
  ~ThreadSignalStack() {
    if (!area) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp == area) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      if (sigaltstack(&off, nullptr) != 0) return;  // still running on it: kept
    }
    free(area);
  }
};
thread_local ThreadSignalStack g_signal_stack;

// The recovery stack, mapped once with an inaccessible page at its foot.
uintptr_t recovery_stack() {
  if (g_recovery_top) return g_recovery_top;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void *area = mmap(nullptr, kRecoveryStackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return 0;
  if (mprotect(area, page, PROT_NONE) != 0) {
    munmap(area, kRecoveryStackBytes + page);
    return 0;
  }
  g_recovery_foot = reinterpret_cast<uintptr_t>(area);
  g_recovery_top = g_recovery_foot + page + kRecoveryStackBytes;
  return g_recovery_top;
}

}  // namespace

extern "C" {

int32_t ht_init_sigstk(void) {
  if (!recovery_stack()) return -1;
  if (!g_signal_stack.area) g_signal_stack.area = malloc(kSignalStackBytes);
  if (!g_signal_stack.area) return -1;
  stack_t stack{};
  stack.ss_sp = g_signal_stack.area;
  stack.ss_size = kSignalStackBytes;
  return sigaltstack(&stack, nullptr) == 0 ? 0 : -1;
}

void ht_handle_segv(int32_t signal, siginfo_t *information, void *context) {
  context = signal_context(information, context);
  // A recovery may fault again on its own stack; past a few such rounds the
  // host's own action ends the process instead of the fault coming back
  // here for ever. A fault elsewhere starts the count again.
  const uintptr_t sp = context ? context_stack_pointer(context) : 0;
  const bool in_recovery = g_recovery_top && sp >= g_recovery_foot && sp < g_recovery_top;
  g_recoveries = in_recovery ? g_recoveries + 1 : 1;
  if (g_recoveries > kMaxRecoveries) {
    ::signal(SIGSEGV, SIG_DFL);
    return;
  }
  g_saved.signal = signal;
  if (information) memcpy(&g_saved.information, information, sizeof g_saved.information);
  if (context) {
    size_t bytes = context_bytes();
    memcpy(g_saved.context, context, bytes < sizeof g_saved.context ? bytes : sizeof g_saved.context);
    context_continue_at(context, reinterpret_cast<uintptr_t>(ht_recover_from_segv), g_recovery_top);
  }
}

void ht_recover_from_segv(void) {
  ht_handle_program_fault(g_saved.signal, &g_saved.information, g_saved.context);
  if (const VtNeighbours &n = neighbours(); n.crash) n.crash();
  abort();
}

}  // extern "C"

// Fault recovery off the faulting stack, for a program that installs it
// itself (the system does not): a SIGSEGV handler on an alternate signal
// stack keeps the signal, its information and the whole interrupted
// context, and makes the interrupted code continue in a routine that runs
// the ordinary program-fault handling on what was kept, then crashes.
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "tasks_unix_signals.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr size_t kSignalStackBytes = 20480;
constexpr size_t kSavedContextBytes = 1024;  // at least any target's context_bytes()

// One fault at a time: the handler fills it, the recovery reads it.
struct SavedFault {
  int32_t signal;
  siginfo_t information;
  alignas(16) unsigned char context[kSavedContextBytes];
} g_saved;
volatile sig_atomic_t g_recoveries = 0;
constexpr int kMaxRecoveries = 6;

}  // namespace

extern "C" {

int32_t ht_init_sigstk(void) {
  void *memory = malloc(kSignalStackBytes);
  if (!memory) return -1;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kSignalStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    free(memory);
    return -1;
  }
  return 0;
}

void ht_handle_segv(int32_t signal, siginfo_t *information, void *context) {
  // The recovery runs on the faulting stack and may fault there again;
  // past a few such rounds the host's own action ends the process instead
  // of the fault coming back here for ever.
  g_recoveries = g_recoveries + 1;
  if (g_recoveries > kMaxRecoveries) {
    ::signal(SIGSEGV, SIG_DFL);
    return;
  }
  context = signal_context(information, context);
  g_saved.signal = signal;
  if (information) memcpy(&g_saved.information, information, sizeof g_saved.information);
  if (context) {
    size_t bytes = context_bytes();
    memcpy(g_saved.context, context, bytes < sizeof g_saved.context ? bytes : sizeof g_saved.context);
    context_continue_at(context, reinterpret_cast<uintptr_t>(ht_recover_from_segv));
  }
}

void ht_recover_from_segv(void) {
  ht_handle_program_fault(g_saved.signal, &g_saved.information, g_saved.context);
  if (const VtNeighbours &n = neighbours(); n.crash) n.crash();
  abort();
}

}  // extern "C"

// The interrupted context of a signal on x86_64: where the fault happened
// and how a handler makes the return continue elsewhere.
#include <ucontext.h>

#include "tasks_unix_signals.h"

namespace zyn::tasks {

void *signal_context(siginfo_t *, void *context) { return context; }

uintptr_t context_pc(const void *context) {
  return static_cast<uintptr_t>(static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
}

// The walker follows the frame-pointer chain, so the stack position it
// starts from is the frame pointer.
uintptr_t context_sp(const void *context) {
  return static_cast<uintptr_t>(static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RBP]);
}

void htsetpc(void *context, uintptr_t pc) {
  static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(pc);
}

// SSE status has another layout than the status word the trap table
// decodes; the signal code alone decides here.
uint32_t context_fp_status(const void *) { return 0; }

}  // namespace zyn::tasks

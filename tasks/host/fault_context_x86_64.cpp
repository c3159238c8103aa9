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

// The entry of a called routine: below the red zone, the stack pointer 8
// bytes short of 16-byte alignment, as the call's return address leaves it.
void context_continue_at(void *context, uintptr_t pc) {
  auto &registers = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
  constexpr uintptr_t kRedZone = 128;
  uintptr_t sp = static_cast<uintptr_t>(registers[REG_RSP]);
  registers[REG_RSP] = static_cast<greg_t>(((sp - kRedZone) & ~uintptr_t{15}) - 8);
  registers[REG_RIP] = static_cast<greg_t>(pc);
}

size_t context_bytes() { return sizeof(ucontext_t); }

// SSE status has another layout than the status word the trap table
// decodes; the signal code alone decides here.
uint32_t context_fp_status(const void *) { return 0; }

}  // namespace zyn::tasks

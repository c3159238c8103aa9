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

uintptr_t context_stack_pointer(const void *context) {
  return static_cast<uintptr_t>(static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RSP]);
}

void htsetpc(void *context, uintptr_t pc) {
  static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(pc);
}

// The entry of a called routine: below the red zone (or at the top of the
// stack given), the stack pointer 8 bytes short of 16-byte alignment, as
// the call's return address leaves it.
void context_continue_at(void *context, uintptr_t pc, uintptr_t stack_top) {
  auto &registers = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
  constexpr uintptr_t kRedZone = 128;
  uintptr_t sp = stack_top ? stack_top : static_cast<uintptr_t>(registers[REG_RSP]) - kRedZone;
  registers[REG_RSP] = static_cast<greg_t>((sp & ~uintptr_t{15}) - 8);
  registers[REG_RIP] = static_cast<greg_t>(pc);
}

size_t context_bytes() { return sizeof(ucontext_t); }

double *context_d0(void *context) {
  auto *fp = static_cast<ucontext_t *>(context)->uc_mcontext.fpregs;
  return fp ? reinterpret_cast<double *>(&fp->_xmm[0]) : nullptr;
}

// The SSE status register's exception flags (invalid 0x1, division by zero
// 0x4, overflow 0x8, underflow 0x10, precision 0x20; the denormal flag has
// no place there) moved to the accrued field the trap table reads.
uint32_t context_fp_status(const void *context) {
  const auto *fp = static_cast<const ucontext_t *>(context)->uc_mcontext.fpregs;
  if (!fp) return 0;
  const uint32_t flags = fp->mxcsr;
  uint32_t status = 0;
  if (flags & 0x01) status |= kFpAccruedInvalid;
  if (flags & 0x04) status |= kFpAccruedDivide;
  if (flags & 0x08) status |= kFpAccruedOverflow;
  if (flags & 0x10) status |= kFpAccruedUnderflow;
  if (flags & 0x20) status |= kFpAccruedInexact;
  return status;
}

}  // namespace zyn::tasks

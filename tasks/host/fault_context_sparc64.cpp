// The interrupted context of a signal on sparc64. Linux hands a handler
// installed with SA_SIGINFO the saved registers of the signal frame as its
// third argument (the kernel's register record, not a ucontext_t): the
// sixteen global and out registers, then the state, the program counter and
// the next program counter.
#include <signal.h>

#include <cstdint>
#include <cstring>

#include "tasks_unix_signals.h"

namespace zyn::tasks {

namespace {

struct SignalRegisters {
  uint64_t globals_and_outs[16];  // %g0-%g7, %o0-%o7
  uint64_t state;
  uint64_t pc;
  uint64_t next_pc;
  uint32_t y;
  uint32_t magic;
};
static_assert(sizeof(SignalRegisters) == 160);

constexpr int kStackPointer = 14;  // %o6
constexpr uint64_t kInstructionBytes = 4;

}  // namespace

void *signal_context(siginfo_t *information, void *context) {
  if (context && context == information) return reinterpret_cast<char *>(information) + sizeof(siginfo_t);
  return context;
}

uintptr_t context_pc(const void *context) { return static_cast<const SignalRegisters *>(context)->pc; }

// The walker reads register windows from the (biased) stack pointer.
uintptr_t context_sp(const void *context) {
  return static_cast<const SignalRegisters *>(context)->globals_and_outs[kStackPointer];
}

uintptr_t context_stack_pointer(const void *context) {
  constexpr uintptr_t kStackBias = 2047;
  return static_cast<const SignalRegisters *>(context)->globals_and_outs[kStackPointer] + kStackBias;
}

// Both program counters move: the next instruction follows the new one.
void htsetpc(void *context, uintptr_t pc) {
  auto *r = static_cast<SignalRegisters *>(context);
  r->pc = pc;
  r->next_pc = pc + kInstructionBytes;
}

// The routine's own save instruction makes its frame below the interrupted
// one, so only the program counters change; with a stack given, the stack
// pointer (biased) leaves room at its top for the register window the
// routine's save spills there.
void context_continue_at(void *context, uintptr_t pc, uintptr_t stack_top) {
  if (stack_top) {
    constexpr uintptr_t kStackBias = 2047, kWindowSave = 176;
    auto *r = static_cast<SignalRegisters *>(context);
    r->globals_and_outs[kStackPointer] = ((stack_top - kWindowSave) & ~uintptr_t{15}) - kStackBias;
  }
  htsetpc(context, pc);
}

size_t context_bytes() { return sizeof(SignalRegisters); }

// The register record is followed by the address of the saved
// floating-point registers (%d0 first), null when the interrupted code had
// not used them; returning from the handler loads them back from there.
double *context_d0(void *context) {
  auto *after = reinterpret_cast<uint8_t *>(static_cast<SignalRegisters *>(context) + 1);
  double *saved = nullptr;
  memcpy(&saved, after, sizeof saved);
  return saved;
}

// The floating-point state is saved apart from the registers and not
// always; the signal code decides here. (Under the emulator no SIGFPE is
// delivered at all.)
uint32_t context_fp_status(const void *) { return 0; }

}  // namespace zyn::tasks
